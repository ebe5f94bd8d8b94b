/*
 * Runs one libmpv core per object and turns its events into Qt signals and awaitable calls.
 * libmpv's wakeup callback queues _drainEvents() on the object's own thread, and _handle() then
 * stores the new values and emits the signals. open() and seek() send a command and suspend until
 * _handle() emits _loaded or _restarted, so they need a running event loop. dispose() ends the
 * core and wakes both waits. From then on _mpv is null, which every call checks: some throw
 * PlayerError, the others do nothing or return an empty value.
 */
#include "player/mpv_player.h"

#include "player/mpv_video_view.h"
#include "util/signal_wait.h"

#include <mpv/client.h>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>

#include <clocale>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// libmpv hands these numbers back in reply_userdata, which is how _handle() tells the properties
// apart.
enum Observed : uint64_t { kTimePos = 1, kDuration, kPausedForCache, kEofReached, kWidth, kHeight, kPause };

void setOption(mpv_handle* mpv, const char* name, const QString& value) {
  mpv_set_option_string(mpv, name, value.toUtf8().constData());
}

}  // namespace

QString MpvPlayer::hardwareDecoding() {
  // Every hardware decoder libmpv has on Linux (VA-API, VDPAU, NVDEC) opens a
  // GPU device node. Without one, probing finds nothing and only costs each
  // player lines that libvdpau prints straight to the terminal.
  static const QString chosen = [] {
    // Device nodes are not regular files, so QDir lists them only with the System filter. The
    // result is kept for the whole process: a GPU that appears later is not noticed.
    const QStringList gpuNodes =
        QDir(u"/dev/dri"_s).entryList({u"renderD*"_s, u"card*"_s}, QDir::System | QDir::Files);
    const bool gpu = !gpuNodes.isEmpty() || QFileInfo::exists(u"/dev/nvidiactl"_s);
    return gpu ? u"auto"_s : u"no"_s;
  }();
  return chosen;
}

// Picks the log lines worth passing on as playback errors. A line from "vd" counts whatever it
// says, while one from "ffmpeg" counts only if its text starts with "tcp:".
bool isPlayerErrorLine(const QString& prefix, const QString& text) {
  static const QStringList modules = {u"file"_s, u"vd"_s, u"ad"_s, u"cplayer"_s, u"stream"_s};
  if (modules.contains(prefix)) return true;
  return prefix == u"ffmpeg"_s && text.startsWith(u"tcp:"_s);
}

// libmpv refuses to create a player unless LC_NUMERIC is "C", and Qt's application object sets the
// locale from the environment. The constructor therefore calls this right before mpv_create().
void MpvPlayer::initializeLibrary() {
  std::setlocale(LC_NUMERIC, "C");
}

