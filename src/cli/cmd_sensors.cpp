// vantrell sensors: the IMU and audio data as the player page's charts get it.
#include "cli_args.h"
#include "commands.h"
#include "exit_codes.h"
#include "folder_arg.h"
#include "text_table.h"

#include "preview/sensor_preview.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/native_path.h"

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

std::optional<QString> unitName(std::optional<double> divisor) {
  if (!divisor) return std::nullopt;
  if (*divisor == 1.0) return u"s"_s;
  if (*divisor == 1e3) return u"ms"_s;
  if (*divisor == 1e6) return u"us"_s;
  if (*divisor == 1e9) return u"ns"_s;
  return std::nullopt;
}

struct SensorReport {
  QString folder;
  qsizetype imuRows = 0;
  double imuSpan = 0;
  std::optional<QString> imuUnit;
  std::optional<QString> imuMessage;
  double audioSeconds = 0;
  qsizetype audioPeaks = 0;
  double maxPeak = 0;
  std::optional<QString> audioMessage;
};

SensorReport buildReport(const QString& folder, const SensorPreviewData& data) {
  SensorReport report;
  report.folder = printablePath(folder);
  report.imuRows = data.imuRows().size();
  report.imuSpan = data.imuRows().isEmpty() ? 0.0 : data.imuRows().last()[0];
  if (report.imuRows > 0) report.imuUnit = unitName(data.imuTimestampDivisor());
  report.imuMessage = data.imuMessage();
  report.audioSeconds = data.audioSeconds();
  report.audioPeaks = data.audioPeaks().size();
  for (double peak : data.audioPeaks()) report.maxPeak = std::max(report.maxPeak, peak);
  report.audioMessage = data.audioMessage();
  return report;
}

Json toJson(const SensorReport& report) {
  auto optionalText = [](const std::optional<QString>& text) {
    return text ? Json(ustr(*text)) : Json(nullptr);
  };
  return Json{{"folder", ustr(report.folder)},
              {"imu", Json{{"rows", report.imuRows},
                           {"span_seconds", report.imuSpan},
                           {"unit", optionalText(report.imuUnit)},
                           {"message", optionalText(report.imuMessage)}}},
              {"audio", Json{{"seconds", report.audioSeconds},
                             {"peaks", report.audioPeaks},
                             {"max_peak", report.maxPeak},
                             {"message", optionalText(report.audioMessage)}}}};
}

QString unitText(const std::optional<QString>& unit, const Console& console) {
  if (!unit) return console.pick(u"时间单位未知"_s, u"timestamp unit unknown"_s);
  return console.pick(u"时间戳单位 %1"_s, u"timestamps in %1"_s).arg(*unit);
}

// What a chart card shows in place of an empty series.
QString emptyText(const std::optional<QString>& message, const Console& console) {
  return message ? *message : console.pick(u"无数据"_s, u"No data"_s);
}

void printText(const SensorReport& report, const Console& console) {
  TextTable table;
  table.addRow({console.pick(u"目录"_s, u"Folder"_s), report.folder});
  table.addRow({u"IMU"_s, report.imuRows == 0
                              ? emptyText(report.imuMessage, console)
                              : console.pick(u"%1 行，0.0s – %2s（%3）"_s, u"%1 rows, 0.0s – %2s (%3)"_s)
                                    .arg(report.imuRows)
                                    .arg(report.imuSpan, 0, 'f', 1)
                                    .arg(unitText(report.imuUnit, console))});
  table.addRow({console.pick(u"音频"_s, u"Audio"_s),
                report.audioPeaks == 0
                    ? emptyText(report.audioMessage, console)
                    : console.pick(u"%1s，%2 个峰值，最大 %3"_s, u"%1s, %2 peaks, max %3"_s)
                          .arg(report.audioSeconds, 0, 'f', 1)
                          .arg(report.audioPeaks)
                          .arg(report.maxPeak, 0, 'f', 2)});
  console.out(table.render());
}

}  // namespace

QCoro::Task<int> runSensors(const Console& console, QStringList arguments) {
  const bool zh = console.zh();
  const ParsedArgs args = parseArgs(arguments, {{u"json"_s, false}}, zh);
  if (args.help) {
    console.out(sensorsHelp(zh));
    co_return kExitOk;
  }
  requirePositional(args, {u"DIR"_s}, zh);
  const QString folder = requireReadableFolder(args.positional.first(), zh);

  SensorPreviewData data;
  try {
    auto loading = loadSensorPreview(folder);
    data = co_await std::move(loading);
  } catch (const std::exception& error) {
    // The charts show "读取失败" here; the command line can say why.
    throw CliFailure((zh ? u"读取失败：%1"_s : u"cannot load the sensor data: %1"_s).arg(errorText(error)));
  }

  const SensorReport report = buildReport(folder, data);
  if (args.flag(u"json"_s)) {
    console.outLine(jsonText(toJson(report)));
  } else {
    printText(report, console);
  }
  co_return kExitOk;
}

}  // namespace vantrell::cli
