/*
 * Shows one of three views depending on the version status in AppState: a spinner while the check
 * runs, download actions when an upgrade is required, and an address field with retry when the
 * check is unavailable. The constructor builds all of them once, and _render switches between them
 * by visibility. Changing the address and checking again run as coroutines that share the _busy
 * counter, so only one is under way at a time and the controls that start them are disabled
 * meanwhile. Results reach the page through AppState's signals; the coroutines' own callbacks just
 * release _busy and report an error message.
 */
#include "pages/version_required_page.h"

#include "app/app_scope.h"
#include "theme/theme.h"
#include "util/errors.h"
#include "vantrell/build_config.h"
#include "widgets/brand_title.h"
#include "widgets/controls.h"

#include <qcoro/qcorotask.h>
#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// Target width of the centred column; eventFilter turns it into side margins.
constexpr int kColumnWidth = 520;
constexpr int kSymbolSize = 48;

// An indeterminate ring in the accent colour; turns only while shown.
class Spinner : public QWidget {
 public:
  explicit Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(kSymbolSize, kSymbolSize);
    // A step of 6 degrees every 16 ms makes 60 steps, or about 0.96 s, for a full turn.
    _timer.setInterval(16);
    connect(&_timer, &QTimer::timeout, this, [this] {
      _angle = (_angle + 6) % 360;
      update();
    });
  }

 protected:
  // Tied to visibility, so _render starts and stops the animation just by showing or hiding the
  // widget, and a hidden spinner causes no repaints.
  void showEvent(QShowEvent*) override { _timer.start(); }
  void hideEvent(QHideEvent*) override { _timer.stop(); }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = 4;
    // The pen is centred on the outline and reaches 2 px beyond it, so the ring is inset to keep
    // the stroke inside the widget: 48 px less 4 on each side leaves a ring of 40.
    const QRectF ring = QRectF(rect()).adjusted(w, w, -w, -w);
    QColor track = Theme::color(Token::accent);
    track.setAlphaF(0.18f);
    p.setPen(QPen(track, w));
    p.drawEllipse(ring);
    p.setPen(QPen(Theme::color(Token::accent), w, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. The negated
    // angle makes the 100 degree arc turn clockwise: at 90 it starts from -1440, which is six
    // o'clock.
    p.drawArc(ring, -_angle * 16, 100 * 16);
  }

 private:
  QTimer _timer;
  int _angle = 0;
};

// Uses the given code point when the theme has no character for the name, so the symbol is not
// empty.
QString glyph(const QString& name, char16_t fallback) {
  const QString code = Theme::icon(name);
  return code.isEmpty() ? QString(QChar(fallback)) : code;
}

// Changes the address and, if that was accepted, checks the version there. The result is the
// message to show, or nothing on success. `address` is taken by value, because the coroutine
// outlives the call and needs its own copy.
QCoro::Task<std::optional<UiText>> runChangeServer(AppState* state, QString address) {
  std::optional<UiText> message;
  try {
    auto change = state->changeServer(std::move(address));
    message = co_await std::move(change);
    if (!message) {
      // The new (or unchanged) address is checked at once, whether or not
      // this page is still there to show the outcome.
      auto check = state->checkVersion(true);
      // Waiting for the check keeps the page busy until the new service has answered, not merely
      // until the address was stored.
      co_await std::move(check);
    }
  } catch (const std::exception& error) {
    // An exception from either step becomes an ordinary message, so the caller has a single way to
    // learn of a failure.
    message = errorUiText(error);
  }
  co_return message;
}

// Returns nothing, since the status that _render reads from AppState tells the outcome. A
// std::exception is logged here, so the task completes normally and checkAgain can release _busy.
QCoro::Task<> runRetryVersion(AppState* state) {
  try {
    auto retry = state->retryVersion();
    co_await std::move(retry);
  } catch (const std::exception& error) {
    // A failed check already shows as the unavailable state.
    qWarning() << "Version retry failed:" << error.what();
  }
}

}  // namespace

