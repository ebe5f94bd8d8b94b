#include "decryption/export_plan.h"

#include "util/errors.h"

#include <QFile>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace vantrell::detail {

namespace {

bool hasSuffix(const QString& name, const QString& lowerSuffix) {
  return name.size() >= lowerSuffix.size() && name.right(lowerSuffix.size()).toLower() == lowerSuffix;
}

// Collects the export's files in listing order (entries of a folder sorted by
// name, sub-folders walked where they appear), applying the listing rules.
class Lister {
 public:
  explicit Lister(ExportPlan& plan) : _plan(plan) {}

  // Relative paths of every listed file.
  const QSet<QString>& listed() const { return _listed; }

  void walk(const fs::path& folder, const QString& relativeFolder) {
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) entries.push_back(entry);
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
      return a.path().filename().native() < b.path().filename().native();
    });
    for (const fs::directory_entry& entry : entries) visit(entry, relativeFolder);
  }

 private:
  void visit(const fs::directory_entry& entry, const QString& relativeFolder) {
    const QString name = displayPath(entry.path().filename());
    // Hidden files, and everything inside hidden folders, are never looked at.
    if (name.startsWith(u'.')) return;
    const QString relative = relativeFolder.isEmpty() ? name : relativeFolder + u'/' + name;

    const fs::file_status status = entry.symlink_status();
    if (fs::is_symlink(status)) throw FormatError(u"采集目录不能包含符号链接"_s);
    if (fs::is_directory(status)) {
      walk(entry.path(), relative);
      return;
    }
    if (!fs::is_regular_file(status)) return;
    if (relative == u"batch.key"_s) return;
    if (hasSuffix(name, u".cmeta"_s)) throw FormatError(u"暂不支持 CSMETA 配套数据解密"_s);

    ExportFile file;
    file.source = entry.path();
    file.relativePath = relative;
    fs::path output = relativeFolder.isEmpty() ? fs::path() : nativePath(relativeFolder);
    if (hasSuffix(name, u".enc"_s)) {
      const QByteArray* iv = _plan.batch.ivFor(relative);
      if (iv == nullptr) throw FormatError(u"存在 batch.key 未登记的加密文件"_s);
      file.iv = *iv;
      output /= nativePath(name.left(name.size() - 4) + u".mp4"_s);
    } else {
      output /= entry.path().filename();
    }
    file.output = output;
    const QString lowerOutput = displayPath(output).toLower();
    if (_outputNames.contains(lowerOutput)) throw FormatError(u"解密后文件名冲突"_s);
    _outputNames.insert(lowerOutput);

    file.size = qint64(fs::file_size(entry.path()));
    _plan.totalBytes += file.size;
    _listed.insert(relative);
    _plan.files.push_back(std::move(file));
  }

  ExportPlan& _plan;
  QSet<QString> _listed;
  QSet<QString> _outputNames;
};

}  // namespace

fs::path nativePath(const QString& path) {
  return fs::path(QFile::encodeName(path).toStdString());
}

QString displayPath(const fs::path& path) {
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

fs::path resolveDestination(const fs::path& destination) {
  if (destination.empty()) throw FormatError(u"解密路径无效"_s);
  fs::path normal = fs::absolute(destination).lexically_normal();
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();

  std::vector<fs::path> missing;
  fs::path probe = normal;
  for (;;) {
    std::error_code error;
    if (fs::exists(probe, error)) break;
    if (!probe.has_relative_path()) throw FormatError(u"解密路径无效"_s);
    missing.push_back(probe.filename());
    probe = probe.parent_path();
  }
  fs::path resolved = fs::canonical(probe);
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) resolved /= *part;
  return resolved;
}

bool isInside(const fs::path& path, const fs::path& folder) {
  auto inner = path.begin();
  for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
    if (outer->empty()) continue;  // a trailing separator
    if (inner == path.end() || *inner != *outer) return false;
  }
  return true;
}

ExportPlan planExport(const QString& source, const QString& destination) {
  ExportPlan plan;
  plan.sourceReal = fs::canonical(nativePath(source));

  const auto refuseInsideSource = [&plan](const fs::path& candidate) {
    if (isInside(candidate, plan.sourceReal)) throw FormatError(u"解密路径不能位于原始采集目录内"_s);
  };
  const fs::path resolved = resolveDestination(nativePath(destination));
  refuseInsideSource(resolved);
  fs::create_directories(resolved);
  plan.destinationReal = fs::canonical(resolved);
  refuseInsideSource(plan.destinationReal);

  const fs::path keyFile = plan.sourceReal / "batch.key";
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(keyFile, error))) throw FormatError(u"缺少有效的 batch.key"_s);
  plan.batch = _readBatch(displayPath(keyFile));

  Lister lister(plan);
  lister.walk(plan.sourceReal, QString());
  for (const BatchRecord& record : plan.batch.records) {
    if (!lister.listed().contains(record.name)) throw FormatError(u"缺少加密文件："_s + record.name);
  }
  return plan;
}

}  // namespace vantrell::detail
