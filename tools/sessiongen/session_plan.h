#pragma once

#include "options.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace vantrell::sessiongen {

// What the rig knows about the recording; every file's content derives from it.
struct SessionFacts {
  QString serial;
  QString kitName;  // "stereo" or "quad"
  QString folderName;
  std::int64_t startEpochSeconds = 0;  // whole seconds, UTC
  std::int64_t startClockNs = 0;       // sensor clock (ns since epoch) of the first sample
  int taskId = 0;
  int fps = 30;
  QStringList cameras;  // stereo: left, right; quad: ch0..ch3
  double partSeconds = 0;
};

enum class FileKind {
  Video,
  PtsTable,
  Imu,
  Audio,
  Meta,
  OverviewText,
  OverviewJson,
  CalibrationJson,
  CameraCalibrationYaml,
  ImuCalibrationYaml,
  HiddenDsStore,
  HiddenAppleDouble,
  LidarFrame,
};

struct PlannedFile {
  QString name;
  QString role;  // empty for hidden files (no role of their own)
  FileKind kind = FileKind::Meta;
  int cameraIndex = -1;  // into SessionFacts::cameras
  int part = 0;          // 1-based video part
  std::int64_t index = 0;
  // The name of the same file in a plain folder (".mp4" for an ".enc" video),
  // when it differs: generated content derives from it, so both modes hold the
  // same plaintext.
  QString plainName = {};
};

SessionFacts sessionFacts(const Options& options);

// The files of the session, in the order they are written, with omitted roles
// already dropped.
std::vector<PlannedFile> planSession(const Options& options, const SessionFacts& facts);

// Start of a video part on the session clock, in ns after startClockNs.
std::int64_t partOffsetNs(const SessionFacts& facts, int part);
// Frames of one part at facts.fps (at least one).
std::int64_t framesPerPart(const SessionFacts& facts);

// "YYYYMMDD_HHMMSS" of the start, UTC.
QString startStamp(const SessionFacts& facts);

}  // namespace vantrell::sessiongen
