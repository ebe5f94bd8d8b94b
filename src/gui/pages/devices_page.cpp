/*
 * Shows the account's devices as a column of cards, or a progress bar, an error or an empty text
 * in their place, and opens the sheet for registering another. The data stays in the scope's
 * DeviceList, and the page follows its signals: a model reset rebuilds the cards, dataChanged
 * rewrites their texts in place, and loading or error changes only switch what is visible. _render
 * sets the texts and what depends on the user's role, while _showState decides visibility, so
 * _rebuildCards has to end with the latter.
 */
#include "pages/devices_page.h"

#include "app/app_scope.h"
#include "pages/register_device_sheet.h"
#include "theme/theme.h"
#include "views/device_card.h"
#include "views/device_common.h"
#include "widgets/controls.h"

#include <qcoro/qcorotask.h>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

DevicesPage::DevicesPage(AppScope& scope, QWidget* parent)
    : QWidget(parent), _scope(scope), _list(scope.devices()) {
  setObjectName(u"devicesPage"_s);

  _outer = new QVBoxLayout(this);
  _outer->setContentsMargins(space::xl, space::xl, space::xl, 0);
  _outer->setSpacing(0);

  // Content capped at the design's width, centred on wide windows.
  auto* centre = new QHBoxLayout;
  centre->setContentsMargins(0, 0, 0, 0);
  // The content has the only stretch factor, so it takes the width up to its maximum; what is left
  // beyond that goes to both sides.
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
  // With minimum and maximum both 0, Qt shows a busy bar without a percentage.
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
  // The cards have a container of their own, so _showState can hide them together without touching
  // the layout.
  _cards = new QWidget(list);
  _cards->setObjectName(u"devicesCards"_s);
  _cardsLayout = new QVBoxLayout(_cards);
  _cardsLayout->setContentsMargins(0, 0, 0, 0);
  _cardsLayout->setSpacing(space::s);
  listColumn->addWidget(_cards);
  listColumn->addStretch();
  scroll->setWidget(list);
  column->addWidget(scroll, 1);

  connect(_refresh, &QPushButton::clicked, this, [this] { _list.refresh(); });
  connect(_register, &QPushButton::clicked, this, &DevicesPage::_onRegister);
  connect(&_scope, &AppScope::render, this, &DevicesPage::_render);
  connect(&_list, &DeviceList::loadingChanged, this, &DevicesPage::_showState);
  connect(&_list, &DeviceList::errorChanged, this, &DevicesPage::_showState);
  connect(&_list, &QAbstractItemModel::modelReset, this, &DevicesPage::_rebuildCards);
  connect(&_list, &QAbstractItemModel::dataChanged, this, &DevicesPage::_updateCards);
  // The list may have been filled before this page existed, and that reset is not repeated, so the
  // cards are built once by hand. refresh comes last, when its loading and error signals are
  // already connected.
  _rebuildCards();
  _render();
  _list.refresh();
}

bool DevicesPage::loading() const {
  return _list.loading();
}

std::optional<QString> DevicesPage::error() const {
  return _list.error();
}

const std::vector<BoundDevice>& DevicesPage::devices() const {
  return _list.devices();
}

// Opens the sheet with an empty serial and no kit, so nothing is filled in beforehand. `models` is
// a separate object; moving it into the call leaves the list's own catalogue intact.
void DevicesPage::_onRegister() {
  QString serial;
  DeviceCatalogue models = _list.catalogue();
  std::optional<QString> kit;
  auto sheet = showRegisterDeviceSheet(_scope, this, serial, std::move(models), kit);
  // The sheet reloads the list itself once a device is registered.
  QCoro::connect(std::move(sheet), this, [](bool) {});
}

void DevicesPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int margin = Theme::pageMargin(event->size().width());
  // The bottom margin stays 0 so that the list scrolls to the edge of the page; the space after
  // the last card is inside the scrolled column.
  _outer->setContentsMargins(margin, margin, margin, 0);
}

// Replaces the cards on each model reset. Old ones are taken out and hidden at once because
// deleteLater removes them only when control is back in the event loop, and until then they would
// show beside the new ones.
void DevicesPage::_rebuildCards() {
  for (QFrame* card : std::as_const(_cardList)) {
    _cardsLayout->removeWidget(card);
    card->hide();
    card->deleteLater();
  }
  _cardList.clear();
  for (int row = 0; row < _list.rowCount(); ++row) {
    const QModelIndex index = _list.index(row);
    auto* card = makeDeviceCard(index.data(DeviceList::TitleRole).toString(),
                                index.data(DeviceList::SubtitleRole).toString(), _cards);
    card->setObjectName(u"deviceCard%1"_s.arg(row));
    _cardsLayout->addWidget(card);
    // A child created under a parent that is already visible stays hidden until it is shown
    // explicitly.
    card->setVisible(true);
    _cardList.append(card);
  }
  _showState();
}

// Relies on the position in _cardList being the row number. Rows beyond the last card are skipped.
void DevicesPage::_updateCards(const QModelIndex& first, const QModelIndex& last) {
  for (int row = first.row(); row <= last.row() && row < _cardList.size(); ++row) {
    const QModelIndex index = _list.index(row);
    setDeviceCardTexts(_cardList[row], index.data(DeviceList::TitleRole).toString(),
                       index.data(DeviceList::SubtitleRole).toString());
  }
}

void DevicesPage::_render() {
  // The same flag decides the button and the empty text, so the hint to tap Register appears only
  // with the button.
  const bool registering = isRegisteringRole(_scope.fields().role);
  _title->setText(tr("Devices"));
  setIconTooltip(_refresh, tr("Refresh devices"));
  _register->setVisible(registering);
  setButtonText(_register, tr("Register device"));
  _register->setIcon(glyphIcon(u"add"_s, Token::accent));
  _explanation->setText(tr("Register the serial so uploads resolve the device and collector."));
  _empty->setText(registering ? tr("No devices yet. Tap Register above.")
                              : tr("No devices bound to this account"));
}

// Loading comes before an error, and an error before the list: after a failed refresh with three
// devices still held, only the error line is seen and the cards stay hidden. The buttons are
// disabled while loading, so a click cannot start a second refresh.
void DevicesPage::_showState() {
  const bool loading = _list.loading();
  _refresh->setEnabled(!loading);
  _register->setEnabled(!loading);
  _progress->setVisible(loading);
  _errorLine->setVisible(!loading && _list.error().has_value());
  _errorLine->setText(_list.error().value_or(QString()));
  const bool listing = !loading && !_list.error();
  const bool empty = listing && _list.rowCount() == 0;
  _empty->setVisible(empty);
  _cards->setVisible(listing && !empty);
}

void DevicesPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) {
    _render();
    // A failure made here reads in the new language too.
    _showState();
  }
}

}  // namespace vantrell::gui
