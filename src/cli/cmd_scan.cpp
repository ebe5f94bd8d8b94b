// vantrell scan: what the uploader decides about a folder, without a service.
#include "cli_args.h"
#include "commands.h"
#include "exit_codes.h"
#include "folder_arg.h"
#include "text_table.h"

#include "capture/scan.h"
#include "util/errors.h"
#include "util/native_path.h"
#include "util/translations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <filesystem>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

// Far above any real template; keeps a wrong file from being read whole.
constexpr qint64 kTemplateMaxBytes = 4 * 1024 * 1024;

// Keeps two forms of the argument: the printable one for messages and the native one for opening
// the file.
Json readTemplate(const QString& argument) {
  const QString path = printableText(argument);
  const QString native = filePathArgument(argument);
  QFile file(native);
  // Checked before opening, so a directory or a missing path is reported as not found instead of
  // as a read error.
  if (!QFileInfo(native).isFile())
    throw CliFailure(trText("vantrell::cli::Scan", "template file not found: %1").arg(path));
  if (!file.open(QIODevice::ReadOnly))
    throw CliFailure(
        trText("vantrell::cli::Scan", "cannot read template %1: %2").arg(path, file.errorString()));
  // The size has to be tested before readAll, which would otherwise load the whole file first.
  if (file.size() > kTemplateMaxBytes)
    throw CliFailure(trText("vantrell::cli::Scan", "template %1 is too large").arg(path));
  JsonParseError error;
  const std::optional<Json> parsed = parseJson(file.readAll(), &error);
  if (!parsed)
    throw CliFailure(
        trText("vantrell::cli::Scan", "template %1 is not valid JSON: %2").arg(path, error.message));
  // Only the outer shape is checked here. A config with the wrong contents passes and shows up as
  // a JSON exception during the scan, which buildReport turns into a failure message.
  if (!parsed->is_object() || !parsed->contains("config"))
    throw CliFailure(
        trText("vantrell::cli::Scan",
               "template %1 is not a data format template (a JSON object with \"config\" expected)")
            .arg(path));
  return *parsed;
}

// Holds the result of one scan under one of two rule sets. Without a template, kit is set and
// missing may be filled; with one, kit stays empty and problems may be filled. serial and
// serialSource are set together or not at all. The printing code relies on both rules when it
// dereferences the optionals.
struct ScanReport {
  QString folder;
  FolderScan scan;
  std::optional<QString> serial;
  std::optional<QString> serialSource;
  std::optional<Json> dataFormat;
  std::optional<QString> kit;
  QStringList missing;
  QStringList problems;
  bool encrypted = false;
  bool complete = false;
};

// Judges by file name alone, in any letter case, and only among the assets the scan returned.
bool hasEncryptedFile(const QList<LocalAsset>& assets) {
  for (const LocalAsset& asset : assets)
    if (asset.filename.endsWith(u".enc"_s, Qt::CaseInsensitive)) return true;
  return false;
}

// Scans the folder, settles which serial counts, then applies either the template or the built-in
// kit rules. All later output is made from the returned report without going back to the folder.
ScanReport buildReport(const QString& folder, const std::optional<QString>& typedSerial,
                       const std::optional<Json>& dataFormat) {
  ScanReport report;
  report.folder = printablePath(folder);
  report.dataFormat = dataFormat;
  try {
    report.scan = scanSessionFolder(folder, dataFormat);
    // Inside the try block because it reads the template as well, and a badly shaped one can throw
    // here just as in the scan.
    if (dataFormat) report.problems = templateProblems(report.scan.assets, *dataFormat);
  } catch (const nlohmann::json::exception& error) {
    throw CliFailure(trText("vantrell::cli::Scan", "the template has the wrong shape: %1")
                         .arg(QString::fromUtf8(error.what())));
  } catch (const std::filesystem::filesystem_error& error) {
    throw CliFailure(trText("vantrell::cli::Scan", "cannot read folder %1: %2")
                         .arg(report.folder, QString::fromStdString(error.code().message())));
  }

  // A typed serial beats a found one: with --serial A1 and B2 in the files, the report says A1
  // with source "option". B2 is not mentioned.
  if (typedSerial) {
    report.serial = typedSerial;
    report.serialSource = u"option"_s;
  } else if (report.scan.serial) {
    report.serial = report.scan.serial;
    report.serialSource = report.scan.serialFromFiles ? u"files"_s : u"folder_name"_s;
  }

  // A set, so several files with the same role count once when the kit is inferred.
  QSet<QString> present;
  for (const LocalAsset& asset : report.scan.assets) present.insert(asset.role);
  report.encrypted = hasEncryptedFile(report.scan.assets);
  if (!dataFormat) {
    // The kit is quad only if the roles required for those present equal the full quad set. Every
    // other result is called stereo, including that of an empty folder unless its required roles
    // are the quad ones.
    report.kit = requiredRolesFor(present) == quadKitRoles() ? u"quad"_s : u"stereo"_s;
    report.missing = report.scan.missingFor();
  }
  // The first test matters for a folder without assets: it may have no missing roles and no
  // problems, yet it must not pass as complete. Encryption has no influence on the verdict.
  report.complete = !report.scan.assets.isEmpty() && report.missing.isEmpty() && report.problems.isEmpty();
  return report;
}

