#pragma once

#include <qcoro/qcorotask.h>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

struct mpv_handle;
struct mpv_event;

namespace vantrell::gui {

class MpvVideoView;

// What a preview player is made with.
struct PlayerConfig {
  QString logLevel = QStringLiteral("error");
  qint64 demuxerMaxBytes = 4194304;
  // Protocols the demuxer may open: "file" for local folders, "http" and "tcp"
  // for the loopback preview server.
  QStringList protocolWhitelist;
};

class PlayerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One libmpv player. Events are drained on the thread that owns the player
// (the user-interface thread) after libmpv's wakeup callback posts a queued
// call; every change is also a signal. No audio output at all: sound is only
// ever drawn, and several players in one process must not fight over a device.
class MpvPlayer : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kOpenLimit{60'000};
  static constexpr std::chrono::milliseconds kSeekLimit{10'000};

  // Sets up what libmpv needs of the process (numbers in the C locale). Idempotent.
  static void initializeLibrary();
  // The "hwdec" players start with: "auto" where the machine has a GPU device,
  // else "no" (nothing to probe for).
  static QString hardwareDecoding();

  // Throws PlayerError when libmpv cannot create or initialise a player.
  explicit MpvPlayer(const PlayerConfig& config, QObject* parent = nullptr);
  ~MpvPlayer() override;

  mpv_handle* handle() const { return _mpv; }
  bool isDisposed() const { return _mpv == nullptr; }

  // libmpv string properties. setProperty throws PlayerError when libmpv refuses.
  void setProperty(const QString& name, const QString& value);
  std::optional<QString> property(const QString& name) const;

  void setVolume(double volume);
  void setRate(double rate);
  // Frames per second of the open video (0 when unknown).
  double framesPerSecond() const;
  // Loads the address paused; ends when the file is loaded, throws PlayerError
  // when it cannot be opened (or the player is disposed meanwhile).
  QCoro::Task<> open(QString url, QMap<QString, QString> headers = {});
  void play();
  void pause();
  // Ends when playback has restarted at the new position.
  QCoro::Task<> seek(double seconds);
  // Releases the video view's renderer first, then the player. Idempotent.
  void dispose();

  double position() const { return _position; }
  double duration() const { return _duration; }
  bool buffering() const { return _buffering; }
  bool completed() const { return _completed; }
  bool paused() const { return _paused; }
  std::optional<int> videoWidth() const { return _width; }
  std::optional<int> videoHeight() const { return _height; }

  // The view draws this player; the player tells it to let go before it is destroyed.
  void attachView(MpvVideoView* view);

 Q_SIGNALS:
  void completedChanged(bool completed);
  void positionChanged(double seconds);
  void durationChanged(double seconds);
  void bufferingChanged(bool buffering);
  void videoWidthChanged(int width);
  // libmpv error lines of the modules that describe a failed stream or decoder.
  void errorText(const QString& text);
  // Any of the observed values changed, or the player was disposed.
  void changed();
  // Internal: a file finished loading (or failed); seeks restarted.
  void _loaded(bool ok, const QString& reason);
  void _restarted();
  void disposed();

 private:
  Q_INVOKABLE void _drainEvents();
  void _handle(const mpv_event& event);

  mpv_handle* _mpv = nullptr;
  QPointer<MpvVideoView> _view;
  double _position = 0;
  double _duration = 0;
  bool _buffering = false;
  bool _completed = false;
  bool _paused = true;
  std::optional<int> _width;
  std::optional<int> _height;
};

// Whether a libmpv log line is one the preview page shows: level error from
// "file", "vd", "ad", "cplayer" or "stream", or "ffmpeg" lines about "tcp:".
bool isPlayerErrorLine(const QString& prefix, const QString& text);

}  // namespace vantrell::gui
