/*
 * Plays the videos of a preview session in up to four tiles on a page that covers the window, with
 * sensor charts and controls below. User actions change fields or start coroutines, and _rebuild
 * copies the fields into the widgets; _renderPosition is the lighter path that updates only clock,
 * slider and chart marker. Back, a changed sign-in, suspension and quitting the app share one way
 * out, PreviewExitGuard::close, which runs the page's _close once. _closing tells late callbacks
 * to leave the page alone.
 */
#include "pages/encrypted_preview_page.h"

#include "app/app_scope.h"
#include "charts/sensor_preview_panel.h"
#include "player/display_inhibitor.h"
#include "player/mpv_player.h"
#include "player/mpv_video_view.h"
#include "preview/encrypted_preview.h"
#include "theme/theme.h"
#include "views/preview_page_widgets.h"
#include "views/preview_video_tile.h"
#include "widgets/controls.h"
#include "widgets/elide.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// Stands in for a picture's shape until its player reports a size.
constexpr double kDefaultAspect = 1.3333333333333333;
// In ascending order, as _stepRate moves by index. That method has the length of four written out,
// so a rate added here needs a change there.
constexpr double kRates[] = {0.5, 1.0, 1.5, 2.0};

// Resizes the page with the window it covers.
class WindowFollower : public QObject {
 public:
  // Child of the page, so it goes with the page, and Qt then drops the event filter from the
  // window.
  WindowFollower(QWidget* page, QWidget* window) : QObject(page), _page(page) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      _page->setGeometry(static_cast<QWidget*>(watched)->rect());
    } else if (event->type() == QEvent::ChildAdded) {
      // Overlays of the window added later (messages) stay above; the page stays above the rest.
      _page->raise();
    }
    // Nothing is swallowed: the window still handles its own resize and child events.
    return false;
  }

 private:
  QWidget* _page;
};

}  // namespace

// Minutes are not wrapped into hours: 75,400 ms gives "01:15" and 3,700,000 ms gives "61:40".
// Parts of a second are cut off, and a negative time reads "00:00".
QString EncryptedPreviewPage::clock(std::chrono::milliseconds time) {
  const qint64 seconds = std::max<qint64>(0, time.count() / 1000);
  return u"%1:%2"_s.arg(seconds / 60, 2, 10, QChar(u'0')).arg(seconds % 60, 2, 10, QChar(u'0'));
}

// Makes one line of decoder output fit to show: web addresses and the authorization text are
// replaced by markers, then runs of line breaks become single spaces.
QString EncryptedPreviewPage::cleanDecoderText(const QString& text, const QString& authorization) {
  static const QRegularExpression address(u"https?://[^\\s]+"_s);
  static const QRegularExpression breaks(u"[\\r\\n]+"_s);
  QString cleaned = text;
  cleaned.replace(address, u"[local stream]"_s);
  // The test is needed because QString::replace with an empty search text would put the marker
  // around each character.
  if (!authorization.isEmpty()) cleaned.replace(authorization, u"[redacted]"_s);
  cleaned.replace(breaks, u" "_s);
  return cleaned.trimmed();
}

