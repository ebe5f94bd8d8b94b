#include "ffmpeg_video.h"

#include "gen_error.h"
#include "text_format.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <deque>
#include <memory>

using namespace Qt::StringLiterals;

namespace vantrell::sessiongen {

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kTimeoutMs = 120'000;

QStringList ffmpegArguments(const VideoJob& job) {
  const QString seconds = QString::fromLatin1(fixedText(job.seconds, 3));
  const QString source =
      u"testsrc=size=%1x%2:rate=%3:duration=%4"_s.arg(kWidth).arg(kHeight).arg(job.fps).arg(seconds);
  const QString filters =
      u"hue=h=%1,drawbox=x=%2:y=0:w=16:h=16:color=white:t=fill"_s.arg(job.cameraIndex * 90)
          .arg(((job.part - 1) * 16) % kWidth);
  // bitexact and a single thread keep the bytes identical from run to run.
  return {u"-hide_banner"_s,
          u"-loglevel"_s,
          u"error"_s,
          u"-nostdin"_s,
          u"-n"_s,
          u"-f"_s,
          u"lavfi"_s,
          u"-i"_s,
          source,
          u"-vf"_s,
          filters,
          u"-c:v"_s,
          u"libx264"_s,
          u"-preset"_s,
          u"ultrafast"_s,
          u"-pix_fmt"_s,
          u"yuv420p"_s,
          u"-g"_s,
          QString::number(job.fps),
          u"-threads"_s,
          u"1"_s,
          u"-fflags"_s,
          u"+bitexact"_s,
          u"-flags:v"_s,
          u"+bitexact"_s,
          u"-map_metadata"_s,
          u"-1"_s,
          u"-movflags"_s,
          u"+faststart"_s,
          u"-f"_s,
          u"mp4"_s,
          job.outputPath};
}

struct Running {
  std::unique_ptr<QProcess> process;
  const VideoJob* job;
};

void finishOne(Running& running) {
  QProcess& process = *running.process;
  if (!process.waitForFinished(kTimeoutMs)) {
    process.kill();
    process.waitForFinished(5000);
    throw GenError(
        u"ffmpeg did not finish %1 within %2 s"_s.arg(running.job->outputPath).arg(kTimeoutMs / 1000));
  }
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    const QString detail = QString::fromUtf8(process.readAllStandardError()).trimmed();
    throw GenError(u"ffmpeg failed for %1 (exit code %2): %3"_s.arg(running.job->outputPath)
                       .arg(process.exitCode())
                       .arg(detail));
  }
}

}  // namespace

void encodeVideos(const std::vector<VideoJob>& jobs) {
  if (jobs.empty()) return;
  const QString ffmpeg = QStandardPaths::findExecutable(u"ffmpeg"_s);
  if (ffmpeg.isEmpty()) throw GenError(u"--video real needs ffmpeg on the PATH"_s);

  const std::size_t parallel = std::size_t(std::max(1, QThread::idealThreadCount()));
  std::deque<Running> running;
  // Stop and reap every child on the way out, also when one run failed.
  struct Reaper {
    std::deque<Running>& list;
    ~Reaper() {
      for (Running& entry : list) {
        if (entry.process->state() == QProcess::NotRunning) continue;
        entry.process->kill();
        entry.process->waitForFinished(5000);
      }
    }
  } reaper{running};

  for (const VideoJob& job : jobs) {
    if (running.size() >= parallel) {
      finishOne(running.front());
      running.pop_front();
    }
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->start(ffmpeg, ffmpegArguments(job));
    if (!process->waitForStarted(10'000))
      throw GenError(u"cannot start ffmpeg: %1"_s.arg(process->errorString()));
    running.push_back({std::move(process), &job});
  }
  while (!running.empty()) {
    finishOne(running.front());
    running.pop_front();
  }
}

}  // namespace vantrell::sessiongen