// Builds the actions for both failure views up front. The final _render fills in the texts and
// hides what does not apply, so it must come after the last widget is created.
VersionRequiredPage::VersionRequiredPage(AppScope& scope, QWidget* parent) : QWidget(parent), _scope(scope) {
  setObjectName(u"versionRequiredPage"_s);
  setProperty("surface", u"window"_s);
  setAttribute(Qt::WA_StyledBackground);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  outer->addWidget(scroll);
  _content = new QWidget(scroll);
  _content->setObjectName(u"versionContent"_s);
  auto* centre = new QVBoxLayout(_content);
  centre->setContentsMargins(space::xl, space::xl, space::xl, space::xl);
  // Together with the stretch below the column this centres it vertically, while content taller
  // than the window can still scroll.
  centre->addStretch(1);
  scroll->setWidget(_content);
  _viewport = scroll->viewport();
  _viewport->installEventFilter(this);

  auto* column = new QWidget(_content);
  column->setObjectName(u"versionColumn"_s);
  centre->addWidget(column);
  centre->addStretch(1);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  _brand = new BrandTitle(column, type::brand + 4);
  _brand->setObjectName(u"versionBrand"_s);
  layout->addWidget(_brand, 0, Qt::AlignHCenter);
  layout->addSpacing(space::xl);

  // The spinner and the symbol share this spot in the layout; _render shows exactly one of them.
  _spinner = new Spinner(column);
  _spinner->setObjectName(u"versionSpinner"_s);
  layout->addWidget(_spinner, 0, Qt::AlignHCenter);
  _symbol = makeIconLabel(u"cloud_off"_s, kSymbolSize, column);
  _symbol->setObjectName(u"versionSymbol"_s);
  layout->addWidget(_symbol, 0, Qt::AlignHCenter);
  layout->addSpacing(space::l);

  _title = makeLabel(u"pageTitle"_s, column, u"versionTitle"_s);
  _title->setAlignment(Qt::AlignCenter);
  _title->setWordWrap(true);
  layout->addWidget(_title);
  layout->addSpacing(space::s);
  _body = makeLabel(u"secondary"_s, column, u"versionBody"_s);
  _body->setAlignment(Qt::AlignCenter);
  _body->setWordWrap(true);
  layout->addWidget(_body);

  // Too old: the download page, its address to copy, and checking again.
  _upgradeActions = new QWidget(column);
  _upgradeActions->setObjectName(u"versionUpgradeActions"_s);
  auto* upgrade = new QVBoxLayout(_upgradeActions);
  upgrade->setContentsMargins(0, space::xl, 0, 0);
  upgrade->setSpacing(space::m);
  _openDownload = makeButton(u"versionOpenDownloadButton"_s, u"primary"_s, _upgradeActions);
  upgrade->addWidget(_openDownload);
  auto* linkRow = new QHBoxLayout();
  linkRow->setSpacing(space::s);
  _downloadUrl = new QLineEdit(_upgradeActions);
  _downloadUrl->setObjectName(u"versionDownloadUrl"_s);
  // Read-only but not disabled, so the address can still be selected and copied by hand.
  _downloadUrl->setReadOnly(true);
  _downloadUrl->setProperty("variant", u"outlined"_s);
  _downloadUrl->setFont(Theme::monoFont(type::small));
  _downloadUrl->setCursorPosition(0);
  // The address has the column's whole width; its actions sit below it.
  upgrade->addWidget(_downloadUrl);
  _copyLink = makeButton(u"versionCopyLinkButton"_s, u"secondary"_s, _upgradeActions);
  _upgradeCheckAgain = makeButton(u"versionUpgradeCheckAgainButton"_s, u"text"_s, _upgradeActions);
  linkRow->addWidget(_upgradeCheckAgain);
  linkRow->addStretch();
  linkRow->addWidget(_copyLink);
  upgrade->addLayout(linkRow);
  layout->addWidget(_upgradeActions);

  // Not checkable: another service address, reconnecting, checking again.
  _unavailableActions = new QWidget(column);
  _unavailableActions->setObjectName(u"versionUnavailableActions"_s);
  auto* unavailable = new QVBoxLayout(_unavailableActions);
  unavailable->setContentsMargins(0, space::xl, 0, 0);
  unavailable->setSpacing(space::xs);
  _addressLabel = makeLabel(u"secondary"_s, _unavailableActions, u"versionServerLabel"_s);
  unavailable->addWidget(_addressLabel);
  auto* addressRow = new QHBoxLayout();
  addressRow->setSpacing(space::s);
  _address = new QLineEdit(_unavailableActions);
  _address->setObjectName(u"versionServerField"_s);
  // Filled in once here and left alone by _render, so an address the user is typing survives the
  // renders that happen in between.
  _address->setText(_scope.fields().server);
  _address->setCursorPosition(0);
  _addressLabel->setBuddy(_address);
  addressRow->addWidget(_address, 1);
  _reconnect = makeButton(u"versionReconnectButton"_s, u"secondary"_s, _unavailableActions);
  addressRow->addWidget(_reconnect);
  unavailable->addLayout(addressRow);
  unavailable->addSpacing(space::m);
  _checkAgain = makeButton(u"versionCheckAgainButton"_s, u"primary"_s, _unavailableActions);
  unavailable->addWidget(_checkAgain);
  layout->addWidget(_unavailableActions);

  connect(_openDownload, &QPushButton::clicked, this, &VersionRequiredPage::openDownload);
  connect(_copyLink, &QPushButton::clicked, this, &VersionRequiredPage::copyDownloadLink);
  connect(_upgradeCheckAgain, &QPushButton::clicked, this, &VersionRequiredPage::checkAgain);
  connect(_checkAgain, &QPushButton::clicked, this, &VersionRequiredPage::checkAgain);
  connect(_reconnect, &QPushButton::clicked, this, &VersionRequiredPage::changeServer);
  connect(_address, &QLineEdit::returnPressed, this, &VersionRequiredPage::changeServer);
  // The tab order is set by hand because it differs from the row's layout: the copy button comes
  // before "Check again", although it stands to the right of it.
  setTabOrder(_openDownload, _downloadUrl);
  setTabOrder(_downloadUrl, _copyLink);
  setTabOrder(_copyLink, _upgradeCheckAgain);
  setTabOrder(_address, _reconnect);
  setTabOrder(_reconnect, _checkAgain);

  // The gate shows the version check, in the chosen language, for the chosen
  // service (the download address belongs to it); nothing else moves it.
  connect(&_scope.state(), &AppState::versionChanged, this, &VersionRequiredPage::_render);
  connect(&_scope.state(), &AppState::preferencesChanged, this, &VersionRequiredPage::_render);
  // Needed because the signals above report later changes only, not the status that already holds.
  _render();
}

