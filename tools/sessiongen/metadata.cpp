#include "metadata.h"

#include "rng.h"
#include "text_format.h"

#include <QDateTime>
#include <QTimeZone>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace vantrell::sessiongen {

namespace {

constexpr int kImageWidth = 1920;
constexpr int kImageHeight = 1080;

std::string utf8(const QString& text) {
  return text.toStdString();
}

// Whole durations are written as integers, as the rig does.
Json durationValue(double seconds) {
  if (seconds == std::floor(seconds) && seconds < 1e15) return Json(std::int64_t(seconds));
  return Json(seconds);
}

QString isoStart(const SessionFacts& facts) {
  return QDateTime::fromSecsSinceEpoch(facts.startEpochSeconds, QTimeZone::utc())
      .toString(u"yyyy-MM-ddTHH:mm:ss'Z'"_s);
}

QString collectorName(const Options& options) {
  return u"collector-%1"_s.arg(int(mix64(options.seed ^ 0xC011EC70ULL) % 90 + 10));
}

const char* audioEncodingName(AudioFormat format) {
  switch (format) {
    case AudioFormat::Pcm8:
      return "pcm8";
    case AudioFormat::Pcm16:
      return "pcm16";
    case AudioFormat::Pcm24:
      return "pcm24";
    case AudioFormat::Pcm32:
      return "pcm32";
    case AudioFormat::Float32:
      return "float32";
  }
  return "pcm16";
}

void writeJson(const Json& value, FileSink& sink) {
  const std::string text = value.dump(2) + "\n";
  sink.write(QByteArrayView(text.data(), qsizetype(text.size())));
}

struct CameraModel {
  double fx, fy, cx, cy;
  double distortion[4];
  double translation[3];
};

// Plausible per-camera intrinsics: close to nominal, a little different per unit.
CameraModel cameraModel(Rng& rng, int camera, int cameraCount) {
  CameraModel model{};
  model.fx = 1050.0 + 8.0 * rng.symmetric();
  model.fy = model.fx + 0.5 * rng.symmetric();
  model.cx = kImageWidth / 2.0 + 4.0 * rng.symmetric();
  model.cy = kImageHeight / 2.0 + 4.0 * rng.symmetric();
  model.distortion[0] = -0.28 + 0.01 * rng.symmetric();
  model.distortion[1] = 0.07 + 0.005 * rng.symmetric();
  model.distortion[2] = 0.0005 * rng.symmetric();
  model.distortion[3] = 0.0005 * rng.symmetric();
  // Cameras side by side, 6 cm apart, centred on the IMU.
  model.translation[0] = 0.06 * (camera - (cameraCount - 1) / 2.0) + 0.001 * rng.symmetric();
  model.translation[1] = 0.012 + 0.001 * rng.symmetric();
  model.translation[2] = 0.004 + 0.001 * rng.symmetric();
  return model;
}

Json rounded(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return Json(std::round(value * scale) / scale);
}

}  // namespace

void writeMetaJson(const Options& options, const SessionFacts& facts, const std::vector<PlannedFile>& plan,
                   FileSink& sink) {
  Json files = Json::array();
  for (const PlannedFile& file : plan)
    if (!file.role.isEmpty() && file.kind != FileKind::Meta) files.push_back(utf8(file.name));

  const std::int64_t imuRows =
      options.imuRows.value_or(std::llround(options.durationSeconds * options.imuRateHz));
  Json meta = {
      {"format", "aperego4-session"},
      {"format_version", 2},
      {"session_id", utf8(facts.folderName)},
      {"task_id", facts.taskId},
      {"device",
       {{"serial_number", utf8(facts.serial)},
        {"kit", utf8(facts.kitName)},
        {"model", options.kit == Kit::Quad ? "AperEgo 4 Quad" : "AperEgo 4 Stereo"},
        {"firmware", "4.2.7"}}},
      {"recording",
       {{"started_at", utf8(isoStart(facts))},
        {"duration_sec", durationValue(options.durationSeconds)},
        {"video_parts", options.parts},
        {"video_fps", facts.fps},
        {"clock", "unix_ns"},
        {"first_sample_ns", facts.startClockNs}}},
      {"imu", {{"file", "imu.csv"}, {"rate_hz", options.imuRateHz}, {"rows", imuRows}}},
      {"audio",
       {{"file", "audio.wav"},
        {"sample_rate", options.audioRate},
        {"channels", options.audioChannels},
        {"encoding", audioEncodingName(options.audioFormat)}}},
      {"collector", utf8(collectorName(options))},
      {"files", files},
  };
  writeJson(meta, sink);
}

