// vantrell scan: what the uploader decides about a folder, without a service.
#include "cli_args.h"
#include "commands.h"
#include "exit_codes.h"
#include "folder_arg.h"
#include "text_table.h"

#include "capture/scan.h"
#include "util/errors.h"
#include "util/native_path.h"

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

Json readTemplate(const QString& argument, bool zh) {
  const QString path = printableText(argument);
  const QString native = filePathArgument(argument, zh);
  QFile file(native);
  if (!QFileInfo(native).isFile())
    throw CliFailure((zh ? u"找不到模板文件 %1"_s : u"template file not found: %1"_s).arg(path));
  if (!file.open(QIODevice::ReadOnly))
    throw CliFailure(
        (zh ? u"无法读取模板 %1：%2"_s : u"cannot read template %1: %2"_s).arg(path, file.errorString()));
  if (file.size() > kTemplateMaxBytes)
    throw CliFailure((zh ? u"模板 %1 过大"_s : u"template %1 is too large"_s).arg(path));
  JsonParseError error;
  const std::optional<Json> parsed = parseJson(file.readAll(), &error);
  if (!parsed)
    throw CliFailure((zh ? u"模板 %1 不是有效的 JSON：%2"_s : u"template %1 is not valid JSON: %2"_s)
                         .arg(path, error.message));
  if (!parsed->is_object() || !parsed->contains("config"))
    throw CliFailure(
        (zh ? u"模板 %1 不是数据格式模板（需要含 \"config\" 的 JSON 对象）"_s
            : u"template %1 is not a data format template (a JSON object with \"config\" expected)"_s)
            .arg(path));
  return *parsed;
}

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

bool hasEncryptedFile(const QList<LocalAsset>& assets) {
  for (const LocalAsset& asset : assets)
    if (asset.filename.endsWith(u".enc"_s, Qt::CaseInsensitive)) return true;
  return false;
}

ScanReport buildReport(const QString& folder, const std::optional<QString>& typedSerial,
                       const std::optional<Json>& dataFormat, bool zh) {
  ScanReport report;
  report.folder = printablePath(folder);
  report.dataFormat = dataFormat;
  try {
    report.scan = scanSessionFolder(folder, dataFormat);
    if (dataFormat) report.problems = templateProblems(report.scan.assets, *dataFormat);
  } catch (const nlohmann::json::exception& error) {
    throw CliFailure((zh ? u"模板格式错误：%1"_s : u"the template has the wrong shape: %1"_s)
                         .arg(QString::fromUtf8(error.what())));
  } catch (const std::filesystem::filesystem_error& error) {
    throw CliFailure((zh ? u"无法读取目录 %1：%2"_s : u"cannot read folder %1: %2"_s)
                         .arg(report.folder, QString::fromStdString(error.code().message())));
  }

  if (typedSerial) {
    report.serial = typedSerial;
    report.serialSource = u"option"_s;
  } else if (report.scan.serial) {
    report.serial = report.scan.serial;
    report.serialSource = report.scan.serialFromFiles ? u"files"_s : u"folder_name"_s;
  }

  QSet<QString> present;
  for (const LocalAsset& asset : report.scan.assets) present.insert(asset.role);
  report.encrypted = hasEncryptedFile(report.scan.assets);
  if (!dataFormat) {
    report.kit = requiredRolesFor(present) == quadKitRoles() ? u"quad"_s : u"stereo"_s;
    report.missing = report.scan.missingFor();
  }
  report.complete = !report.scan.assets.isEmpty() && report.missing.isEmpty() && report.problems.isEmpty();
  return report;
}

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

QString serialSourceText(const QString& source, const Console& console) {
  if (source == u"option"_s) return console.pick(u"命令行指定"_s, u"given on the command line"_s);
  if (source == u"files"_s) return console.pick(u"来自目录中的文件"_s, u"from the folder's files"_s);
  return console.pick(u"来自目录名"_s, u"from the folder's name"_s);
}

