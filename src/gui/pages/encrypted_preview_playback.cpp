// The playing half of the player page: opening segments, keeping followers in
// step, transport, failures, the decoder watchdog and the teardown.
#include "pages/encrypted_preview_page.h"

#include "player/mpv_player.h"
#include "player/mpv_video_view.h"
#include "preview/encrypted_preview.h"
#include "preview/plain_preview.h"
#include "util/signal_wait.h"

#include <qcoro/qcorotimer.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDebug>
#include <QTimer>

#include <cmath>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;

namespace vantrell::gui {

namespace {

// One budget for a whole open, shared by its views rather than granted to each. When it runs out,
// the open goes on without waiting for the remaining renderers.
constexpr std::chrono::milliseconds kViewReadyLimit{5'000};

// An open that cannot go on; the page shows its own segment text for all of them.
class OpenFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Labels count down from the keys: key 0 reads "Channel 3" and key 2 reads "Channel 1". The view
// object names use the same 3 - key. The translation context is spelled out because a free
// function has no tr() of its own.
QString cameraPrefix(int key) {
  return QCoreApplication::translate("vantrell::gui::EncryptedPreviewPage", "Channel %1").arg(3 - key);
}

}  // namespace

// Each accepted open and the teardown raise _generation, so work that captured an older number
// finds itself outdated here. It reads members, so code resuming from an await must check that the
// page still exists before calling it.
bool EncryptedPreviewPage::_stale(int generation) const {
  return _closing || _generation != generation;
}

void EncryptedPreviewPage::_openPart(int index, bool autoplay) {
  _startDetached(_openPartTask(index, autoplay));
}

QCoro::Task<> EncryptedPreviewPage::_openPartTask(int index, bool autoplay) {
  // The open goes on in this frame between its awaits (it is no callback after
  // a task), so it checks the page itself each time it resumes.
  QPointer<EncryptedPreviewPage> self(this);
  // A refused request returns before the generation changes, so the segment now on the page
  // carries on undisturbed.
  if (_closing || !_session || index < 0 || index >= _session->segments().size()) co_return;
  // From here an earlier open still waiting, and callbacks tied to its players, count as stale.
  // The number is captured as a constant and compared after the awaits below.
  const int generation = ++_generation;
  const PreviewSegment segment = _session->segments()[index];
  _opening = true;
  _readyChannels = 0;
  _channelCount = int(segment.channels.size());
  _playing = false;
  _error.reset();
  _part = index;
  _position = 0;
  _duration = 0;
  _rebuild();
  // The order matters: once the page is gone, self is null and the short circuit keeps _stale from
  // reading members of a deleted object.
  auto stale = [&] { return !self || _stale(generation); };

  bool failed = false;
  try {
    // The previous segment's players are gone before new ones are created, so two sets never
    // decode side by side. An error from that release lands in the catch below and fails this
    // open.
    auto released = _disposePlayers();
    co_await released;
    if (stale()) co_return;

    MpvPlayer::initializeLibrary();
    const QList<int> keys = segment.channels.keys();
    if (keys.isEmpty()) throw OpenFailure("segment without channels");
    // The first channel leads: its position, duration and completion drive the page, and the other
    // channels are moved to match it.
    _leader = keys.first();
    if (_encrypted)
      _subscriptions << connect(_session, &VideoPreviewSession::failure, this,
                                [this, generation, segment](const PreviewReadFailure& failure) {
                                  _onReadFailure(failure, generation, segment);
                                });

    PlayerConfig config;
    // The players may use only the protocols this kind of preview needs: the encrypted one is read
    // over HTTP, the plain one from local files.
    config.protocolWhitelist = _encrypted ? QStringList{u"http"_s, u"tcp"_s} : QStringList{u"file"_s};
    for (int key : keys) {
      if (stale()) co_return;
      auto* player = new MpvPlayer(config, this);
      _players.insert(key, player);
      auto* view = new MpvVideoView(player);
      view->setObjectName(u"previewVideo%1"_s.arg(3 - key));
      _videoViews.insert(key, view);
      player->setProperty(u"cache-on-disk"_s, u"no"_s);
      // The option is read back before any media is opened. If the player did not take it, the
      // open fails rather than risk cached media being written to disk.
      if (player->property(u"cache-on-disk"_s) != u"no"_s)
        throw OpenFailure("Memory-only playback is unavailable");
      player->setProperty(u"demuxer-max-back-bytes"_s, u"0"_s);
      player->setProperty(u"save-position-on-quit"_s, u"no"_s);
      player->setProperty(u"resume-playback"_s, u"no"_s);
      player->setProperty(u"network-timeout"_s, u"30"_s);
      player->setVolume(0);
      // A rate chosen in an earlier segment carries over, since _changeRate reaches only the
      // players that exist when it is called.
      player->setRate(_rate);
      if (stale()) co_return;
      // Decoder messages start timers that fire seconds later, when the player may already be
      // deleted; the guarded pointer lets those handlers notice.
      QPointer<MpvPlayer> guarded(player);
      _subscriptions << connect(player, &MpvPlayer::errorText, this,
                                [this, key, guarded, generation](const QString& text) {
                                  _onDecoderMessage(key, guarded, text, generation);
                                });
      _subscriptions << connect(player, &MpvPlayer::bufferingChanged, this,
                                [this, key, generation](bool buffering) {
                                  // While any channel is in this set, _onPosition starts no sync
                                  // pass.
                                  if (_stale(generation)) return;
                                  if (buffering)
                                    _bufferingChannels.insert(key);
                                  else
                                    _bufferingChannels.remove(key);
                                  _rebuild();
                                });
    }
    if (stale()) co_return;

    // The views must be on screen with their renderers before the players open.
    _rebuild();
    {
      const QDeadlineTimer deadline(kViewReadyLimit);
      // The loop walks a copy, because other code can run during the wait below and empty
      // _videoViews.
      for (MpvVideoView* view : QList<MpvVideoView*>(_videoViews.values())) {
        QPointer<MpvVideoView> guardedView(view);
        while (guardedView && !guardedView->hasRenderer() && !deadline.hasExpired()) {
          // The loop condition is tested again after each wait, so a timeout and a signal are
          // handled alike. The lower bound of 1 ms covers a deadline that runs out between the
          // check and this line.
          SignalWait ready(view, &MpvVideoView::rendererReady,
                           std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
          co_await std::move(ready);
          if (stale()) co_return;
        }
      }
    }
    if (stale()) co_return;

    // Open every channel at once; none starts playing.
    std::vector<QCoro::Task<>> opens;
    QMap<QString, QString> headers;
    for (const auto& [name, value] : _session->requestHeaders())
      headers.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    for (int key : keys) {
      const QString reference = segment.channels.value(key);
      const QString url = _session->url(reference).toString(QUrl::FullyEncoded);
      // A QCoro task starts running when it is called, so this loop launches all the opens and the
      // awaits after it only collect their results. Awaiting inside this loop would open the
      // channels one after another.
      opens.push_back(_players.value(key)->open(url, headers));
    }
    for (QCoro::Task<>& open : opens) co_await std::move(open);
    if (stale()) co_return;

    // Every channel shows a first frame (its size is known) within the limit.
    std::vector<QCoro::Task<>> frames;
    // The waits also run side by side, each with its own deadline set at nearly the same moment.
    // Four channels therefore share about 45 seconds instead of taking up to 180.
    for (int key : keys) frames.push_back(_awaitFirstFrame(_players.value(key), generation));
    for (QCoro::Task<>& frame : frames) co_await std::move(frame);
    if (stale()) co_return;

    MpvPlayer* leader = _players.value(_leader);
    if (!leader) throw OpenFailure("leader gone");
    // The leader is connected only now, after the first frames, so nothing it reported during
    // loading moves the page.
    _subscriptions << connect(leader, &MpvPlayer::durationChanged, this, [this, generation](double seconds) {
      if (_stale(generation)) return;
      _duration = seconds;
      _partDurations.insert(_part, seconds);
      _rebuild();
    });
    _subscriptions << connect(leader, &MpvPlayer::positionChanged, this, [this, generation](double seconds) {
      if (_stale(generation)) return;
      _onPosition(seconds);
    });
    _subscriptions << connect(leader, &MpvPlayer::completedChanged, this, [this, generation](bool completed) {
      // Off the player's event drain: the handler may dispose that very player.
      QTimer::singleShot(0, this, [this, generation, completed] {
        // Checked again because a new open or the teardown may have come between the signal and
        // this queued call.
        if (_stale(generation)) return;
        _onCompleted(completed);
      });
    });

    // Must be cleared before the autoplay below, since _setPlaying returns at once while an open
    // is in progress.
    _opening = false;
    // The duration may have become known before durationChanged was connected, so it is read
    // directly once. The stored value also feeds the chart time of later segments.
    _duration = leader->duration();
    _partDurations.insert(index, _duration);
    _rebuild();

    if (autoplay) {
      auto start = _setPlaying(true);
      co_await std::move(start);
      if (stale()) co_return;
    }
    if (index + 1 < _session->segments().size()) {
      // The next segment is prepared without holding up this one. The coroutine receives the
      // session as a guarded argument and uses nothing of the page, so it does not depend on the
      // page staying alive.
      _startDetached([](QPointer<VideoPreviewSession> session, int next) -> QCoro::Task<> {
        if (!session) co_return;
        try {
          auto prepare = session->prepare(next);
          co_await std::move(prepare);
        } catch (...) {
          // A segment that was not warmed up still plays.
        }
      }(_session, index + 1));
    }
  } catch (const std::exception& error) {
    qDebug() << "Preview segment failed to open:" << error.what();
    // Only a flag is set here, because C++ does not allow co_await inside a catch handler; the
    // recovery continues below.
    failed = true;
  }
  // If a newer open or the teardown has taken over, it owns the page state, and this failure must
  // not write an error over it.
  if (!failed || !self || _stale(generation)) co_return;
  // A read failure behind the broken open names the channel and the cause:
  // let its report arrive, and keep it rather than the general text.
  auto settle = QCoro::sleepFor(std::chrono::milliseconds(100));
  co_await std::move(settle);
  if (!self || _stale(generation)) co_return;
  _opening = false;
  // A message set by _onReadFailure during the pause is more precise and stays.
  if (!_error) _error = tr("Unable to play this segment. Check source files.");
  _rebuild();
  auto released = _disposePlayers();
  try {
    co_await released;
  } catch (...) {
  }
  if (self) _rebuild();
}

QCoro::Task<> EncryptedPreviewPage::_awaitFirstFrame(MpvPlayer* player, int generation) {
  // Awaited by the open, which must see it finish even when the page is gone.
  QPointer<EncryptedPreviewPage> self(this);
  QPointer<MpvPlayer> guarded(player);
  const QDeadlineTimer deadline(kFirstFrameLimit);
  // An unknown width counts as 0, so the wait lasts until the decoder reports a real picture size.
  while (!(guarded && guarded->videoWidth().value_or(0) > 0)) {
    // A vanished player or an outdated open ends the wait quietly; the caller makes its own stale
    // check afterwards. Only a missed deadline throws.
    if (!guarded || guarded->isDisposed() || !self || _stale(generation)) co_return;
    if (deadline.hasExpired()) throw OpenFailure("no first frame in time");
    // The changed signal does not say what changed, so each wake-up goes back to the width test.
    SignalWait change(player, &MpvPlayer::changed,
                      std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime())));
    co_await std::move(change);
  }
  if (!self || _stale(generation)) co_return;
  ++_readyChannels;
  _rebuild();
}

void EncryptedPreviewPage::_onPosition(double seconds) {
  // Reports that arrive during a seek may still carry the old position; _seek sets the final one
  // itself.
  if (_closing || _seeking) return;
  _position = seconds;
  // The clock, slider and chart marker follow at most every 100 ms: each repaint
  // recomposes the whole window over the videos.
  if (!_positionTick->isActive()) _positionTick->start();
  // A pass starts only in steady playback: nothing buffering, no other pass running, and more than
  // a second since the last one began. The timer is invalid until the first pass, which may
  // therefore start at once.
  if (_playing && !_opening && _bufferingChannels.isEmpty() && !_syncing &&
      (!_lastSync.isValid() || _lastSync.elapsed() > kSyncInterval.count()))
    _startDetached(_syncFollowers(seconds));
}

QCoro::Task<> EncryptedPreviewPage::_syncFollowers(double leaderPosition) {
  if (_syncing || _closing) co_return;
  // The pass reads the page between one follower's seek and the next.
  QPointer<EncryptedPreviewPage> self(this);
  _syncing = true;
  _lastSync.start();
  try {
    // Each seek below is awaited, and _players can be replaced in the meantime, so the loop runs
    // over a copy.
    const QMap<int, MpvPlayer*> snapshot = _players;
    for (auto it = snapshot.cbegin(); it != snapshot.cend(); ++it) {
      // A user seek that began meanwhile places every player itself.
      if (!self || _closing || _seeking) break;
      if (it.key() == _leader) continue;
      MpvPlayer* follower = it.value();
      if (follower->isDisposed() || follower->buffering()) continue;
      // With the leader at 10.0 s, a follower at 10.4 s is 400 ms off and is moved to 10.0 s; one
      // at 9.7 s is 300 ms off and is left alone. Small drift is tolerated because a seek
      // interrupts the picture.
      const qint64 drift = qint64((follower->position() - leaderPosition) * 1000);  // truncated toward zero
      if (std::llabs(drift) > kMaxDriftMs) {
        auto seek = follower->seek(leaderPosition);
        co_await std::move(seek);
      }
    }
  } catch (...) {
    // A pass that fails is simply over; the next one tries again.
  }
  // Reached after a normal end, an early break and an exception alike. If the flag stayed set, no
  // later pass could start.
  if (self) _syncing = false;
}

void EncryptedPreviewPage::_onCompleted(bool completed) {
  if (!completed || _closing || _opening) return;
  // With three segments, the end of part 0 or 1 opens the next one playing, while part 2 fails the
  // test (3 < 3) and stops below.
  if (_continuous && _session && _part + 1 < _session->segments().size()) {
    _openPart(_part + 1, true);
    return;
  }
  // The last frame starts a frame before the end: at the end the clock shows
  // the whole length.
  if (!_seeking && _duration > 0) _position = _duration;
  _startDetached(_setPlaying(false));
}

bool EncryptedPreviewPage::_atEnd() const {
  MpvPlayer* leader = _players.value(_leader);
  if (leader && !leader->isDisposed() && leader->completed()) return true;
  // The position test also holds after _onCompleted has set the clock to the full length. The
  // margin absorbs rounding: for a 60 s segment, 59.9995 counts as the end and 59.99 does not. An
  // unknown duration of 0 never does.
  return _duration > 0 && _position >= _duration - 0.001;
}

QCoro::Task<> EncryptedPreviewPage::_setPlaying(bool value) {
  if (_closing || _opening || _error) co_return;
  // Play at the end starts the segment again from its start, as media players
  // do; libmpv would otherwise stay on the last frame.
  const bool restart = value && !_seeking && _atEnd();
  // Set before the restart, because _seek reads _playing to decide whether to resume once it has
  // reached the start.
  _playing = value;
  _rebuild();
  if (restart) {
    auto seek = _seek(0);
    co_await std::move(seek);
    co_return;
  }
  auto apply = _applyPlayback();
  co_await std::move(apply);
}

// Brings the players in line with _playing, and pauses them when there is an error. It does
// nothing during an open or a seek; _seek calls it again afterwards if playback was running.
QCoro::Task<> EncryptedPreviewPage::_applyPlayback() {
  if (_closing || _opening || _seeking) co_return;
  try {
    const bool play = _playing && !_error;
    for (MpvPlayer* player : std::as_const(_players)) {
      if (player->isDisposed()) throw PlayerError("player disposed");
      if (play)
        player->play();
      else
        player->pause();
    }
  } catch (...) {
    // This cannot loop: _fail sets _error and calls _applyPlayback once more, and a second
    // exception then finds _error set and ends in _fail's first check.
    if (!_closing && !_opening) _fail(tr("Playback failed. Reopen the preview."));
  }
  co_return;
}

QCoro::Task<> EncryptedPreviewPage::_seek(double seconds) {
  if (_opening || _closing || _seeking) co_return;
  // Awaited by play and frame steps: it must finish for them even when the page is gone.
  QPointer<EncryptedPreviewPage> self(this);
  // While this is set, position reports are ignored, sync passes stop, _applyPlayback does nothing
  // and further seeks are refused.
  _seeking = true;
  const bool wasPlaying = _playing;
  try {
    const QMap<int, MpvPlayer*> players = _players;
    // All channels are paused first, so none runs ahead while another is still seeking.
    for (MpvPlayer* player : players) {
      if (player->isDisposed()) throw PlayerError("player disposed");
      player->pause();
    }
    std::vector<QCoro::Task<>> seeks;
    for (MpvPlayer* player : players) seeks.push_back(player->seek(seconds));
    for (QCoro::Task<>& seek : seeks) co_await std::move(seek);
    if (!self) co_return;
    if (!_closing) {
      // Written here because _onPosition dropped the reports that came in during the seek.
      _position = seconds;
      _rebuild();
    }
    // The players are resumed directly, since _applyPlayback refuses to act until _seeking is
    // cleared.
    if (wasPlaying && !_closing)
      for (MpvPlayer* player : players)
        if (!player->isDisposed()) player->play();
  } catch (...) {
    if (self) _fail(tr("Seek failed. Reopen the preview."));
  }
  if (!self) co_return;
  _seeking = false;
  if (wasPlaying && !_closing) {
    // Applies the current _playing once more. If the user paused or a failure was shown during the
    // seek, this call pauses the players just resumed above.
    auto apply = _applyPlayback();
    co_await std::move(apply);
  }
}

QCoro::Task<> EncryptedPreviewPage::_changeRate(double rate) {
  // Written as a negation so that NaN is refused together with zero and negative rates.
  if (!(rate > 0)) co_return;
  _rate = rate;
  _rebuild();
  try {
    for (MpvPlayer* player : std::as_const(_players)) {
      if (player->isDisposed()) throw PlayerError("player disposed");
      player->setRate(rate);
    }
  } catch (...) {
    _fail(tr("Rate change failed"));
  }
  co_return;
}

void EncryptedPreviewPage::_fail(const QString& message) {
  // The first error stays on the page until the next open clears it; later ones are usually
  // consequences of it and are dropped.
  if (_closing || _error) return;
  _error = message;
  _playing = false;
  _rebuild();
  _startDetached(_applyPlayback());
}

void EncryptedPreviewPage::_onReadFailure(const PreviewReadFailure& failure, int generation,
                                          const PreviewSegment& segment) {
  if (_stale(generation)) return;
  std::optional<int> channel;
  // The failure carries only the id of what was being read. It is matched against this segment's
  // channel references, and an id that belongs to none of them is not shown as a video error.
  for (auto it = segment.channels.cbegin(); it != segment.channels.cend(); ++it)
    if (it.value() == failure.id) {
      channel = it.key();
      break;
    }
  if (!channel) return;
  QString reason;
  if (failure.reason == u"authentication_failed"_s)
    reason = tr("Encrypted block authentication failed. Check data integrity and the task key.");
  else if (failure.reason == u"source_changed"_s)
    reason = tr("Source changed or was truncated during preview.");
  else
    reason = tr("Cannot read source. Choose the folder again to grant access.");
  _fail(tr("%1: %2").arg(cameraPrefix(*channel), reason));
}

// A decoder message alone is not treated as a failure. The position is noted and checked again
// after kDecoderWatch; further messages from the channel are ignored while its timer is pending.
void EncryptedPreviewPage::_onDecoderMessage(int key, QPointer<MpvPlayer> player, const QString& text,
                                             int generation) {
  if (_stale(generation) || _decoderTimers.contains(key) || !player) return;
  const double positionAtError = player->position();
  const QString detail = cleanDecoderText(text, _authorization);
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  _decoderTimers.insert(key, timer);
  connect(timer, &QTimer::timeout, this, [this, key, player, detail, generation, positionAtError, timer] {
    // _disposePlayers clears the map, and a later segment may have stored its own timer under the
    // same key; only this timer's entry may be removed.
    if (_decoderTimers.value(key) == timer) _decoderTimers.remove(key);
    timer->deleteLater();
    if (_stale(generation) || _error || !player || player->isDisposed()) return;
    // Progress means the decoder recovered. For an error at 12.0 s, a position of 12.5 s clears
    // it, while 12.05 s still counts as stuck.
    if (player->position() > positionAtError + 0.1 || player->completed()) return;
    // A paused picture is expected to stand still, so it proves nothing about the decoder.
    if (!_playing && !_opening) return;
    // Each channel gets one software retry per open, because _disposePlayers empties this set. A
    // second stall is reported as an error.
    if (_softwareDecoding.contains(key)) {
      _failDecoder(key, detail);
      return;
    }
    _softwareDecoding.insert(key);
    _softwareRetry(key, player, detail, generation);
  });
  timer->start(kDecoderWatch);
}

void EncryptedPreviewPage::_softwareRetry(int key, QPointer<MpvPlayer> player, QString detail,
                                          int generation) {
  // Only the seek is awaited here; what follows runs while the page still exists.
  auto restart = [](QPointer<MpvPlayer> player, double position) -> QCoro::Task<bool> {
    try {
      if (!player) throw PlayerError("player gone");
      // Turns off mpv's hardware decoding for this player; the seek that follows restarts it at
      // the page's position, beside the other channels.
      player->setProperty(u"hwdec"_s, u"no"_s);
      auto seek = player->seek(position);
      co_await std::move(seek);
    } catch (...) {
      co_return false;
    }
    co_return true;
  }(player, _position);
  QCoro::connect(std::move(restart), this, [this, key, player, detail, generation](bool restarted) {
    if (restarted) {
      if (_stale(generation) || !player) return;
      try {
        if (_playing) player->play();
        // Baseline for the second, longer watch: the channel must get more than 0.1 s past this
        // point within kSoftwareWatch or be reported as failed.
        const double noted = player->position();
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        _decoderTimers.insert(key, timer);
        connect(timer, &QTimer::timeout, this, [this, key, player, detail, generation, noted, timer] {
          if (_decoderTimers.value(key) == timer) _decoderTimers.remove(key);
          timer->deleteLater();
          if (_stale(generation) || !_playing || _error || !player || player->isDisposed()) return;
          if (player->completed() || player->position() > noted + 0.1) return;
          _failDecoder(key, detail);
        });
        timer->start(kSoftwareWatch);
        return;
      } catch (...) {
      }
    }
    // Reached when the restart failed or when resuming threw; the successful path has already
    // returned.
    if (!_stale(generation)) _failDecoder(key, detail);
  });
}

void EncryptedPreviewPage::_failDecoder(int key, const QString& detail) {
  const QString shown = detail.isEmpty() ? tr("Video decoder failed") : detail.left(240);
  _fail(tr("%1 cannot play: %2").arg(cameraPrefix(key), shown));
}

SharedResult<> EncryptedPreviewPage::_disposePlayers() {
  for (QTimer* timer : std::as_const(_decoderTimers)) timer->deleteLater();
  _decoderTimers.clear();
  _softwareDecoding.clear();
  // The page's maps and connections are emptied before the release, so a following open can fill
  // them with new players without mixing the two sets.
  const QList<QMetaObject::Connection> subscriptions = std::exchange(_subscriptions, {});
  _bufferingChannels.clear();
  const QMap<int, MpvPlayer*> players = std::exchange(_players, {});
  const QMap<int, MpvVideoView*> views = std::exchange(_videoViews, {});
  auto release = [](SharedResult<> previous, QList<QMetaObject::Connection> subscriptions,
                    QMap<int, MpvPlayer*> players, QMap<int, MpvVideoView*> views) -> QCoro::Task<> {
    // Disconnected first, so that signals raised while a player shuts down no longer reach the
    // page.
    for (const QMetaObject::Connection& connection : subscriptions) QObject::disconnect(connection);
    try {
      // Releases run in the order they were requested. An earlier one's error is swallowed here so
      // that it cannot block this one.
      co_await previous;
    } catch (...) {
    }
    std::exception_ptr failure;
    for (MpvPlayer* player : players) {
      try {
        player->dispose();
      } catch (...) {
        // The first error is kept and the loop continues, so one failing player does not leave the
        // others undisposed. It is rethrown once the views are scheduled for deletion too.
        if (!failure) failure = std::current_exception();
      }
      player->deleteLater();
    }
    for (MpvVideoView* view : views) view->deleteLater();
    if (failure) std::rethrow_exception(failure);
  };
  // The old chain is passed in as the predecessor before the member is replaced by the new one.
  _releaseChain = SharedResult<>::start(release(_releaseChain, subscriptions, players, views));
  return _releaseChain;
}

SharedResult<> EncryptedPreviewPage::_close() {
  if (!_closeOperation) _closeOperation = SharedResult<>::start(_closeImpl());
  return *_closeOperation;
}

QCoro::Task<> EncryptedPreviewPage::_closeImpl() {
  // Teardown: players and session are released even when the page is destroyed
  // meanwhile (the quit waits for it); only the page's own state needs the page.
  QPointer<EncryptedPreviewPage> self(this);
  // Set together with the new generation before anything is awaited, so opens, seeks and timers
  // that wake up during the teardown stop at their checks.
  _closing = true;
  ++_generation;
  _playing = false;
  _rebuild();
  QPointer<VideoPreviewSession> session = _session;
  // Closing the session is requested before the players are released and awaited only after them,
  // so a failed player release cannot prevent it.
  SharedResult<> sessionClose = session ? SharedResult<>::start(session->close()) : SharedResult<>::ready();
  std::exception_ptr failure;
  try {
    auto released = _disposePlayers();
    co_await released;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    co_await sessionClose;
  } catch (const std::exception& error) {
    qDebug() << "Preview session close failed:" << error.what();
  }
  // The page is marked closed even when a player failed to release; that error still reaches the
  // awaiting caller through the rethrow below, while a session error is only logged.
  if (self) {
    _closed = true;
    _rebuild();
    Q_EMIT closedChanged();
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace vantrell::gui