// Absent values are written as null instead of being left out, so the object has the same keys
// under both rule sets.
Json toJson(const ScanReport& report) {
  auto optionalText = [](const std::optional<QString>& text) {
    return text ? Json(ustr(*text)) : Json(nullptr);
  };
  Json assets = Json::array();
  for (const LocalAsset& asset : report.scan.assets) {
    assets.push_back(Json{{"file", ustr(asset.filename)},
                          {"role", ustr(asset.role)},
                          {"mime", ustr(asset.mime)},
                          {"size_bytes", asset.sizeBytes}});
  }
  Json missing = Json::array();
  for (const QString& role : report.missing) missing.push_back(ustr(role));
  Json problems = Json::array();
  for (const QString& problem : report.problems) problems.push_back(ustr(problem));
  // Stays null under the kit rules or when the template has no id. Otherwise the value is copied
  // as it is, whatever its JSON type.
  Json templateId = nullptr;
  if (report.dataFormat && report.dataFormat->contains("template_id"))
    templateId = report.dataFormat->at("template_id");

  return Json{
      {"folder", ustr(report.folder)},
      {"serial", optionalText(report.serial)},
      {"serial_source", optionalText(report.serialSource)},
      {"duration_seconds", report.scan.durationSeconds ? Json(*report.scan.durationSeconds) : Json(nullptr)},
      {"encrypted", report.encrypted},
      {"rules", report.dataFormat ? "template" : "kit"},
      {"kit", optionalText(report.kit)},
      {"template_id", templateId},
      {"assets", std::move(assets)},
      {"missing_roles", std::move(missing)},
      {"problems", std::move(problems)},
      {"complete", report.complete}};
}

// The last return stands for "folder_name", the one remaining source buildReport sets. A new
// source needs its own branch, or it would be described as the folder's name.
QString serialSourceText(const QString& source) {
  if (source == u"option"_s) return trText("vantrell::cli::Scan", "given on the command line");
  if (source == u"files"_s) return trText("vantrell::cli::Scan", "from the folder's files");
  return trText("vantrell::cli::Scan", "from the folder's name");
}

