// The player page playing four encrypted channels in step against four separate
// mpv processes playing the same plaintext files, for the same time.
//
//   bench_playback [--seconds N (60)] [--quick (3 seconds)]
//
// Run under an X display (xvfb-run): both sides decode in software and draw
// through OpenGL. Four 640x480 H.264 clips are made with ffmpeg, sealed into the
// ".enc" files of a quad session written by vantrell-sessiongen (same content
// key and IVs, so its batch.key opens them), and played by the page through the
// preview worker's loopback server. ours_s is this process's CPU time while the
// page plays (players, decoders, preview worker and decryptors, GUI); base_s is
// the CPU time of the four mpv processes. drift_ms is the worst distance of a
// follower from the leader seen at 100 ms samples while nobody buffered.
// Without mpv the quick mode plays our side alone.

#include "bench_support.h"
#include "decryption/block_format.h"
#include "decryption/capture_key.h"
#include "pages/encrypted_preview_page.h"
#include "player/mpv_player.h"
#include "player/mpv_video_view.h"
#include "preview/encrypted_preview.h"
#include "theme/theme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::bench;

namespace {

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto toSeconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

// Spins the event loop until `done` or `limitMs` passes; false on time-out.
template <typename Done>
bool spinUntil(Done done, qint64 limitMs) {
  QElapsedTimer clock;
  clock.start();
  QTimer tick;
  tick.start(20);
  while (!done()) {
    if (clock.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// Seals `plainPath` into the block file format at `sealedPath`.
void seal(const QString& plainPath, const QString& sealedPath, const QByteArray& key, const QByteArray& iv) {
  QFile in(plainPath);
  QFile out(sealedPath);
  if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Truncate))
    fail(u"cannot seal "_s + plainPath);
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                      &EVP_CIPHER_CTX_free);
  QByteArray sealed(int(kSealedBlockSize), '\0');
  for (std::uint32_t index = 0;; ++index) {
    const QByteArray block = in.read(kPlainBlockSize);
    if (block.isEmpty()) break;
    const QByteArray nonce = blockNonce(iv, index);
    int length = 0;
    int tail = 0;
    auto* target = reinterpret_cast<unsigned char*>(sealed.data());
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr,
                           reinterpret_cast<const unsigned char*>(key.constData()),
                           reinterpret_cast<const unsigned char*>(nonce.constData())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), target, &length,
                          reinterpret_cast<const unsigned char*>(block.constData()),
                          int(block.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), target + length, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kBlockTagSize), target + length + tail) != 1)
      fail(u"AES-GCM sealing failed"_s);
    out.write(sealed.constData(), length + tail + kBlockTagSize);
  }
}