// What is in the field at the moment, which may differ from the address in use until a reconnect
// succeeds.
QString VersionRequiredPage::address() const {
  return _address->text();
}

bool VersionRequiredPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _viewport && event->type() == QEvent::Resize) {
    // A narrow centred column; page margins shrink on narrow windows.
    const int margin = width() < 1000 ? space::l : space::xl;
    // A viewport 1200 px wide gives (1200 - 520) / 2 = 340 on each side. At 540 px that would be
    // only 10, so the page margin is used and the column gets narrower than its target.
    const int side = std::max(margin, (_viewport->width() - kColumnWidth) / 2);
    _content->layout()->setContentsMargins(side, margin, side, margin);
  }
  return QWidget::eventFilter(watched, event);
}

void VersionRequiredPage::openDownload() {
  const QUrl url(_scope.state().uploaderDownloadUrl());
  // openUrl may be unset, and calling an empty function would throw. Unset and failed are handled
  // alike: the user is pointed to the link, which stays visible on the page.
  const bool opened = _scope.openUrl && _scope.openUrl(url);
  if (!opened) {
    _scope.showMessage(tr("Copy the download link and open it in your browser"));
  }
}

void VersionRequiredPage::copyDownloadLink() {
  if (QClipboard* clipboard = QGuiApplication::clipboard())
    clipboard->setText(_scope.state().uploaderDownloadUrl());
  _scope.showMessage(tr("Download link copied"));
}

void VersionRequiredPage::changeServer() {
  // The button and the Return key both lead here, and checkAgain uses the same counter, so a
  // second action is ignored until the running one has ended.
  if (_busy > 0) return;
  ++_busy;
  // Rendered before the coroutine starts, so the field and the buttons are disabled from the first
  // moment.
  _render();
  auto change = runChangeServer(&_scope.state(), _address->text());
  // With the page as context the callback is not run once the page is gone; the coroutine itself
  // works on AppState alone and does not need the page.
  QCoro::connect(std::move(change), this, [this](const std::optional<UiText>& message) {
    // Lowered before the render below, which would otherwise leave the controls disabled.
    --_busy;
    if (message) _scope.showMessage(message->toString());
    _render();
  });
}