// Session and scope may both be null; the code below then skips what needs them. Widgets are built
// before the exit guard, the sensor load and the scope connection, whose callbacks use them.
EncryptedPreviewPage::EncryptedPreviewPage(AppScope* scope, VideoPreviewSession* session, QString title,
                                           QString folderPath, QWidget* parent)
    : QWidget(parent),
      _scope(scope),
      _session(session),
      _title(std::move(title)),
      _folderPath(folderPath.trimmed()) {
  setObjectName(u"encryptedPreviewPage"_s);
  setAccessibleName(_title);
  setAttribute(Qt::WA_StyledBackground);
  setProperty("surface", u"window"_s);
  setFocusPolicy(Qt::StrongFocus);
  // Segments are fixed for the session's life, so the tiles are too.
  if (session) {
    // Collects the channel keys of all segments once each, then sorts them: segments with {0, 1}
    // and {1, 3} give {0, 1, 3}. Keys outside 0 to 3 have no tile on the canvas and are left out.
    for (const PreviewSegment& segment : session->segments())
      for (auto it = segment.channels.keyBegin(); it != segment.channels.keyEnd(); ++it)
        if (*it >= 0 && *it < 4 && !_tileKeys.contains(*it)) _tileKeys.append(*it);
    std::sort(_tileKeys.begin(), _tileKeys.end());
  }
  // The cast gives null for another kind of session and for a null one, so _encrypted and
  // _authorization are set for an EncryptedPreviewSession only.
  if (auto* encrypted = qobject_cast<EncryptedPreviewSession*>(session)) {
    _encrypted = true;
    _authorization = encrypted->authorization();
  }
  _inhibitor = new DisplayInhibitor(QDBusConnection::sessionBus(), this);
  _positionTick = new QTimer(this);
  // Single shot: a start leads to at most one _renderPosition, 100 ms later, and the timer does
  // not run on by itself.
  _positionTick->setSingleShot(true);
  _positionTick->setInterval(100);
  connect(_positionTick, &QTimer::timeout, this, [this] {
    if (!_closing) _renderPosition();
  });
  _buildUi();

  // Leaving when the app goes away, pausing when it goes to the background.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    // Hidden and suspended both pause the players; only suspended also leaves the page.
    if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
      for (MpvPlayer* player : std::as_const(_players))
        if (!player->paused()) player->pause();
    if (state == Qt::ApplicationSuspended) _leave();
  });
  _exitGuard = new PreviewExitGuard(
      scope, [this] { return _close(); }, this);

  // Sensor charts load beside the videos.
  auto sensors = [](QString folder) -> QCoro::Task<std::shared_ptr<const SensorPreviewData>> {
    // `folder` is a parameter and not a capture, because parameters live in the coroutine's frame,
    // while captures would die with this temporary lambda as soon as the statement ends.
    try {
      auto load = loadSensorPreview(folder);
      auto data = std::make_shared<const SensorPreviewData>(co_await std::move(load));
      co_return data;
    } catch (...) {
    }
    // A failed load still yields a data object, with both series empty and the same message for
    // each. The cards then show that message; with null they would stay on "Loading…".
    const UiText unread = uiText("vantrell::gui::EncryptedPreviewPage", "Unable to read");
    auto unreadable =
        std::make_shared<const SensorPreviewData>(QList<ImuRow>{}, QList<double>{}, 0.0, unread, unread);
    co_return unreadable;
  }(_folderPath);
  // Bound to the page, so a result that comes after its deletion is dropped.
  QCoro::connect(std::move(sensors), this, [this](std::shared_ptr<const SensorPreviewData> result) {
    if (_closing) return;
    _sensorData = std::move(result);
    _rebuild();
  });

  if (_scope) {
    const AppStateFields& fields = _scope->fields();
    // Remembers under which sign-in the page was opened, or none when signed out; _authChanged
    // compares with it.
    _openedSession = fields.signedIn ? std::optional(_scope->state().sessionGeneration()) : std::nullopt;
    connect(_scope, &AppScope::render, this, [this] {
      // Goes first because it may start the teardown, after which a rebuild is no longer wanted.
      _authChanged();
      if (!_closing) _rebuild();
    });
  }
  // Posted, so the first part is opened from the event loop, after the constructor has returned
  // and showPreviewPage has placed and shown the page.
  QTimer::singleShot(0, this, [this] { _openPart(0, true); });
  _rebuild();
}

