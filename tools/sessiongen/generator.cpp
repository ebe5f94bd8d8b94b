#include "generator.h"

#include "ffmpeg_video.h"
#include "folder_writer.h"
#include "gen_error.h"
#include "imu_csv.h"
#include "metadata.h"
#include "session_plan.h"
#include "small_files.h"
#include "wav_audio.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace vantrell::sessiongen {

namespace {

void writeContent(const PlannedFile& file, const Options& options, const SessionFacts& facts,
                  const std::vector<PlannedFile>& plan, FileSink& sink) {
  switch (file.kind) {
    case FileKind::Video:
      writePlaceholderVideo(file, options, sink);
      break;
    case FileKind::PtsTable:
      writePtsTable(file, options, facts, sink);
      break;
    case FileKind::Imu:
      writeImuCsv(file, options, facts, sink);
      break;
    case FileKind::Audio:
      writeWavAudio(file, options, sink);
      break;
    case FileKind::Meta:
      writeMetaJson(options, facts, plan, sink);
      break;
    case FileKind::OverviewText:
      writeOverviewText(options, facts, sink);
      break;
    case FileKind::OverviewJson:
      writeOverviewJson(options, facts, sink);
      break;
    case FileKind::CalibrationJson:
      writeCalibrationJson(file, options, facts, sink);
      break;
    case FileKind::CameraCalibrationYaml:
      writeCameraCalibrationYaml(file, options, facts, sink);
      break;
    case FileKind::ImuCalibrationYaml:
      writeImuCalibrationYaml(options, facts, sink);
      break;
    case FileKind::HiddenDsStore:
      writeDsStore(sink);
      break;
    case FileKind::HiddenAppleDouble:
      writeAppleDouble(sink);
      break;
    case FileKind::LidarFrame:
      writeLidarFrame(file, options, sink);
      break;
  }
}

void writeSession(const Options& options, const SessionFacts& facts, const std::vector<PlannedFile>& plan,
                  FolderWriter& writer) {
  const bool realVideo = options.video == VideoMode::Real;
  std::vector<VideoJob> videoJobs;
  for (const PlannedFile& file : plan) {
    if (realVideo && file.kind == FileKind::Video) {
      videoJobs.push_back(
          {writer.stagingPath(file.name), facts.partSeconds, facts.fps, file.cameraIndex, file.part});
      continue;
    }
    std::unique_ptr<FileSink> sink = writer.create(file.name);
    writeContent(file, options, facts, plan, *sink);
    sink->finish();
  }
  encodeVideos(videoJobs);
  for (const PlannedFile& file : plan)
    if (realVideo && file.kind == FileKind::Video) writer.adoptStaged(file.name);
  writer.finish();
}

}  // namespace

QString generateSession(const Options& options) {
  const SessionFacts facts = sessionFacts(options);
  // Planning first: it can still refuse the options before anything is created.
  const std::vector<PlannedFile> plan = planSession(options, facts);
  checkWavFits(options);

  const QDir outDir(options.outDir);
  if (!QDir().mkpath(outDir.absolutePath()))
    throw GenError(u"cannot create the output folder %1"_s.arg(outDir.absolutePath()));
  const QString folder = QDir::cleanPath(outDir.absoluteFilePath(facts.folderName));
  if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink())
    throw GenError(u"%1 already exists; choose another --folder-name, --seed or output folder"_s.arg(folder));
  if (!outDir.mkdir(facts.folderName)) throw GenError(u"cannot create %1"_s.arg(folder));

  try {
    PlainFolderWriter writer(folder);
    writeSession(options, facts, plan, writer);
  } catch (...) {
    // The folder is ours (it did not exist before): leave nothing half-written.
    QDir(folder).removeRecursively();
    throw;
  }
  return folder;
}

}  // namespace vantrell::sessiongen