void writeOverviewText(const Options& options, const SessionFacts& facts, FileSink& sink) {
  QByteArray text;
  text += "task_id: " + integerText(facts.taskId) + "\n";
  text += "task_name: egocentric field capture\n";
  text += "device_sn: " + facts.serial.toUtf8() + "\n";
  text += "kit: " + facts.kitName.toUtf8() + "\n";
  text += "collector: " + collectorName(options).toUtf8() + "\n";
  text += "start_time: " + isoStart(facts).toUtf8() + "\n";
  text += "duration_s: " + shortestText(options.durationSeconds) + "\n";
  text += "video_parts: " + integerText(options.parts) + "\n";
  sink.write(text);
}

void writeOverviewJson(const Options& options, const SessionFacts& facts, FileSink& sink) {
  const Json overview = {
      {"task_id", facts.taskId},
      {"task_name", "egocentric field capture"},
      {"device_sn", utf8(facts.serial)},
      {"kit", utf8(facts.kitName)},
      {"collector", utf8(collectorName(options))},
      {"start_time", utf8(isoStart(facts))},
      {"duration_s", durationValue(options.durationSeconds)},
      {"video_parts", options.parts},
  };
  writeJson(overview, sink);
}

void writeCalibrationJson(const PlannedFile& file, const Options& options, const SessionFacts& facts,
                          FileSink& sink) {
  Rng rng = Rng::forFile(options.seed, file.name);
  Json cameras = Json::array();
  for (int camera = 0; camera < facts.cameras.size(); ++camera) {
    const CameraModel model = cameraModel(rng, camera, int(facts.cameras.size()));
    Json distortion = Json::array();
    for (double k : model.distortion) distortion.push_back(rounded(k, 6));
    cameras.push_back({
        {"channel", camera},
        {"name", utf8(facts.cameras[camera])},
        {"model", "pinhole"},
        {"distortion_model", "radtan"},
        {"image_size", {kImageWidth, kImageHeight}},
        {"intrinsics",
         {rounded(model.fx, 3), rounded(model.fy, 3), rounded(model.cx, 3), rounded(model.cy, 3)}},
        {"distortion", distortion},
        {"t_imu_cam",
         {rounded(model.translation[0], 5), rounded(model.translation[1], 5),
          rounded(model.translation[2], 5)}},
    });
  }
  const Json calibration = {
      {"device_sn", utf8(facts.serial)},
      {"calibrated_at", "2024-01-08T10:12:00Z"},
      {"cameras", cameras},
      {"imu",
       {{"rate_hz", options.imuRateHz},
        {"accelerometer_noise_density", 0.0018},
        {"gyroscope_noise_density", 0.00021}}},
  };
  writeJson(calibration, sink);
}

void writeCameraCalibrationYaml(const PlannedFile& file, const Options& options, const SessionFacts& facts,
                                FileSink& sink) {
  Rng rng = Rng::forFile(options.seed, file.name);
  QByteArray yaml = "%YAML:1.0\n---\n";
  yaml += "device_sn: " + facts.serial.toUtf8() + "\n";
  for (int camera = 0; camera < facts.cameras.size(); ++camera) {
    const CameraModel model = cameraModel(rng, camera, int(facts.cameras.size()));
    yaml += "cam_" + facts.cameras[camera].toUtf8() + ":\n";
    yaml += "  camera_model: pinhole\n";
    yaml += "  resolution: [" + integerText(kImageWidth) + ", " + integerText(kImageHeight) + "]\n";
    yaml += "  intrinsics: [" + fixedText(model.fx, 3) + ", " + fixedText(model.fy, 3) + ", " +
            fixedText(model.cx, 3) + ", " + fixedText(model.cy, 3) + "]\n";
    yaml += "  distortion_model: radtan\n  distortion_coeffs: [";
    for (int i = 0; i < 4; ++i) yaml += (i ? ", " : "") + fixedText(model.distortion[i], 6);
    yaml += "]\n  t_imu_cam: [" + fixedText(model.translation[0], 5) + ", " +
            fixedText(model.translation[1], 5) + ", " + fixedText(model.translation[2], 5) + "]\n";
  }
  sink.write(yaml);
}

void writeImuCalibrationYaml(const Options& options, const SessionFacts& facts, FileSink& sink) {
  QByteArray yaml = "%YAML:1.0\n---\n";
  yaml += "device_sn: " + facts.serial.toUtf8() + "\n";
  yaml += "imu0:\n";
  yaml += "  update_rate: " + shortestText(options.imuRateHz) + "\n";
  yaml += "  accelerometer_noise_density: 0.0018\n";
  yaml += "  accelerometer_random_walk: 0.0004\n";
  yaml += "  gyroscope_noise_density: 0.00021\n";
  yaml += "  gyroscope_random_walk: 0.000015\n";
  sink.write(yaml);
}

}  // namespace vantrell::sessiongen