EncryptedPreviewPage::~EncryptedPreviewPage() {
  // Cut first, so that no signal from the application or the scope reaches a page that is half
  // destroyed.
  disconnect(qApp, nullptr, this, nullptr);
  if (_scope) disconnect(_scope, nullptr, this, nullptr);
  // Dropped without leaving first: release players and the session here, at once.
  _closing = true;
  ++_generation;
  for (QTimer* timer : std::as_const(_decoderTimers)) delete timer;
  _decoderTimers.clear();
  // The subscriptions end before the players are disposed of, so that disposing cannot call back
  // into the page.
  for (const QMetaObject::Connection& connection : std::as_const(_subscriptions)) disconnect(connection);
  for (MpvPlayer* player : std::as_const(_players)) player->dispose();
  // Runs on after the page is gone. A session that an orderly exit has already closed is not
  // closed again.
  if (_session && !_session->isClosed()) _startDetached(_session->close());
}

PreviewVideoTile* EncryptedPreviewPage::tile(int key) const {
  return _canvas->tile(key);
}

bool EncryptedPreviewPage::keepsDisplayAwake() const {
  return _inhibitor->wanted();
}

void EncryptedPreviewPage::_startDetached(QCoro::Task<> task) {
  // Each task catches its own failures; this only keeps it running.
  [](QCoro::Task<> running) -> QCoro::Task<> {
    // The outer task is dropped by the caller, so nobody could receive an exception from it;
    // failures are logged or swallowed here.
    try {
      co_await std::move(running);
    } catch (const std::exception& error) {
      qDebug() << "Preview step failed:" << error.what();
    } catch (...) {
    }
  }(std::move(task));
}

// Creates, arranges and connects the widgets. Most of their texts are left to _rebuild, so a
// change of language needs no new widgets.
void EncryptedPreviewPage::_buildUi() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* bar = new QWidget(this);
  bar->setObjectName(u"previewTitleBar"_s);
  bar->setAttribute(Qt::WA_StyledBackground);
  bar->setProperty("surface", u"surface"_s);
  bar->setFixedHeight(44);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(space::xs, 0, space::s, 0);
  barRow->setSpacing(space::xs);
  _backButton = makeIconButton(u"previewBackButton"_s, u"arrow_back"_s, bar);
  connect(_backButton, &QPushButton::clicked, this, [this] { _leave(); });
  _titleLabel = makeLabel(u"section"_s, bar, u"previewTitle"_s);
  // The title's length must not set the bar's minimum width; _rebuild shortens the text to the
  // width that the label gets.
  _titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  _keysButton = makeIconButton(u"previewKeysButton"_s, u"keyboard"_s, bar);
  connect(_keysButton, &QPushButton::clicked, this, [this] {
    // A click shows the key list at once, without waiting for the pointer to rest on the button.
    QToolTip::showText(_keysButton->mapToGlobal(QPoint(0, _keysButton->height())), _keysButton->toolTip(),
                       _keysButton);
  });
  _allChannelsButton = makeButton(u"previewAllChannelsButton"_s, u"text"_s, bar);
  _allChannelsButton->setIcon(Theme::glyphIcon(u"grid_view"_s, Theme::color(Token::accent), 18));
  connect(_allChannelsButton, &QPushButton::clicked, this, [this] {
    _focusedChannel.reset();
    _rebuild();
  });
  barRow->addWidget(_backButton);
  barRow->addWidget(_titleLabel, 1);
  barRow->addWidget(_keysButton);
  barRow->addWidget(_allChannelsButton);
  column->addWidget(bar);
  column->addWidget(makeDivider(this));

  auto* body = new QVBoxLayout;
  body->setContentsMargins(space::l, space::s, space::l, space::m);
  body->setSpacing(0);
  _canvas = new PreviewVideoCanvas(this);
  _canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  for (int key = 0; key < 4; ++key)
    connect(_canvas->tile(key), &QAbstractButton::clicked, this, [this, key] { _toggleChannel(key); });
  body->addWidget(_canvas, 3);
  body->addSpacing(space::s);
  _sensorPanel = new SensorPreviewPanel(this);
  _sensorPanel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // Videos and charts share the height 3 to 2. When _rebuild hides the charts, their share goes to
  // the canvas.
  body->addWidget(_sensorPanel, 2);
  body->addSpacing(space::s);
  _errorLabel = makeLabel(u"error"_s, this, u"previewError"_s);
  _errorLabel->setWordWrap(true);
  _errorLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  body->addWidget(_errorLabel);

  auto* controlsRow = new QHBoxLayout;
  controlsRow->setContentsMargins(0, space::xs, 0, 0);
  _controls = new PreviewControls(this);
  _controls->setMaximumWidth(900);
  controlsRow->addStretch();
  controlsRow->addWidget(_controls, 100);
  controlsRow->addStretch();
  body->addLayout(controlsRow);
  column->addLayout(body, 1);

  connect(_controls->previous, &QPushButton::clicked, this, [this] { _openPart(_part - 1, _playing); });
  connect(_controls->next, &QPushButton::clicked, this, [this] { _openPart(_part + 1, _playing); });
  connect(_controls->playPause, &QPushButton::clicked, this,
          [this] { _startDetached(_setPlaying(!_playing)); });
  connect(_controls->slider, &QSlider::valueChanged, this, [this](int value) {
    if (_controls->slider->signalsBlocked()) return;
    // The slider counts milliseconds, so 12500 seeks to 12.5 s. _renderPosition moves it with
    // signals blocked, so playback itself does not cause seeks.
    _startDetached(_seek(value / 1000.0));
  });
  connect(_controls->rateMenu, &QComboBox::activated, this, [this](int index) {
    const QVariant value = _controls->rateMenu->itemData(index);
    if (!value.isValid()) return;
    _startDetached(_changeRate(value.toDouble()));
  });
  connect(_controls->continuousBox, &QCheckBox::toggled, this, [this](bool on) { setContinuous(on); });
  connect(_controls->segmentMenu, &QComboBox::activated, this, [this](int index) {
    const int segment = _controls->segmentMenu->itemData(index).toInt();
    // Choosing the current segment again must not reopen it.
    if (segment != _part) _openPart(segment, _playing);
  });
  QWidget::setTabOrder(_backButton, _keysButton);
  QWidget::setTabOrder(_keysButton, _allChannelsButton);
  QWidget::setTabOrder(_allChannelsButton, _canvas->tile(3));
  QWidget::setTabOrder(_canvas->tile(0), _controls->slider);
}

