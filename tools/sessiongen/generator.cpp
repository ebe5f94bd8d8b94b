#include "generator.h"

#include "device_key.h"
#include "encrypted_writer.h"
#include "ffmpeg_video.h"
#include "folder_writer.h"
#include "gen_error.h"
#include "imu_csv.h"
#include "metadata.h"
#include "session_plan.h"
#include "small_files.h"
#include "wav_audio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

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

// Where the device private key goes: --key-out, else next to the session folder
// unless an existing key was given.
QString keyFilePath(const Options& options, const QDir& outDir, const SessionFacts& facts) {
  if (options.mode != FolderMode::Encrypted) return {};
  if (!options.keyOut.isEmpty()) return QFileInfo(options.keyOut).absoluteFilePath();
  if (!options.privateKeyIn.isEmpty()) return {};
  return outDir.absoluteFilePath(facts.folderName + u".device-key.pem"_s);
}

void writeKeyFile(const QString& path, const DeviceKeyPair& device) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
    throw GenError(u"cannot create %1: %2"_s.arg(path, file.errorString()));
  // A private key: readable by its owner only.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QByteArray pem = device.privateKeyPem();
  if (file.write(pem) != pem.size() || !file.flush())
    throw GenError(u"cannot write %1: %2"_s.arg(path, file.errorString()));
}

}  // namespace

GeneratedSession generateSession(const Options& options) {
  const SessionFacts facts = sessionFacts(options);
  // Planning first: it can still refuse the options before anything is created.
  const std::vector<PlannedFile> plan = planSession(options, facts);
  checkWavFits(options);

  std::optional<DeviceKeyPair> device;
  if (options.mode == FolderMode::Encrypted)
    device = options.privateKeyIn.isEmpty() ? DeviceKeyPair::generate()
                                            : DeviceKeyPair::load(options.privateKeyIn);

  const QDir outDir(options.outDir);
  if (!QDir().mkpath(outDir.absolutePath()))
    throw GenError(u"cannot create the output folder %1"_s.arg(outDir.absolutePath()));
  const QString folder = QDir::cleanPath(outDir.absoluteFilePath(facts.folderName));
  if (QFileInfo::exists(folder) || QFileInfo(folder).isSymLink())
    throw GenError(u"%1 already exists; choose another --folder-name, --seed or output folder"_s.arg(folder));
  const QString keyFile = keyFilePath(options, outDir, facts);
  if (!keyFile.isEmpty() && (QFileInfo::exists(keyFile) || QFileInfo(keyFile).isSymLink()))
    throw GenError(u"%1 already exists; choose another --key-out"_s.arg(keyFile));
  if (!outDir.mkdir(facts.folderName)) throw GenError(u"cannot create %1"_s.arg(folder));

  try {
    if (device) {
      EncryptedFolderWriter writer(folder, *device);
      writeSession(options, facts, plan, writer);
      if (!keyFile.isEmpty()) writeKeyFile(keyFile, *device);
    } else {
      PlainFolderWriter writer(folder);
      writeSession(options, facts, plan, writer);
    }
  } catch (...) {
    // The folder and the key file are ours (neither existed before): leave
    // nothing half-written.
    QDir(folder).removeRecursively();
    if (!keyFile.isEmpty()) QFile::remove(keyFile);
    throw;
  }
  return GeneratedSession{folder, keyFile};
}

}  // namespace vantrell::sessiongen