MpvPlayer::MpvPlayer(const PlayerConfig& config, QObject* parent) : QObject(parent) {
  initializeLibrary();
  _mpv = mpv_create();
  if (!_mpv) throw PlayerError("libmpv could not create a player");
  setOption(_mpv, "config", u"no"_s);
  setOption(_mpv, "load-scripts", u"no"_s);
  setOption(_mpv, "ytdl", u"no"_s);
  setOption(_mpv, "ao", u"null"_s);
  setOption(_mpv, "audio", u"no"_s);
  // Frames go to libmpv's render API, so the view draws them and libmpv opens no window of its
  // own.
  setOption(_mpv, "vo", u"libmpv"_s);
  // At the end of a file libmpv then pauses on the last frame and keeps the file loaded. This is
  // what lets eof-reached turn true and a later seek still work.
  setOption(_mpv, "keep-open", u"yes"_s);
  // Keeps the core alive while no file is loaded, as it is between construction and the first
  // open().
  setOption(_mpv, "idle", u"yes"_s);
  setOption(_mpv, "pause", u"yes"_s);
  setOption(_mpv, "osc", u"no"_s);
  setOption(_mpv, "input-default-bindings", u"no"_s);
  setOption(_mpv, "sub-auto", u"no"_s);
  setOption(_mpv, "sid", u"no"_s);
  setOption(_mpv, "terminal", u"no"_s);
  setOption(_mpv, "hwdec", hardwareDecoding());
  // Low filter quality: the tiles are small, and every shader pass costs four
  // times over where rendering falls back to the CPU.
  setOption(_mpv, "scale", u"bilinear"_s);
  setOption(_mpv, "dscale", u"bilinear"_s);
  setOption(_mpv, "cscale", u"bilinear"_s);
  setOption(_mpv, "dither-depth", u"no"_s);
  setOption(_mpv, "correct-downscaling", u"no"_s);
  setOption(_mpv, "linear-downscaling", u"no"_s);
  setOption(_mpv, "sigmoid-upscaling", u"no"_s);
  setOption(_mpv, "deband", u"no"_s);
  setOption(_mpv, "demuxer-max-bytes", QString::number(config.demuxerMaxBytes));
  if (!config.protocolWhitelist.isEmpty())
    setOption(_mpv, "demuxer-lavf-o", u"protocol_whitelist=[%1]"_s.arg(config.protocolWhitelist.join(u',')));
  // Options are set before this point because some of them cannot be changed once the core runs. A
  // constructor that throws gets no destructor call, so the handle is destroyed here.
  if (mpv_initialize(_mpv) < 0) {
    mpv_terminate_destroy(_mpv);
    _mpv = nullptr;
    throw PlayerError("libmpv could not initialise a player");
  }
  mpv_request_log_messages(_mpv, config.logLevel.toUtf8().constData());
  // Each observed property also reports its initial value, so the fields fill without being read
  // separately.
  mpv_observe_property(_mpv, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(_mpv, kDuration, "duration", MPV_FORMAT_DOUBLE);
  mpv_observe_property(_mpv, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
  mpv_observe_property(_mpv, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
  mpv_observe_property(_mpv, kWidth, "width", MPV_FORMAT_INT64);
  mpv_observe_property(_mpv, kHeight, "height", MPV_FORMAT_INT64);
  mpv_observe_property(_mpv, kPause, "pause", MPV_FORMAT_FLAG);
  // libmpv calls this from its own threads: only post a call to ours.
  mpv_set_wakeup_callback(
      _mpv,
      [](void* self) {
        // Several wakeups may be queued for the same events. That does no harm: the first
        // _drainEvents() empties the queue and the others find nothing.
        QMetaObject::invokeMethod(static_cast<MpvPlayer*>(self), "_drainEvents", Qt::QueuedConnection);
      },
      this);
}

MpvPlayer::~MpvPlayer() {
  dispose();
}

void MpvPlayer::attachView(MpvVideoView* view) {
  _view = view;
}

// Safe to repeat, since a second call finds _mpv null. The member is cleared before anything is
// emitted, so slots already see a disposed player. The callback is removed before the core is
// destroyed, so no further wakeup is posted for it. The _loaded and _restarted signals release a
// waiting open() or seek(), which then throws instead of running into its time limit.
void MpvPlayer::dispose() {
  if (!_mpv) return;
  // The renderer must be gone before its player.
  if (_view) _view->releaseRenderer();
  mpv_handle* mpv = _mpv;
  _mpv = nullptr;
  mpv_set_wakeup_callback(mpv, nullptr, nullptr);
  mpv_terminate_destroy(mpv);
  Q_EMIT changed();
  Q_EMIT _loaded(false, u"disposed"_s);
  Q_EMIT _restarted();
  Q_EMIT disposed();
}

void MpvPlayer::setProperty(const QString& name, const QString& value) {
  if (!_mpv) throw PlayerError("player disposed");
  const int status = mpv_set_property_string(_mpv, name.toUtf8().constData(), value.toUtf8().constData());
  if (status < 0) throw PlayerError("cannot set " + name.toStdString() + ": " + mpv_error_string(status));
}

// Empty when the player is disposed or libmpv has no value for the name. The string belongs to
// libmpv, so it is copied before mpv_free().
std::optional<QString> MpvPlayer::property(const QString& name) const {
  if (!_mpv) return std::nullopt;
  char* value = mpv_get_property_string(_mpv, name.toUtf8().constData());
  if (!value) return std::nullopt;
  QString result = QString::fromUtf8(value);
  mpv_free(value);
  return result;
}

void MpvPlayer::setVolume(double volume) {
  if (!_mpv) return;
  mpv_set_property(_mpv, "volume", MPV_FORMAT_DOUBLE, &volume);
}

void MpvPlayer::setRate(double rate) {
  if (!_mpv) return;
  mpv_set_property(_mpv, "speed", MPV_FORMAT_DOUBLE, &rate);
}

// Zero means unknown: no player, no file, or a container that states no usable rate.
double MpvPlayer::framesPerSecond() const {
  if (!_mpv) return 0;
  double fps = 0;
  if (mpv_get_property(_mpv, "container-fps", MPV_FORMAT_DOUBLE, &fps) < 0) return 0;
  return fps > 0 ? fps : 0;
}

// The arguments are taken by value because a coroutine outlives its caller's expressions:
// references could dangle once it suspends. Returns when the file is loaded, still paused, and
// throws on failure, disposal or timeout.
QCoro::Task<> MpvPlayer::open(QString url, QMap<QString, QString> headers) {
  if (!_mpv) throw PlayerError("player disposed");
  // Headers as a list node, never one joined string: a value may hold a comma.
  std::vector<QByteArray> lines;
  for (auto it = headers.cbegin(); it != headers.cend(); ++it)
    lines.push_back((it.key() + u": "_s + it.value()).toUtf8());
  // The nodes only point into lines, which must stay unchanged until mpv_set_property() has copied
  // them.
  std::vector<mpv_node> items(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    items[i].format = MPV_FORMAT_STRING;
    items[i].u.string = lines[i].data();
  }
  mpv_node_list list{static_cast<int>(items.size()), items.data(), nullptr};
  mpv_node node;
  node.format = MPV_FORMAT_NODE_ARRAY;
  node.u.list = &list;
  mpv_set_property(_mpv, "http-header-fields", MPV_FORMAT_NODE, &node);
  for (QByteArray& line : lines) line.fill('\0');  // the authorization value

  _completed = false;
  const QByteArray address = url.toUtf8();
  const char* command[] = {"loadfile", address.constData(), "replace", nullptr};
  // Pausing first keeps the new file from starting by itself if the previous one was playing.
  pause();
  if (mpv_command(_mpv, command) < 0) throw PlayerError("cannot open the stream");
  // libmpv gives up on a silent stream after its network timeout; this limit
  // only guards against a load that never reports at all.
  bool ok = false;
  QString reason;
  // loadfile only queues the load, so its success says nothing about the stream. The outcome comes
  // through _drainEvents() on this thread, which cannot run between the command and the co_await,
  // so it is not missed.
  SignalWait loaded(this, &MpvPlayer::_loaded, kOpenLimit, [&ok, &reason](bool done, const QString& why) {
    ok = done;
    reason = why;
  });
  if (!co_await std::move(loaded)) throw PlayerError("the stream did not load in time");
  if (!ok) throw PlayerError("cannot open the stream: " + reason.toStdString());
}

void MpvPlayer::play() {
  if (!_mpv) return;
  int flag = 0;
  mpv_set_property(_mpv, "pause", MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::pause() {
  if (!_mpv) return;
  int flag = 1;
  mpv_set_property(_mpv, "pause", MPV_FORMAT_FLAG, &flag);
}

QCoro::Task<> MpvPlayer::seek(double seconds) {
  if (!_mpv) throw PlayerError("player disposed");
  // Always written with a dot and three decimals, whatever the locale: 12.3456 becomes "12.346".
  const QByteArray target = QByteArray::number(seconds, 'f', 3);
  const char* command[] = {"seek", target.constData(), "absolute+exact", nullptr};
  // Sent asynchronously so that the thread is not blocked while libmpv decodes up to the exact
  // position. The end of the seek shows as a playback restart event.
  if (mpv_command_async(_mpv, 0, command) < 0) throw PlayerError("cannot seek");
  // A seek that libmpv never confirms (past the end of a short file, say)
  // must not hold its caller for ever.
  SignalWait restarted(this, &MpvPlayer::_restarted, kSeekLimit);
  const bool done = co_await std::move(restarted);
  // dispose() emits _restarted too, so a finished wait alone does not prove that the seek took
  // place.
  if (!_mpv) throw PlayerError("player disposed");
  if (!done) throw PlayerError("the seek did not finish in time");
}

void MpvPlayer::_drainEvents() {
  // Checked on every round because a slot run by _handle() may call dispose(). The zero timeout
  // below makes mpv_wait_event() return at once when the queue is empty.
  while (_mpv) {
    mpv_event* event = mpv_wait_event(_mpv, 0);
    if (!event || event->event_id == MPV_EVENT_NONE) break;
    _handle(*event);
  }
}

void MpvPlayer::_handle(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* prop = static_cast<const mpv_event_property*>(event.data);
      // A property without a value, such as the duration with no file loaded, arrives with format
      // NONE. Position, duration and size then keep their last value, while buffering and
      // completed fall back to false.
      const bool has = prop->format != MPV_FORMAT_NONE && prop->data;
      switch (event.reply_userdata) {
        case kTimePos:
          if (has) {
            _position = *static_cast<double*>(prop->data);
            Q_EMIT positionChanged(_position);
          }
          break;
        case kDuration:
          if (has) {
            _duration = *static_cast<double*>(prop->data);
            Q_EMIT durationChanged(_duration);
          }
          break;
        case kPausedForCache: {
          const bool value = has && *static_cast<int*>(prop->data) != 0;
          if (value != _buffering) {
            _buffering = value;
            Q_EMIT bufferingChanged(value);
          }
          break;
        }
        case kEofReached: {
          const bool value = has && *static_cast<int*>(prop->data) != 0;
          if (value != _completed) {
            _completed = value;
            Q_EMIT completedChanged(value);
          }
          break;
        }
        case kWidth:
          if (has) {
            _width = static_cast<int>(*static_cast<int64_t*>(prop->data));
            Q_EMIT videoWidthChanged(*_width);
          }
          break;
        case kHeight:
          if (has) _height = static_cast<int>(*static_cast<int64_t*>(prop->data));
          break;
        case kPause:
          if (has) _paused = *static_cast<int*>(prop->data) != 0;
          break;
        default:
          break;
      }
      Q_EMIT changed();
      break;
    }
    case MPV_EVENT_FILE_LOADED:
      Q_EMIT _loaded(true, QString());
      break;
    case MPV_EVENT_END_FILE: {
      const auto* end = static_cast<const mpv_event_end_file*>(event.data);
      // Only errors count. Replacing a file also ends the old one, with another reason, and that
      // must not fail the open() waiting for the new file.
      if (end->reason == MPV_END_FILE_REASON_ERROR)
        Q_EMIT _loaded(false, QString::fromUtf8(mpv_error_string(end->error)));
      break;
    }
    case MPV_EVENT_PLAYBACK_RESTART:
      Q_EMIT _restarted();
      break;
    case MPV_EVENT_LOG_MESSAGE: {
      const auto* message = static_cast<const mpv_event_log_message*>(event.data);
      const QString prefix = QString::fromUtf8(message->prefix);
      const QString text = QString::fromUtf8(message->text).trimmed();
      // Lower numbers are more severe, so this keeps fatal and error lines even if config.logLevel
      // asks libmpv for more.
      if (message->log_level > MPV_LOG_LEVEL_ERROR) break;
      // The terminal of libmpv is off: its errors reach the program's log here,
      // without stream addresses.
      static const QRegularExpression address(u"https?://[^\\s]+"_s);
      qDebug().noquote() << u"libmpv %1: %2"_s.arg(prefix,
                                                   QString(text).replace(address, u"[local stream]"_s));
      if (isPlayerErrorLine(prefix, text)) Q_EMIT errorText(text);
      break;
    }
    default:
      break;
  }
}

}  // namespace vantrell::gui