// An error locks play, rate and seeking, but _renderControls leaves the segment controls usable,
// so the user can move on from a part that failed.
bool EncryptedPreviewPage::_controlsEnabled() const {
  return !_opening && !_closing && !_error;
}

double EncryptedPreviewPage::canvasAspect() const {
  return _canvas->aspect();
}

double EncryptedPreviewPage::_tileAspect() const {
  auto aspectOf = [this](int key) {
    MpvPlayer* player = _players.value(key);
    if (!player) return kDefaultAspect;
    const auto w = player->videoWidth();
    const auto h = player->videoHeight();
    // A size that is unknown or below 1 falls back to the default, which also rules out a division
    // by zero.
    if (!w || !h || *w < 1 || *h < 1) return kDefaultAspect;
    return double(*w) / double(*h);
  };
  if (_focusedChannel) return aspectOf(*_focusedChannel);
  // The narrowest picture decides, so that none is cut.
  const QList<int> keys = _tileKeys.isEmpty() ? QList<int>{0, 1, 2, 3} : _tileKeys;
  // With pictures of 1920 × 1080 (1.78) and 1280 × 960 (1.33) the tiles get 1.33, and the wider
  // picture leaves room free.
  double smallest = aspectOf(keys.first());
  for (int key : keys) smallest = std::min(smallest, aspectOf(key));
  return smallest;
}

