/*
 * Decides what a session is called, when it starts and which files it holds, without writing any
 * of them. sessionFacts derives the shared facts from the options and the seed; planSession then
 * turns options and facts into an ordered file list. Both calls need the same Options, because
 * names follow facts.kitName and facts.cameras while the calibration files follow options.kit.
 */
#include "session_plan.h"

#include "gen_error.h"
#include "rng.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vantrell::sessiongen {

namespace {

// 2024-03-15 09:30:00 UTC: the start times of all generated sessions fall in
// the half year after it.
constexpr std::int64_t kBaseEpochSeconds = 1710495000;
constexpr std::int64_t kStartSpreadSeconds = 183 * 86400;

// Camera 0, part 1 gives "ch0_video_part1" for quad and "camera_left_part1" for stereo.
QString videoBaseName(const SessionFacts& facts, int camera, int part) {
  if (facts.kitName == u"quad"_s) return u"%1_video_part%2"_s.arg(facts.cameras[camera]).arg(part);
  return u"camera_%1_part%2"_s.arg(facts.cameras[camera]).arg(part);
}

QString videoRole(const SessionFacts& facts, int camera) {
  return u"video_"_s + facts.cameras[camera];
}

QString overviewLongName(const SessionFacts& facts) {
  // The rig's own overview file name carries the serial; only letters, digits
  // and hyphens survive in that position.
  static const QRegularExpression nameSafe(u"^[A-Za-z0-9-]+$"_s);
  if (!nameSafe.match(facts.serial).hasMatch())
    throw UsageError(u"serial \"%1\" cannot appear in a long overview file name"_s.arg(facts.serial));
  return u"aperego4_%1_%2_%3_task_overview.json"_s.arg(facts.taskId).arg(facts.serial, startStamp(facts));
}

}  // namespace

SessionFacts sessionFacts(const Options& options) {
  SessionFacts facts;
  const bool quad = options.kit == Kit::Quad;
  facts.kitName = quad ? u"quad"_s : u"stereo"_s;
  facts.serial = !options.serial.isEmpty() ? options.serial : (quad ? u"VQ24B0042"_s : u"VS24A0137"_s);
  facts.cameras =
      quad ? QStringList{u"ch0"_s, u"ch1"_s, u"ch2"_s, u"ch3"_s} : QStringList{u"left"_s, u"right"_s};

  // The three draws below depend on their order. Inserting or moving one changes the start time,
  // clock or task number that a given seed yields.
  Rng rng(mix64(options.seed ^ 0x5E5510A0ULL));
  facts.startEpochSeconds = kBaseEpochSeconds + std::int64_t(rng.next() % kStartSpreadSeconds);
  // The sensor clock starts a little after the wall-clock second of the start.
  facts.startClockNs = facts.startEpochSeconds * 1'000'000'000 + std::int64_t(rng.next() % 1'000'000'000);
  facts.taskId = 1000 + int(rng.next() % 9000);
  facts.partSeconds = options.durationSeconds / options.parts;
  // startStamp reads startEpochSeconds, so the default name can only be built after the start time
  // is set.
  facts.folderName = !options.folderName.isEmpty() ? options.folderName
                                                   : u"ego_%1_%2"_s.arg(facts.serial, startStamp(facts));
  return facts;
}

QString startStamp(const SessionFacts& facts) {
  return QDateTime::fromSecsSinceEpoch(facts.startEpochSeconds, QTimeZone::utc())
      .toString(u"yyyyMMdd_HHmmss"_s);
}

// Multiplies from the session start instead of adding up rounded parts, so rounding errors do not
// accumulate. With 10 s in 3 parts, part 3 starts at 6666666667 ns; part 1 always starts at 0.
std::int64_t partOffsetNs(const SessionFacts& facts, int part) {
  return std::llround(facts.partSeconds * (part - 1) * 1e9);
}

// The default 6 s in 2 parts gives 3 s x 30 = 90 frames. A part of 0.01 s would round to 0 and is
// raised to 1.
std::int64_t framesPerPart(const SessionFacts& facts) {
  return std::max<std::int64_t>(1, std::llround(facts.partSeconds * facts.fps));
}

std::vector<PlannedFile> planSession(const Options& options, const SessionFacts& facts) {
  std::vector<PlannedFile> files;
  // Applies --omit in one place. Files with an empty role bypass the test, so hidden files cannot
  // be omitted by role.
  auto add = [&](PlannedFile file) {
    if (!file.role.isEmpty() && options.omitRoles.contains(file.role)) return;
    files.push_back(std::move(file));
  };

  const QString videoExtension = options.mode == FolderMode::Encrypted ? u".enc"_s : u".mp4"_s;
  for (int camera = 0; camera < facts.cameras.size(); ++camera) {
    for (int part = 1; part <= options.parts; ++part) {
      const QString base = videoBaseName(facts, camera, part);
      const QString role = videoRole(facts, camera);
      // The last field keeps the ".mp4" name in both modes, even where the file itself ends in
      // ".enc".
      add({base + videoExtension, role, FileKind::Video, camera, part, 0, base + u".mp4"_s});
      add({base + u"_pts.csv"_s, role + u"_pts"_s, FileKind::PtsTable, camera, part, 0});
    }
  }
  add({u"imu.csv"_s, u"imu"_s, FileKind::Imu});
  add({u"audio.wav"_s, u"audio"_s, FileKind::Audio});
  if (options.kit == Kit::Quad) {
    add({u"calibration.json"_s, u"calibration"_s, FileKind::CalibrationJson});
  } else {
    add({u"calibration_camera.yaml"_s, u"calibration_camera"_s, FileKind::CameraCalibrationYaml});
    add({u"calibration_imu.yaml"_s, u"calibration_imu"_s, FileKind::ImuCalibrationYaml});
  }
  // The overview shares the role "meta" with meta.json: omitting that role drops both, while
  // --meta no drops only meta.json.
  switch (options.overview) {
    case OverviewForm::Text:
      add({u"task_overview.txt"_s, u"meta"_s, FileKind::OverviewText});
      break;
    case OverviewForm::Json:
      add({u"task_overview.json"_s, u"meta"_s, FileKind::OverviewJson});
      break;
    case OverviewForm::LongName:
      add({overviewLongName(facts), u"meta"_s, FileKind::OverviewJson});
      break;
    case OverviewForm::None:
      break;
  }

  if (options.extraCount > 0) {
    // At least five digits, more when the count needs them, so names sort in numeric order: 12
    // frames end at lidar_part00012, and a count of 1000000 starts at lidar_part0000001.
    const int width = std::max(5, int(QString::number(options.extraCount).size()));
    for (std::int64_t i = 1; i <= options.extraCount; ++i)
      add({u"lidar_part%1.pcd"_s.arg(qlonglong(i), width, 10, QChar(u'0')), u"lidar"_s, FileKind::LidarFrame,
           -1, 0, i});
  }

  if (options.hidden) {
    add({u".DS_Store"_s, {}, FileKind::HiddenDsStore});
    // Walks a copy because add() appends to files. The first video that survived --omit gets the
    // companion, e.g. "._camera_right_part1.mp4" when video_left is omitted; with no video left
    // there is none.
    for (const PlannedFile& file : std::vector<PlannedFile>(files)) {
      if (file.kind != FileKind::Video) continue;
      add({u"._"_s + file.name, {}, FileKind::HiddenAppleDouble});
      break;
    }
  }

  // meta.json last: it lists the files the rig wrote before it.
  if (options.meta) add({u"meta.json"_s, u"meta"_s, FileKind::Meta});
  return files;
}

}  // namespace vantrell::sessiongen