// Prints a summary table, then a file table if there are files, then a verdict.
void printText(const ScanReport& report, const Console& console) {
  const QString none = trText("vantrell::cli::Scan", "none");
  qint64 totalBytes = 0;
  for (const LocalAsset& asset : report.scan.assets) totalBytes += asset.sizeBytes;

  TextTable summary;
  summary.addRow({trText("vantrell::cli::Scan", "Folder"), report.folder});
  summary.addRow({trText("vantrell::cli::Scan", "Serial"),
                  report.serial ? trText("vantrell::cli::Scan", "%1 (%2)")
                                      .arg(*report.serial, serialSourceText(*report.serialSource))
                                : none});
  summary.addRow({trText("vantrell::cli::Scan", "Duration"),
                  report.scan.durationSeconds
                      ? trText("vantrell::cli::Scan", "%1 s").arg(*report.scan.durationSeconds)
                      : none});
  if (report.kit) {
    summary.addRow({trText("vantrell::cli::Scan", "Kit"),
                    trText("vantrell::cli::Scan", "%1 (inferred from the files)").arg(*report.kit)});
  } else {
    // No kit means that a template was given, because buildReport sets kit whenever there is none;
    // that is why dataFormat can be dereferenced here.
    QString id = report.dataFormat->contains("template_id")
                     ? jsonDisplayText(report.dataFormat->at("template_id"))
                     : QString();
    summary.addRow({trText("vantrell::cli::Scan", "Rules"),
                    id.isEmpty() ? trText("vantrell::cli::Scan", "data format template")
                                 : trText("vantrell::cli::Scan", "data format template %1").arg(id)});
  }
  if (report.encrypted)
    summary.addRow({trText("vantrell::cli::Scan", "Encrypted"), trText("vantrell::cli::Scan", "yes")});
  summary.addRow({trText("vantrell::cli::Scan", "Files"), trText("vantrell::cli::Scan", "%1, %2 in total")
                                                              .arg(report.scan.assets.size())
                                                              .arg(humanBytes(totalBytes))});
  console.out(summary.render());

  if (!report.scan.assets.isEmpty()) {
    TextTable files;
    // Column 2 is SIZE, with ROLE as column 0. The number has to follow if the order of the
    // columns changes.
    files.setRightAligned(2);
    files.addRow({trText("vantrell::cli::Scan", "ROLE"), trText("vantrell::cli::Scan", "MIME"),
                  trText("vantrell::cli::Scan", "SIZE"), trText("vantrell::cli::Scan", "FILE")});
    for (const LocalAsset& asset : report.scan.assets)
      files.addRow({asset.role, asset.mime, humanBytes(asset.sizeBytes), asset.filename});
    console.out(u"\n"_s + files.render());
  }

  console.out(u"\n"_s);
  // The order of the branches matters. An empty folder with missing roles falls through to the
  // list of roles, which tells the user more than "no capture files" would.
  if (report.complete) {
    console.outLine(report.dataFormat
                        ? trText("vantrell::cli::Scan", "Complete: the folder satisfies the template.")
                        : trText("vantrell::cli::Scan", "Complete: every required role is present."));
  } else if (report.scan.assets.isEmpty() && report.missing.isEmpty() && report.problems.isEmpty()) {
    console.outLine(trText("vantrell::cli::Scan", "Incomplete: no capture files."));
  } else if (!report.missing.isEmpty()) {
    console.outLine(
        trText("vantrell::cli::Scan", "Incomplete, missing roles: %1").arg(report.missing.join(u", "_s)));
  } else {
    // Only problems can be left at this point: the report is incomplete, nothing is missing, and
    // the empty case was handled above. The count is passed as an int because the translation call
    // takes that type for %n.
    const int count = static_cast<int>(report.problems.size());
    console.outLine(trText("vantrell::cli::Scan", "Incomplete, template problems: %n", nullptr, count));
    for (const QString& problem : report.problems) console.outLine(u"  - "_s + problem);
  }
}

}  // namespace

QCoro::Task<int> runScan(const Console& console, QStringList arguments) {
  const ParsedArgs args =
      parseArgs(arguments, {{u"serial"_s, true}, {u"template"_s, true}, {u"json"_s, false}});
  if (args.help) {
    console.out(scanHelp());
    co_return kExitOk;
  }
  requirePositional(args, {u"DIR"_s});

  // Surrounding spaces are dropped, so " A1 " becomes "A1". A blank value is refused instead of
  // being treated as if the option were absent, which would quietly fall back to the scanned
  // serial.
  std::optional<QString> serial = args.value(u"serial"_s);
  if (serial) {
    *serial = serial->trimmed();
    if (serial->isEmpty()) throw UsageError(trText("vantrell::cli::Scan", "--serial is blank"));
  }

  const QString folder = requireReadableFolder(args.positional.first());

  std::optional<Json> dataFormat;
  // Read before the scan, so an unusable template stops the command before any scanning is done.
  if (const auto path = args.value(u"template"_s)) dataFormat = readTemplate(*path);

  // The JSON carries the problems in Chinese, whatever the language of the output.
  std::optional<ScopedLanguage> jsonLanguage;
  if (args.flag(u"json"_s)) jsonLanguage.emplace(Language::chinese);
  const ScanReport report = buildReport(folder, serial, dataFormat);
  // The problem texts are finished strings by now, so the user's own language can return before
  // printText translates its labels.
  jsonLanguage.reset();
  if (args.flag(u"json"_s)) {
    console.outLine(jsonText(toJson(report)));
  } else {
    printText(report, console);
  }
  // An incomplete folder is a result and not a failure: the full report has been printed, and only
  // the exit code differs.
  co_return report.complete ? kExitOk : kExitIncomplete;
}

}  // namespace vantrell::cli