// Turns the position within the current part into time since the start of the first. In part index
// 2, after parts of 60 s and 59.5 s, position 3.25 gives 122.75. If the length of an earlier part
// is unknown the result is none, as the marker would stand in the wrong place. Summing whole
// milliseconds keeps rounding errors from adding up.
std::optional<double> EncryptedPreviewPage::_sensorPosition() const {
  qint64 total = 0;
  for (int index = 0; index < _part; ++index) {
    if (!_partDurations.contains(index)) return std::nullopt;
    total += qint64(std::llround(_partDurations.value(index) * 1000));
  }
  total += qint64(std::llround(_position * 1000));
  return double(total) / 1000.0;
}

// Brings the widgets in line with the fields and may be called at any time after _buildUi; calling
// it twice changes nothing more.
void EncryptedPreviewPage::_rebuild() {
  const QString title = _title;
  setElidedText(_titleLabel, title, std::max(_titleLabel->width(), 40));
  setIconTooltip(_backButton, tr("Back"));
  // The number keys reach as many tiles as there are.
  const int tiles = _tileKeys.isEmpty() ? 4 : int(_tileKeys.size());
  static const char* const kOrdinals[] = {QT_TR_NOOP("1st"), QT_TR_NOOP("2nd"), QT_TR_NOOP("3rd"),
                                          QT_TR_NOOP("4th")};
  // Three tiles give "1–3" and "1st–3rd", a single tile "1" and "1st".
  const QString numberKeys = tiles > 1 ? u"1–%1"_s.arg(tiles) : u"1"_s;
  const QString reached =
      tiles > 1 ? tr("1st–%1").arg(tr(kOrdinals[std::clamp(tiles, 1, 4) - 1])) : tr(kOrdinals[0]);
  const QString keys = tr("Keys: Space play/pause · ←/→ seek 5 s · Shift+←/→ one frame · [ ] rate · "
                          "%1 enlarge the %2 camera from the left · Esc all channels")
                           .arg(numberKeys, reached);
  setIconTooltip(_keysButton, keys);
  _canvas->setToolTip(keys);
  setButtonText(_allChannelsButton, tr("All channels"));
  _allChannelsButton->setEnabled(_focusedChannel.has_value());

  // Videos.
  for (int key = 0; key < 4; ++key) {
    PreviewVideoTile* tile = _canvas->tile(key);
    tile->setVideo(_videoViews.value(key));
    tile->setState(_focusedChannel == key);
  }
  _canvas->setArrangement(_tileKeys, _focusedChannel, _tileAspect());
  // Channels that wait for data matter only during playback; a paused page shows no buffering
  // text.
  const bool buffering = _playing && !_bufferingChannels.isEmpty();
  QString overlay;
  if (_opening)
    overlay = tr("Reading and decoding video") + u'\n' +
              tr("Channels ready: %1/%2").arg(_readyChannels).arg(_channelCount);
  else if (buffering)
    overlay = tr("Buffering video…");
  _canvas->setOverlay((_opening || buffering) && !_closing, overlay);

  _sensorPanel->setVisible(!_focusedChannel);

  if (_error) {
    const QString text = *_error;
    // At most two lines; the rest is cut with an ellipsis.
    const QFontMetrics metrics = _errorLabel->fontMetrics();
    // The label may not have been laid out yet, so at least 200 is assumed. The very tall box lets
    // the wrapped text take its full height, which is then compared with two lines.
    const int lineWidth = std::max(_errorLabel->width(), 200);
    QString shown = text;
    if (metrics.boundingRect(QRect(0, 0, lineWidth, 10000), Qt::TextWordWrap, text).height() >
        2 * metrics.lineSpacing()) {
      // Allows two line widths less four average characters for what wrapping wastes: 400 wide
      // with characters of 7 gives 772.
      shown = elide(metrics, text, Qt::ElideRight, lineWidth * 2 - metrics.averageCharWidth() * 4);
    }
    _errorLabel->setText(noteElided(_errorLabel, text, shown));
  }
  _errorLabel->setVisible(_error.has_value());

  _renderControls();
  // The display is kept awake only during real playback; pausing, an error or closing releases it.
  _inhibitor->setActive(_playing && !_closing && !_error, tr("Playing a preview video"));
}

