#include "pages/devices_page.h"

#include "app/app_scope.h"
#include "pages/register_device_sheet.h"
#include "service/api.h"
#include "service/api_exception.h"
#include "theme/theme.h"
#include "util/errors.h"
#include "views/device_card.h"
#include "views/device_common.h"
#include "widgets/controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

DevicesPage::DevicesPage(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"devicesPage"_s);
  _session = sessionKey(_scope.fields());

  _outer = new QVBoxLayout(this);
  _outer->setContentsMargins(space::xl, space::xl, space::xl, 0);
  _outer->setSpacing(0);

  // Content capped at the design's width, centred on wide windows.
  auto* centre = new QHBoxLayout;
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addStretch(0);
  auto* content = new QWidget(this);
  content->setObjectName(u"devicesContent"_s);
  content->setMaximumWidth(space::contentMaxWidth);
  centre->addWidget(content, 1);
  centre->addStretch(0);
  _outer->addLayout(centre, 1);

  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(space::s);

  auto* header = new QHBoxLayout;
  header->setSpacing(space::s);
  _title = makeLabel(u"pageTitle"_s, content, u"devicesTitle"_s);
  header->addWidget(_title, 1);
  _refresh = makeIconButton(u"devicesRefreshButton"_s, u"refresh"_s, content);
  header->addWidget(_refresh);
  _register = makeButton(u"devicesRegisterButton"_s, u"secondary"_s, content);
  header->addWidget(_register);
  column->addLayout(header);

  _explanation = makeLabel(u"secondary"_s, content, u"devicesExplanation"_s);
  _explanation->setWordWrap(true);
  column->addWidget(_explanation);
  column->addSpacing(space::s);

  auto* scroll = new QScrollArea(content);
  scroll->setObjectName(u"devicesScroll"_s);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* list = new QWidget(scroll);
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 0, 0, space::xl);
  listColumn->setSpacing(space::s);
  _progress = new QProgressBar(list);
  _progress->setObjectName(u"devicesProgress"_s);
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  listColumn->addWidget(_progress);
  _errorLine = makeLabel(u"error"_s, list, u"devicesError"_s);
  _errorLine->setWordWrap(true);
  _errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
  listColumn->addWidget(_errorLine);
  _empty = makeLabel(u"secondary"_s, list, u"devicesEmpty"_s);
  _empty->setWordWrap(true);
  listColumn->addWidget(_empty);
  _cards = new QWidget(list);
  _cards->setObjectName(u"devicesCards"_s);
  _cardsLayout = new QVBoxLayout(_cards);
  _cardsLayout->setContentsMargins(0, 0, 0, 0);
  _cardsLayout->setSpacing(space::s);
  listColumn->addWidget(_cards);
  listColumn->addStretch();
  scroll->setWidget(list);
  column->addWidget(scroll, 1);

  connect(_refresh, &QPushButton::clicked, this, [this] { loadDevices(); });
  connect(_register, &QPushButton::clicked, this, [this] { _onRegister(); });
  connect(&_scope, &AppScope::render, this, &DevicesPage::_render);
  _render();
  // After the first frame.
  QTimer::singleShot(0, this, [this] { loadDevices(); });
}

QCoro::Task<> DevicesPage::loadDevices() {
  const int generation = ++_generation;
  const std::shared_ptr<VantrellApi> client = _scope.fields().api;
  if (!_scope.fields().signedIn || !client) {
    _loading = false;
    _error.reset();
    _devices = Json::array();
    _names = Json::array();
    ++_dataVersion;
    _render();
    co_return;
  }
  _loading = true;
  _error.reset();
  _render();
  QPointer<DevicesPage> self(this);
  const bool zh = _scope.zh();
  std::optional<QString> failure;
  Json devices;
  Json names;
  try {
    auto mine = client->myDevices();
    devices = co_await std::move(mine);
    if (!self || generation != _generation) co_return;
    auto catalogue = client->deviceNames();
    names = co_await std::move(catalogue);
  } catch (const ApiException& error) {
    failure = error.message;
  } catch (const std::exception& error) {
    failure = errorText(error, zh);
  }
  if (!self || generation != _generation) co_return;
  _loading = false;
  if (failure) {
    _error = failure;
  } else {
    _devices = devices.is_array() ? devices : Json::array();
    _names = names.is_array() ? names : Json::array();
    ++_dataVersion;
  }
  _render();
}

QCoro::Task<> DevicesPage::_onRegister() {
  QPointer<DevicesPage> self(this);
  const int generation = _generation;
  QString serial;
  Json names = _names;
  std::optional<QString> kit;
  auto sheet = showRegisterDeviceSheet(_scope, this, serial, names, kit);
  const bool registered = co_await std::move(sheet);
  if (!self || !registered || generation != _generation) co_return;
  loadDevices();
}

void DevicesPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int margin = event->size().width() < 1000 ? space::l : space::xl;
  _outer->setContentsMargins(margin, margin, margin, 0);
}

void DevicesPage::_rebuildCards() {
  const bool zh = _scope.zh();
  if (_cardsVersion == _dataVersion && _cardsZh == zh) return;
  _cardsVersion = _dataVersion;
  _cardsZh = zh;
  while (QLayoutItem* item = _cardsLayout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    delete item;
  }
  int index = 0;
  for (const Json& device : _devices) {
    if (!device.is_object()) continue;
    auto* card = makeDeviceCard(device, zh, _cards);
    card->setObjectName(u"deviceCard%1"_s.arg(index++));
    _cardsLayout->addWidget(card);
    card->setVisible(true);
  }
}

void DevicesPage::_render() {
  // A sign-out or account switch: what was loaded belongs to the old session.
  const void* session = sessionKey(_scope.fields());
  if (session != _session) {
    _session = session;
    ++_generation;
    _devices = Json::array();
    _names = Json::array();
    _error.reset();
    ++_dataVersion;
    _loading = session != nullptr;
    if (session) QTimer::singleShot(0, this, [this] { loadDevices(); });
  }

  const bool zh = _scope.zh();
  auto tr2 = [zh](const QString& chinese, const QString& english) { return zh ? chinese : english; };
  const bool registering = isRegisteringRole(_scope.fields().role);
  _title->setText(tr2(u"设备管理"_s, u"Devices"_s));
  setIconTooltip(_refresh, tr2(u"刷新设备"_s, u"Refresh devices"_s));
  _refresh->setEnabled(!_loading);
  _register->setVisible(registering);
  setButtonText(_register, tr2(u"登记设备"_s, u"Register device"_s));
  _register->setIcon(glyphIcon(u"add"_s, Token::accent));
  _register->setEnabled(!_loading);
  _explanation->setText(tr2(u"登记序列号后，上传时按 SN 认设备并绑定采集员。"_s,
                            u"Register the serial so uploads resolve the device and collector."_s));

  _progress->setVisible(_loading);
  _errorLine->setVisible(!_loading && _error.has_value());
  _errorLine->setText(_error.value_or(QString()));
  const bool listing = !_loading && !_error;
  const bool empty = listing && _devices.empty();
  _empty->setVisible(empty);
  _empty->setText(registering ? tr2(u"还没有设备，点右上角登记。"_s, u"No devices yet. Tap Register above."_s)
                              : tr2(u"当前账号没有绑定设备"_s, u"No devices bound to this account"_s));
  _cards->setVisible(listing && !empty);
  _rebuildCards();
}

}  // namespace vantrell::gui
