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
#include "util/translations.h"

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

// Loads a folder's IMU and audio data and prints a short summary of it as a table or as JSON. The
// loaded data is first reduced to a SensorReport, and both outputs are made from that alone. The
// sources' messages become text while the report is built, so a language chosen for the JSON must
// stay in force until then and be dropped before the table is printed. Empty series are reported
// as a normal result; a load that throws ends the command.
std::optional<QString> unitName(std::optional<double> divisor) {
  if (!divisor) return std::nullopt;
  // The divisor is the number of timestamp units in a second, so 1000 gives "ms". Exact comparison
  // works because these powers of ten have exact double values; any other divisor yields no name.
  if (*divisor == 1.0) return u"s"_s;
  if (*divisor == 1e3) return u"ms"_s;
  if (*divisor == 1e6) return u"us"_s;
  if (*divisor == 1e9) return u"ns"_s;
  return std::nullopt;
}

// The zero defaults stand for an empty series. A message may be present or absent in either case,
// so emptiness must be judged by imuRows and audioPeaks.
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
  // The span is the first column of the last row, not a difference between two rows, so it relies
  // on rows in time order that count from zero.
  report.imuSpan = data.imuRows().isEmpty() ? 0.0 : data.imuRows().last()[0];
  // Without rows the unit is left out, even if the data holds a divisor.
  if (report.imuRows > 0) report.imuUnit = unitName(data.imuTimestampDivisor());
  report.imuMessage = data.imuMessage();
  report.audioSeconds = data.audioSeconds();
  report.audioPeaks = data.audioPeaks().size();
  // The search starts from the field's default of 0, which is also the result when there are no
  // peaks.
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

QString unitText(const std::optional<QString>& unit) {
  if (!unit) return trText("vantrell::cli::Sensors", "timestamp unit unknown");
  return trText("vantrell::cli::Sensors", "timestamps in %1").arg(*unit);
}

// What a chart card shows in place of an empty series.
QString emptyText(const std::optional<QString>& message) {
  return message ? *message : trText("vantrell::cli::Sensors", "No data");
}

// A message is shown only in place of an empty series. One that comes with actual rows or peaks
// appears in the JSON alone.
void printText(const SensorReport& report, const Console& console) {
  TextTable table;
  table.addRow({trText("vantrell::cli::Sensors", "Folder"), report.folder});
  table.addRow({u"IMU"_s, report.imuRows == 0 ? emptyText(report.imuMessage)
                                              : trText("vantrell::cli::Sensors", "%1 rows, 0.0s – %2s (%3)")
                                                    .arg(report.imuRows)
                                                    .arg(report.imuSpan, 0, 'f', 1)
                                                    .arg(unitText(report.imuUnit))});
  table.addRow({trText("vantrell::cli::Sensors", "Audio"),
                report.audioPeaks == 0 ? emptyText(report.audioMessage)
                                       : trText("vantrell::cli::Sensors", "%1s, %2 peaks, max %3")
                                             .arg(report.audioSeconds, 0, 'f', 1)
                                             .arg(report.audioPeaks)
                                             .arg(report.maxPeak, 0, 'f', 2)});
  console.out(table.render());
}

}  // namespace

QCoro::Task<int> runSensors(const Console& console, QStringList arguments) {
  const ParsedArgs args = parseArgs(arguments, {{u"json"_s, false}});
  if (args.help) {
    console.out(sensorsHelp());
    co_return kExitOk;
  }
  requirePositional(args, {u"DIR"_s});
  const QString folder = requireReadableFolder(args.positional.first());

  // The JSON carries the sources' messages in Chinese, whatever the language of the output.
  std::optional<ScopedLanguage> jsonLanguage;
  if (args.flag(u"json"_s)) jsonLanguage.emplace(Language::chinese);
  SensorPreviewData data;
  // Keeps the exception beyond the handler, so that the language can be restored before its text
  // is made.
  std::exception_ptr failure;
  try {
    auto loading = loadSensorPreview(folder);
    data = co_await std::move(loading);
  } catch (const std::exception&) {
    failure = std::current_exception();
  }
  // The charts show "Cannot read" here; the command line can say why.
  if (failure) {
    // Must come before the message is composed; otherwise a --json run would report the failure in
    // the JSON's language instead of the user's.
    jsonLanguage.reset();
    throw CliFailure(
        trText("vantrell::cli::Sensors", "cannot load the sensor data: %1").arg(errorText(failure)));
  }
  // The messages are put into words here, still in the JSON's language.
  const SensorReport report = buildReport(folder, data);
  jsonLanguage.reset();
  if (args.flag(u"json"_s)) {
    console.outLine(jsonText(toJson(report)));
  } else {
    printText(report, console);
  }
  // Missing IMU or audio data does not change the exit code; a script has to look at the counts or
  // the messages.
  co_return kExitOk;
}

}  // namespace vantrell::cli