void EncryptedPreviewPage::_renderControls() {
  const bool enabled = _controlsEnabled();
  PreviewControls& c = *_controls;
  const int segmentCount = _session ? int(_session->segments().size()) : 0;
  // With three segments, index 0 turns off "previous", and index 2 turns off "next" because 2 + 1
  // is not below 3. Without a session the count is 0 and both stay off.
  c.previous->setEnabled(!_opening && _part >= 1 && !_closing);
  c.next->setEnabled(!_opening && _part + 1 < segmentCount && !_closing);
  setIconTooltip(c.previous, tr("Previous segment"));
  setIconTooltip(c.next, tr("Next segment"));
  c.playPause->setText(Theme::icon(_playing ? u"pause"_s : u"play_arrow"_s));
  setIconTooltip(c.playPause, _playing ? tr("Pause") : tr("Play"));
  c.playPause->setEnabled(enabled);
  c.rateMenu->setEnabled(enabled);
  c.rateMenu->setAccessibleName(tr("Playback rate"));
  c.rateMenu->setToolTip(c.rateMenu->accessibleName());
  // Rates are doubles, hence the fuzzy comparison. setCurrentIndex does not emit activated, so
  // this does not start a rate change.
  for (int i = 0; i < c.rateMenu->count(); ++i)
    if (qFuzzyCompare(c.rateMenu->itemData(i).toDouble(), _rate)) c.rateMenu->setCurrentIndex(i);

  c.slider->setEnabled(enabled && _duration > 0);
  c.slider->setAccessibleName(tr("Playback position"));
  _renderPosition();

  c.continuousBox->setText(tr("Continuous"));
  c.continuousBox->setAccessibleName(c.continuousBox->text());
  {
    // Without the blocker, setChecked could emit toggled, and setContinuous would start another
    // _rebuild inside this one.
    const QSignalBlocker blockBox(c.continuousBox);
    c.continuousBox->setChecked(_continuous);
  }

  const QSignalBlocker blockMenu(c.segmentMenu);
  const auto& segments = _session ? _session->segments() : QList<PreviewSegment>{};
  QStringList labels;
  for (const PreviewSegment& segment : segments)
    labels << tr("Segment %1  / %2").arg(segment.part).arg(segments.size());
  // The entries are replaced only when their number or text differs, as after a change of
  // language, so a routine render leaves the menu as it is.
  bool same = c.segmentMenu->count() == labels.size();
  for (int i = 0; same && i < labels.size(); ++i) same = c.segmentMenu->itemText(i) == labels[i];
  if (!same) {
    c.segmentMenu->clear();
    // The item data is the index that _openPart takes; the number in the label is the segment's
    // own `part`, which may differ.
    for (int i = 0; i < labels.size(); ++i) c.segmentMenu->addItem(labels[i], i);
  }
  c.segmentMenu->setCurrentIndex(_part);
  c.segmentMenu->setEnabled(!_opening && !_closing);
  c.segmentMenu->setAccessibleName(tr("Segment"));
}

void EncryptedPreviewPage::_renderPosition() {
  PreviewControls& c = *_controls;
  const auto ms = [](double seconds) {
    // Rounded down, so the clock does not run ahead: 9.999 s still reads 00:09.
    return std::chrono::milliseconds(qint64(std::floor(seconds * 1000)));
  };
  const QString clockText = clock(ms(_position)) + u" / "_s + clock(ms(_duration));
  if (c.clockLabel->text() != clockText) c.clockLabel->setText(clockText);
  const qint64 durationMs = qint64(std::floor(_duration * 1000));
  // Set before the maximum too, because a shrinking range can change the slider's value and would
  // then look like a seek by the user.
  const QSignalBlocker block(c.slider);
  // At least 1, so the slider keeps a range while the duration is still 0.
  c.slider->setMaximum(int(std::max<qint64>(durationMs, 1)));
  // A drag in progress keeps its handle where the pointer is.
  if (!c.slider->isSliderDown())
    c.slider->setValue(
        int(std::clamp<qint64>(qint64(std::llround(_position * 1000)), 0, std::max<qint64>(durationMs, 0))));
  // The charts cover the whole session, so they get the summed position and not the one within the
  // part. Cards whose picture stays the same do not repaint.
  _sensorPanel->setInputs(_sensorData, _sensorPosition());
}