QCoro::Task<std::shared_ptr<EncryptedPreviewSession>> openSession(QString folder, QByteArray key) {
  auto open = EncryptedPreviewSession::_open(folder, key);
  co_return std::shared_ptr<EncryptedPreviewSession>(co_await std::move(open));
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  setProgramName("bench_playback");
  gui::Theme::apply(app, true);
  const QStringList args = app.arguments();
  const bool quick = quickMode(args);
  const int playSeconds = intOption(args, u"--seconds"_s, quick ? 3 : 60);
  const bool withBase = baselineAvailable(u"mpv"_s, quick);
  const QString mpv = QStandardPaths::findExecutable(u"mpv"_s);
  // Clips outlast the played time: the page starts a little into them. Encoding
  // is most of the quick mode's time, hence the short margin there.
  const int clipSeconds = playSeconds + (quick ? 3 : 10);
  if (QStandardPaths::findExecutable(u"ffmpeg"_s).isEmpty()) fail(u"ffmpeg is needed to make the clips"_s);

  // A quad session with one part per channel; its placeholder videos are
  // replaced by 640x480 clips sealed with the batch's own key and IVs.
  const QTemporaryDir tmp = temporaryFolder();
  const QStringList made =
      runProcess(QStringLiteral(VANTRELL_SESSIONGEN_BIN),
                 {u"encrypted"_s, tmp.filePath(u"enc"_s), u"--kit"_s, u"quad"_s, u"--parts"_s, u"1"_s,
                  u"--duration-s"_s, QString::number(clipSeconds), u"--video"_s, u"placeholder"_s})
          .split(u'\n', Qt::SkipEmptyParts);
  if (made.size() < 2) fail(u"vantrell-sessiongen printed no key path"_s);
  const QString folder = made[0].trimmed();
  QFile pem(made[1].trimmed());
  if (!pem.open(QIODevice::ReadOnly)) fail(u"cannot read the device key"_s);
  const CaptureBatch batch = _readBatch(QDir(folder).filePath(u"batch.key"_s));
  const QByteArray key = _unwrap(batch.wrappedKey, QString::fromUtf8(pem.readAll()));

  QStringList plainFiles;
  const QDir plainDir(tmp.filePath(u"plain"_s));
  QDir().mkpath(plainDir.path());
  for (int channel = 0; channel < 4; ++channel) {
    const QString plain = plainDir.filePath(u"ch%1_video_part1.mp4"_s.arg(channel));
    runProcess(u"ffmpeg"_s, {u"-v"_s, u"error"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                             u"testsrc2=size=640x480:rate=30:duration=%1"_s.arg(clipSeconds), u"-vf"_s,
                             u"hue=h=%1"_s.arg(channel * 90), u"-c:v"_s, u"libx264"_s, u"-preset"_s,
                             u"veryfast"_s, u"-g"_s, u"60"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-y"_s, plain});
    plainFiles << plain;
    const QString sealedName = u"ch%1_video_part1.enc"_s.arg(channel);
    const QByteArray* iv = batch.ivFor(sealedName);
    if (!iv) iv = batch.ivFor(u"ch%1_video_part1.mp4"_s.arg(channel));
    if (!iv) fail(u"batch.key has no IV for "_s + sealedName);
    seal(plain, QDir(folder).filePath(sealedName), key, *iv);
  }

  // Ours: the player page over a window, as the preview panel shows it.
  auto opened = runToEnd(openSession(folder, key));
  std::shared_ptr<EncryptedPreviewSession> session = opened.result();
  QMainWindow window;
  window.resize(intOption(args, u"--width"_s, 1600), intOption(args, u"--height"_s, 900));
  window.setCentralWidget(new QWidget);
  window.show();
  QPointer<gui::EncryptedPreviewPage> page = gui::showPreviewPage(
      window.centralWidget(), nullptr, session.get(), QFileInfo(folder).fileName(), folder);
  if (!spinUntil([&] { return page && page->playing() && page->position() > 0.5; }, 60'000))
    fail(u"the page did not start playing: "_s + (page ? page->error().value_or(u"no error"_s) : u"gone"_s));
  if (page->channelCount() != 4) fail(u"the page opened fewer than four channels"_s);

  double worstDrift = 0;
  int framesAtStart = 0;
  for (int channel = 0; channel < 4; ++channel)
    if (page->videoView(channel)) framesAtStart += page->videoView(channel)->framesDrawn();
  const double oursStart = cpuSeconds(RUSAGE_SELF);
  QElapsedTimer played;
  played.start();
  QElapsedTimer sample;
  sample.start();
  spinUntil(
      [&] {
        if (!page || page->error()) return true;
        if (sample.elapsed() >= 100) {
          sample.restart();
          gui::MpvPlayer* leader = page->player(page->leader());
          if (leader && page->bufferingChannels().isEmpty() && !page->seeking() && page->playing())
            for (int channel = 0; channel < 4; ++channel) {
              gui::MpvPlayer* follower = page->player(channel);
              if (!follower || follower == leader || follower->buffering()) continue;
              worstDrift = std::max(worstDrift, std::abs(follower->position() - leader->position()) * 1000);
            }
        }
        return played.elapsed() >= qint64(playSeconds) * 1000;
      },
      qint64(playSeconds) * 1000 + 5'000);
  const double ours = cpuSeconds(RUSAGE_SELF) - oursStart;
  if (!page || page->error())
    fail(u"playback failed: "_s + (page ? page->error().value_or(QString()) : u"page gone"_s));
  const double finalPosition = page->position();
  int framesDrawn = -framesAtStart;
  for (int channel = 0; channel < 4; ++channel)
    if (page->videoView(channel)) framesDrawn += page->videoView(channel)->framesDrawn();
  page->_leave();
  spinUntil([&] { return page.isNull(); }, 15'000);
  runToEnd(session->close()).result();

  // Base: four mpv processes, software decoding, each in a window of a tile's size.
  const double baseStart = cpuSeconds(RUSAGE_CHILDREN);
  std::vector<std::unique_ptr<QProcess>> players;
  for (int channel = 0; withBase && channel < 4; ++channel) {
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(mpv, {u"--no-config"_s, u"--really-quiet"_s, u"--no-audio"_s, u"--ao=null"_s,
                         u"--hwdec=no"_s, u"--vo=gpu"_s, u"--gpu-context=x11egl"_s, u"--keep-open=no"_s,
                         u"--geometry=384x288+%1+0"_s.arg(channel * 388), u"--end=%1"_s.arg(playSeconds),
                         plainFiles[channel]});
    players.push_back(std::move(process));
  }
  for (auto& process : players) {
    if (!process->waitForFinished((playSeconds + 60) * 1000)) fail(u"mpv did not finish"_s);
    if (process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0)
      fail(u"mpv failed with exit code %1"_s.arg(process->exitCode()));
  }
  const double base = cpuSeconds(RUSAGE_CHILDREN) - baseStart;

  std::printf(
      "Four 640x480 channels for %d s: page position %.1f s, %.1f frames drawn per second and channel, ours "
      "%.2f CPU s, four mpv %s\n",
      playSeconds, finalPosition, framesDrawn / 4.0 / playSeconds, ours,
      withBase ? qPrintable(u"%1 CPU s"_s.arg(base, 0, 'f', 2)) : "skipped");
  printResult("playback", "mpv-x4", ours, withBase ? std::optional(base) : std::nullopt,
              u"drift_ms=%1"_s.arg(worstDrift, 0, 'f', 0));
  return 0;
}