// Serves the "Check again" buttons of both views, under the same _busy rule as changeServer.
void VersionRequiredPage::checkAgain() {
  if (_busy > 0) return;
  ++_busy;
  _render();
  auto retry = runRetryVersion(&_scope.state());
  QCoro::connect(std::move(retry), this, [this] {
    --_busy;
    _render();
  });
}

void VersionRequiredPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // _render sets style sheets itself, so change events that arrive during a render are ignored to
  // keep it from calling itself.
  if ((event->type() == QEvent::StyleChange || event->type() == QEvent::LanguageChange) && !_rendering)
    _render();
}

// Derives everything on the page from the version status and _busy. A status that is neither
// upgradeRequired nor unavailable counts as a check in progress and shows the spinner.
void VersionRequiredPage::_render() {
  _rendering = true;
  // Resets the flag on every way out; left set, it would make changeEvent ignore later theme and
  // language changes.
  const auto done = qScopeGuard([this] { _rendering = false; });
  const AppStateFields& f = _scope.fields();
  const VersionStatus status = f.versionStatus;
  const bool upgrade = status == VersionStatus::upgradeRequired;
  const bool unavailable = status == VersionStatus::unavailable;

  _brand->setTitle(tr("Vantrell Upload"));
  _spinner->setVisible(!upgrade && !unavailable);
  _symbol->setVisible(upgrade || unavailable);
  _symbol->setText(upgrade ? glyph(u"system_update"_s, 0xe62a) : glyph(u"cloud_off"_s, 0xe2c1));
  // The shared icon style is for 20 px glyphs; this one is the page's symbol.
  const QString symbolSheet = u"QLabel { font-family: \"%1\"; font-size: %2px; color: %3; }"_s.arg(
      Theme::iconFont(kSymbolSize).family(), QString::number(kSymbolSize),
      Theme::color(upgrade ? Token::accent : Token::text2).name());
  // Setting a sheet restyles the label even when nothing differs, so it is assigned only after the
  // status or the theme changed its colour.
  if (_symbol->styleSheet() != symbolSheet) _symbol->setStyleSheet(symbolSheet);
  _symbol->setAccessibleName(upgrade ? tr("Update required") : tr("Offline"));

  const QString version = QString::fromLatin1(build::kAppVersion);
  // The minimum may not be known, in which case the text shows a dash in its place.
  const QString minimum = f.minimumVersion.value_or(u"—"_s);
  const QString waiting =
      tr("Connect to the service and complete the version check to continue. Your "
         "session and upload queue are retained.");
  if (upgrade) {
    _title->setText(tr("Update uploader to continue"));
    _body->setText(
        tr("Current version: %1. Minimum supported: %2. Update before continuing.").arg(version, minimum));
  } else if (unavailable) {
    _title->setText(tr("Unable to check supported version"));
    _body->setText(waiting);
  } else {
    _title->setText(tr("Checking supported version…"));
    _body->setText(waiting);
  }

  _upgradeActions->setVisible(upgrade);
  _unavailableActions->setVisible(unavailable);
  // Both coroutines lower _busy when they finish, so this turns true again after a failure as well
  // as after a success.
  const bool idle = _busy == 0;

  setButtonText(_openDownload, tr("Open download page"));
  const QString url = _scope.state().uploaderDownloadUrl();
  // Rewriting the same address would drop a selection the user has made for copying. After a real
  // change the cursor returns to the start, so that a long address shows its beginning.
  if (_downloadUrl->text() != url) {
    _downloadUrl->setText(url);
    _downloadUrl->setCursorPosition(0);
  }
  _downloadUrl->setToolTip(url);
  _downloadUrl->setAccessibleName(tr("Download link"));
  setButtonText(_copyLink, tr("Copy download link"));
  setButtonText(_upgradeCheckAgain, tr("Check again"));
  _upgradeCheckAgain->setEnabled(idle);

  _addressLabel->setText(tr("Service address"));
  _address->setAccessibleName(_addressLabel->text());
  _address->setPlaceholderText(u"https://"_s);
  // Locked while an action runs, so the text cannot move away from the address that was handed to
  // the coroutine.
  _address->setEnabled(idle);
  setButtonText(_reconnect, tr("Reconnect"));
  _reconnect->setEnabled(idle);
  setButtonText(_checkAgain, tr("Check again"));
  _checkAgain->setEnabled(idle);
}

}  // namespace vantrell::gui