void EncryptedPreviewPage::_toggleChannel(int key) {
  if (_focusedChannel == key)
    _focusedChannel.reset();
  else
    _focusedChannel = key;
  _rebuild();
}

void EncryptedPreviewPage::setContinuous(bool value) {
  _continuous = value;
  _rebuild();
}

// Moves one step through kRates and stops at the ends: from 1.5 up gives 2.0, and another step up
// does nothing. A rate that is not in the table counts as the first.
void EncryptedPreviewPage::_stepRate(int direction) {
  if (!_controlsEnabled()) return;
  int index = 0;
  for (int i = 0; i < 4; ++i)
    if (qFuzzyCompare(kRates[i], _rate)) index = i;
  const int next = std::clamp(index + direction, 0, 3);
  if (next != index) _startDetached(_changeRate(kRates[next]));
}

void EncryptedPreviewPage::_stepFrame(int direction) {
  if (!_controlsEnabled() || _duration <= 0) return;
  MpvPlayer* leader = _players.value(_leader);
  const double fps = leader ? leader->framesPerSecond() : 0;
  // One frame of the leading player, or 1/30 s when its frame rate is unknown: at 25 frames per
  // second a step from 10 s goes to 10.04 s.
  const double frame = fps > 0 ? 1.0 / fps : 1.0 / 30;
  const double target = std::clamp(_position + direction * frame, 0.0, _duration);
  if (!_playing) {
    _startDetached(_seek(target));
    return;
  }
  auto pause = _setPlaying(false);
  // The seek waits until the pause is complete. The target was fixed at the key press, so frames
  // played meanwhile do not shift it.
  QCoro::connect(std::move(pause), this, [this, target] { _startDetached(_seek(target)); });
}

// Keys handled here are accepted even when the controls are locked, so they do not travel on to
// the window; other keys go to the base class.
void EncryptedPreviewPage::keyPressEvent(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Space:
      if (_controlsEnabled()) _startDetached(_setPlaying(!_playing));
      break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const int direction = event->key() == Qt::Key_Left ? -1 : 1;
      if (shift)
        _stepFrame(direction);
      else if (_controlsEnabled() && _duration > 0)
        _startDetached(_seek(std::clamp(_position + direction * 5.0, 0.0, _duration)));
      break;
    }
    case Qt::Key_BracketLeft:
      _stepRate(-1);
      break;
    case Qt::Key_BracketRight:
      _stepRate(1);
      break;
    case Qt::Key_1:
    case Qt::Key_2:
    case Qt::Key_3:
    case Qt::Key_4: {
      // Keys 1–4 name the tiles from the left; a key past the last tile does nothing.
      const QList<int>& shown = _canvas->shownKeys();
      const int slot = event->key() - Qt::Key_1;
      if (slot < shown.size()) {
        // With tiles 3, 1, 0 from the left, key 2 is slot 1 and enlarges channel 1. Pressing it
        // again keeps the channel enlarged, unlike a click on the tile.
        _focusedChannel = shown[slot];
        _rebuild();
      }
      break;
    }
    case Qt::Key_Escape:
      // Escape only returns to all channels and does not leave the page.
      if (_focusedChannel) {
        _focusedChannel.reset();
        _rebuild();
      }
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void EncryptedPreviewPage::_authChanged() {
  // A page opened while signed out holds no generation, and none equals no number, so the next
  // render signal makes it leave as well.
  if (!_scope || _closing) return;
  // Opened under one session, shown under that session only.
  if (!(_scope->fields().signedIn && _openedSession == _scope->state().sessionGeneration())) _leave();
}