void printText(const ScanReport& report, const Console& console) {
  const QString none = console.pick(u"无"_s, u"none"_s);
  qint64 totalBytes = 0;
  for (const LocalAsset& asset : report.scan.assets) totalBytes += asset.sizeBytes;

  TextTable summary;
  summary.addRow({console.pick(u"目录"_s, u"Folder"_s), report.folder});
  summary.addRow({console.pick(u"序列号"_s, u"Serial"_s),
                  report.serial ? console.pick(u"%1（%2）"_s, u"%1 (%2)"_s)
                                      .arg(*report.serial, serialSourceText(*report.serialSource, console))
                                : none});
  summary.addRow({console.pick(u"时长"_s, u"Duration"_s),
                  report.scan.durationSeconds
                      ? console.pick(u"%1 秒"_s, u"%1 s"_s).arg(*report.scan.durationSeconds)
                      : none});
  if (report.kit) {
    summary.addRow({console.pick(u"套件"_s, u"Kit"_s),
                    console.pick(u"%1（按文件推断）"_s, u"%1 (inferred from the files)"_s).arg(*report.kit)});
  } else {
    QString id = report.dataFormat->contains("template_id")
                     ? jsonDisplayText(report.dataFormat->at("template_id"))
                     : QString();
    summary.addRow({console.pick(u"规则"_s, u"Rules"_s),
                    id.isEmpty() ? console.pick(u"数据格式模板"_s, u"data format template"_s)
                                 : console.pick(u"数据格式模板 %1"_s, u"data format template %1"_s).arg(id)});
  }
  if (report.encrypted)
    summary.addRow({console.pick(u"加密"_s, u"Encrypted"_s), console.pick(u"是"_s, u"yes"_s)});
  summary.addRow({console.pick(u"文件"_s, u"Files"_s), console.pick(u"%1 个，共 %2"_s, u"%1, %2 in total"_s)
                                                           .arg(report.scan.assets.size())
                                                           .arg(humanBytes(totalBytes))});
  console.out(summary.render());

  if (!report.scan.assets.isEmpty()) {
    TextTable files;
    files.setRightAligned(2);
    files.addRow({console.pick(u"角色"_s, u"ROLE"_s), console.pick(u"MIME 类型"_s, u"MIME"_s),
                  console.pick(u"大小"_s, u"SIZE"_s), console.pick(u"文件"_s, u"FILE"_s)});
    for (const LocalAsset& asset : report.scan.assets)
      files.addRow({asset.role, asset.mime, humanBytes(asset.sizeBytes), asset.filename});
    console.out(u"\n"_s + files.render());
  }

  console.out(u"\n"_s);
  if (report.complete) {
    console.outLine(
        report.dataFormat
            ? console.pick(u"齐套：符合模板。"_s, u"Complete: the folder satisfies the template."_s)
            : console.pick(u"齐套：所有必需角色都在。"_s, u"Complete: every required role is present."_s));
  } else if (report.scan.assets.isEmpty() && report.missing.isEmpty() && report.problems.isEmpty()) {
    console.outLine(console.pick(u"不齐套：目录里没有可识别文件。"_s, u"Incomplete: no capture files."_s));
  } else if (!report.missing.isEmpty()) {
    console.outLine(console.pick(u"不齐套，缺少角色：%1"_s, u"Incomplete, missing roles: %1"_s)
                        .arg(report.missing.join(u", "_s)));
  } else {
    console.outLine(console.pick(u"不齐套，模板问题 %1 个："_s, u"Incomplete, %1 template problem(s):"_s)
                        .arg(report.problems.size()));
    for (const QString& problem : report.problems) console.outLine(u"  - "_s + problem);
  }
}

}  // namespace

QCoro::Task<int> runScan(const Console& console, QStringList arguments) {
  const bool zh = console.zh();
  const ParsedArgs args =
      parseArgs(arguments, {{u"serial"_s, true}, {u"template"_s, true}, {u"json"_s, false}}, zh);
  if (args.help) {
    console.out(scanHelp(zh));
    co_return kExitOk;
  }
  requirePositional(args, {u"DIR"_s}, zh);

  std::optional<QString> serial = args.value(u"serial"_s);
  if (serial) {
    *serial = serial->trimmed();
    if (serial->isEmpty()) throw UsageError(zh ? u"--serial 为空"_s : u"--serial is blank"_s);
  }

  const QString folder = requireReadableFolder(args.positional.first(), zh);

  std::optional<Json> dataFormat;
  if (const auto path = args.value(u"template"_s)) dataFormat = readTemplate(*path, zh);

  const ScanReport report = buildReport(folder, serial, dataFormat, zh);
  if (args.flag(u"json"_s)) {
    console.outLine(jsonText(toJson(report)));
  } else {
    printText(report, console);
  }
  co_return report.complete ? kExitOk : kExitIncomplete;
}

}  // namespace vantrell::cli
