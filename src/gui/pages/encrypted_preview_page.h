#pragma once

#include "preview/sensor_preview.h"
#include "preview/video_preview_session.h"
#include "util/shared_result.h"

#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QMap>
#include <QMetaObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QTimer;

namespace vantrell {
class AppState;
}  // namespace vantrell

namespace vantrell::gui {

class AppScope;
class DisplayInhibitor;
class MpvPlayer;
class MpvVideoView;
class PreviewControls;
class PreviewExitGuard;
class PreviewVideoCanvas;
class PreviewVideoTile;
class SensorPreviewPanel;

// The full-window page on which a permitted user watches one capture session:
// up to four channels of the current segment kept in step, the IMU and audio
// charts under them, and transport controls through the segments. It plays
// whatever the preview session serves and closes that session when it tears
// down (leaving, sign-out, account or service change, detach, quit).
class EncryptedPreviewPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kFirstFrameLimit{45'000};
  static constexpr std::chrono::milliseconds kDecoderWatch{3'000};
  static constexpr std::chrono::milliseconds kSoftwareWatch{12'000};
  static constexpr std::chrono::milliseconds kSyncInterval{1'000};
  static constexpr int kMaxDriftMs = 350;

  // `scope` may be null (texts then stay Chinese and no account is watched).
  EncryptedPreviewPage(AppScope* scope, VideoPreviewSession* session, QString title, QString folderPath,
                       QWidget* parent = nullptr);
  ~EncryptedPreviewPage() override;

  // "mm:ss" of a duration: whole minutes (no hours), seconds within the minute.
  static QString clock(std::chrono::milliseconds time);
  // A decoder line made fit to show: no stream address, no authorization value,
  // one line.
  static QString cleanDecoderText(const QString& text, const QString& authorization);

  // ---- what the page shows (read by tests and screenshots) ----------------
  bool opening() const { return _opening; }
  bool playing() const { return _playing; }
  bool seeking() const { return _seeking; }
  bool closing() const { return _closing; }
  bool closed() const { return _closed; }
  bool continuous() const { return _continuous; }
  const std::optional<QString>& error() const { return _error; }
  int part() const { return _part; }
  double position() const { return _position; }
  double duration() const { return _duration; }
  double rate() const { return _rate; }
  int readyChannels() const { return _readyChannels; }
  int channelCount() const { return _channelCount; }
  int leader() const { return _leader; }
  int generation() const { return _generation; }
  std::optional<int> focusedChannel() const { return _focusedChannel; }
  QSet<int> bufferingChannels() const { return _bufferingChannels; }
  MpvPlayer* player(int key) const { return _players.value(key); }
  MpvVideoView* videoView(int key) const { return _videoViews.value(key); }
  PreviewVideoTile* tile(int key) const;
  const std::shared_ptr<const SensorPreviewData>& sensorData() const { return _sensorData; }
  bool keepsDisplayAwake() const;
  // Chart time: earlier segments' durations plus the position, in seconds; none
  // while an earlier duration is unknown.
  std::optional<double> _sensorPosition() const;
  // The video canvas's aspect ratio for what is shown now.
  double canvasAspect() const;
  // The channels that have a tile: every channel of any segment of the session.
  const QList<int>& tileKeys() const { return _tileKeys; }

  // ---- actions (what the controls call) -----------------------------------
  void _openPart(int index, bool autoplay);
  QCoro::Task<> _setPlaying(bool value);
  QCoro::Task<> _seek(double seconds);
  QCoro::Task<> _changeRate(double rate);
  void _toggleChannel(int key);
  void setContinuous(bool value);
  // Tears everything down, then removes the page.
  void _leave();
  // The memoised teardown.
  SharedResult<> _close();

 Q_SIGNALS:
  // Teardown has finished (players released, session closed).
  void closedChanged();
  // The page removed itself from the window; it is deleted next.
  void left();

 protected:
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QCoro::Task<> _openPartTask(int index, bool autoplay);
  QCoro::Task<> _awaitFirstFrame(MpvPlayer* player, int generation);
  QCoro::Task<> _applyPlayback();
  QCoro::Task<> _syncFollowers(double leaderPosition);
  QCoro::Task<> _closeImpl();
  SharedResult<> _disposePlayers();
  void _fail(const QString& message);
  void _onPosition(double seconds);
  void _onCompleted(bool completed);
  void _onReadFailure(const PreviewReadFailure& failure, int generation, const PreviewSegment& segment);
  void _onDecoderMessage(int key, QPointer<MpvPlayer> player, const QString& text, int generation);
  void _softwareRetry(int key, QPointer<MpvPlayer> player, QString detail, int generation);
  void _failDecoder(int key, const QString& detail);
  void _authChanged();
  void _stepFrame(int direction);
  void _stepRate(int direction);
  void _startDetached(QCoro::Task<> task);
  bool _stale(int generation) const;
  double _tileAspect() const;
  // The leader played to its end, or the position is the segment's end.
  bool _atEnd() const;
  bool _controlsEnabled() const;

  void _buildUi();
  void _rebuild();
  void _renderControls();
  void _renderPosition();

  AppScope* _scope;
  QPointer<VideoPreviewSession> _session;
  QString _title;
  QString _folderPath;
  QString _authorization;
  bool _encrypted = false;
  QList<int> _tileKeys;

  QMap<int, MpvPlayer*> _players;
  QMap<int, MpvVideoView*> _videoViews;
  QSet<int> _bufferingChannels;
  QMap<int, QTimer*> _decoderTimers;
  QSet<int> _softwareDecoding;
  int _readyChannels = 0;
  int _channelCount = 0;
  bool _syncing = false;
  QElapsedTimer _lastSync;
  QList<QMetaObject::Connection> _subscriptions;
  // The session the page was opened under (none when signed out).
  std::optional<quint64> _openedSession;
  int _part = 0;
  int _generation = 0;
  std::optional<int> _focusedChannel;
  int _leader = 0;
  std::shared_ptr<const SensorPreviewData> _sensorData;
  QMap<int, double> _partDurations;
  bool _opening = true;
  bool _playing = false;
  bool _continuous = true;
  bool _closing = false;
  bool _seeking = false;
  bool _closed = false;
  bool _leaving = false;
  double _rate = 1.0;
  double _position = 0;
  double _duration = 0;
  std::optional<QString> _error;
  std::optional<SharedResult<>> _closeOperation;
  SharedResult<> _releaseChain = SharedResult<>::ready();
  PreviewExitGuard* _exitGuard = nullptr;
  DisplayInhibitor* _inhibitor = nullptr;
  QTimer* _positionTick = nullptr;

  // Widgets.
  QLabel* _titleLabel = nullptr;
  QPushButton* _backButton = nullptr;
  QPushButton* _allChannelsButton = nullptr;
  QPushButton* _keysButton = nullptr;
  PreviewVideoCanvas* _canvas = nullptr;
  SensorPreviewPanel* _sensorPanel = nullptr;
  QLabel* _errorLabel = nullptr;
  PreviewControls* _controls = nullptr;
};

// Registers an open preview's teardown as work that must end before the
// program quits; the teardown is memoised, so a quit and a leave share it.
class PreviewExitGuard : public QObject {
  Q_OBJECT

 public:
  PreviewExitGuard(AppScope* scope, std::function<SharedResult<>()> onClose, QObject* parent = nullptr);
  ~PreviewExitGuard() override;

  SharedResult<> close();

 private:
  QCoro::Task<> _close();

  AppScope* _scope;
  std::function<SharedResult<>()> _onClose;
  std::optional<SharedResult<>> _closeOperation;
  int _guardId = 0;
};

// Shows the player page over the whole window that `anyWidgetInWindow` belongs
// to (above the home shell) and focuses it. The page removes and deletes itself
// once it has been left and torn down.
EncryptedPreviewPage* showPreviewPage(QWidget* anyWidgetInWindow, AppScope* scope,
                                      VideoPreviewSession* session, const QString& title,
                                      const QString& folderPath);

}  // namespace vantrell::gui