// Runs once, however many causes come together. If a quit has already begun closing, the guard
// hands back that same operation, and the page just waits for it.
void EncryptedPreviewPage::_leave() {
  if (_leaving) return;
  _leaving = true;
  SharedResult<> closing = _exitGuard->close();
  auto teardown = [](SharedResult<> operation) -> QCoro::Task<> {
    // A std::exception from the teardown is logged and then counts as finished, so the page still
    // disappears.
    try {
      co_await operation;
    } catch (const std::exception& error) {
      qDebug() << "Preview teardown failed:" << error.what();
    }
  }(std::move(closing));
  QCoro::connect(std::move(teardown), this, [this] {
    // From a posted call: a teardown that finished at once (nothing left to
    // release) may have run outside any event, where a deferred delete would wait
    // for an event loop that is not coming.
    QTimer::singleShot(0, this, [this] {
      // Sent while the page is still alive and visible, so receivers may use it; its deletion
      // waits for the event loop.
      Q_EMIT left();
      hide();
      deleteLater();
    });
  });
}

// Ties the closing of the page to the app's quit. The id is kept so that the registration can be
// withdrawn; 0 stands for none.
PreviewExitGuard::PreviewExitGuard(AppScope* scope, std::function<SharedResult<>()> onClose, QObject* parent)
    : QObject(parent), _scope(scope), _onClose(std::move(onClose)) {
  // The quit awaits this task and may run it after the guard is gone: there is
  // no continuation to bind, the task itself must check.
  if (_scope)
    _guardId = _scope->addQuitGuard([self = QPointer<PreviewExitGuard>(this)]() -> QCoro::Task<> {
      if (!self) co_return;
      // The shared result is held in this coroutine's frame, so the wait goes on even if the guard
      // is deleted during it.
      auto closing = self->close();
      co_await closing;
    });
}

PreviewExitGuard::~PreviewExitGuard() {
  // Needed when the guard goes before _close has finished; afterwards the id is 0 and there is
  // nothing left to remove.
  if (_scope && _guardId) _scope->removeQuitGuard(_guardId);
}

// The first call starts the closing and later ones get the same operation, so Back followed by a
// quit runs _onClose once and both wait for its end.
SharedResult<> PreviewExitGuard::close() {
  if (!_closeOperation) _closeOperation = SharedResult<>::start(_close());
  return *_closeOperation;
}

QCoro::Task<> PreviewExitGuard::_close() {
  // Awaited by the quit and the page's leave: it must finish even when the guard
  // is destroyed meanwhile, so it checks the guard rather than being dropped.
  QPointer<PreviewExitGuard> self(this);
  // Copied before the wait, since members cannot be read afterwards if the guard has been deleted.
  AppScope* scope = _scope;
  const int id = _guardId;
  auto closing = _onClose();
  co_await closing;
  // If the guard is gone, its destructor has already withdrawn the registration.
  if (self && scope && id) {
    scope->removeQuitGuard(id);
    self->_guardId = 0;
  }
}

// Lays a new page over the whole top-level window that contains the given widget. The window owns
// the page, which deletes itself after leaving, so callers must not keep the returned pointer
// beyond left().
EncryptedPreviewPage* showPreviewPage(QWidget* anyWidgetInWindow, AppScope* scope,
                                      VideoPreviewSession* session, const QString& title,
                                      const QString& folderPath) {
  QWidget* window = anyWidgetInWindow->window();
  auto* page = new EncryptedPreviewPage(scope, session, title, folderPath, window);
  page->setGeometry(window->rect());
  new WindowFollower(page, window);
  page->show();
  page->raise();
  // Without the focus, the playback keys would go to whatever had it before.
  page->setFocus(Qt::OtherFocusReason);
  return page;
}

void EncryptedPreviewPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange && !_closing) _rebuild();
}

}  // namespace vantrell::gui
