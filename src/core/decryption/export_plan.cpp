/*
 * Turns a source folder and a destination into a checked list of work, creating nothing but the
 * destination folder. planExport resolves both paths and refuses a destination inside the source,
 * then loads the batch from batch.key, and only after that lets Lister walk the tree, because each
 * ".enc" file looks up its IV in that batch. Lister fills the plan's files and byte total and
 * remembers each listed name. A last pass compares the batch records with those names, so
 * encrypted files and records must match in both directions.
 */
#include "decryption/export_plan.h"

#include "util/native_path.h"

#include "util/errors.h"

#include <QFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace vantrell::detail {

namespace {

// Only the tail of `name` is lowered, so `lowerSuffix` must already be lower case: "A.ENC" matches
// ".enc".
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

  // The folder stays open while its entries are visited, because visit() resolves names against
  // its descriptor. Each level of nesting therefore holds one descriptor.
  void walk(const fs::path& folder, const QString& relativeFolder) {
    // One listing and one lstat relative to the open folder per entry: a folder
    // of thousands of small files costs little more than its listing.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
      throw fs::filesystem_error("cannot list", folder, std::error_code(errno, std::generic_category()));
    const std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared again after each entry because growing the list may set it.
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      // Hidden files, and everything inside hidden folders, are never looked at.
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name);
      errno = 0;
    }
    if (errno != 0)
      throw fs::filesystem_error("cannot list", folder, std::error_code(errno, std::generic_category()));
    // Byte order, not locale order: "B" comes before "a" on every machine.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) visit(::dirfd(dir), folder, name, relativeFolder);
  }

 private:
  void visit(int folderFd, const fs::path& folder, const std::string& nativeName,
             const QString& relativeFolder) {
    struct stat info {};
    if (::fstatat(folderFd, nativeName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return;  // gone since the listing
      throw fs::filesystem_error("cannot read", folder / nativeName,
                                 std::error_code(errno, std::generic_category()));
    }
    const fs::path path = folder / nativeName;
    const QString name = QFile::decodeName(QByteArray::fromStdString(nativeName));
    const QString relative = relativeFolder.isEmpty() ? name : relativeFolder + u'/' + name;

    if (S_ISLNK(info.st_mode))
      throw FormatError(uiText("vantrell::ExportPlan", "The capture folder must not contain symbolic links"));
    if (S_ISDIR(info.st_mode)) {
      walk(path, relative);
      return;
    }
    // Pipes, sockets and devices are left out without an error.
    if (!S_ISREG(info.st_mode)) return;
    // Only the key file at the top is left out; "sub/batch.key" is listed like an ordinary file.
    if (relative == u"batch.key"_s) return;
    if (hasSuffix(name, u".cmeta"_s))
      throw FormatError(
          uiText("vantrell::ExportPlan", "Decrypting CSMETA companion data is not supported yet"));

    ExportFile file;
    file.source = path;
    file.relativePath = relative;
    fs::path output = relativeFolder.isEmpty() ? fs::path() : nativePath(relativeFolder);
    if (hasSuffix(name, u".enc"_s)) {
      const QByteArray* iv = _plan.batch.ivFor(relative);
      if (iv == nullptr)
        throw FormatError(uiText("vantrell::ExportPlan", "An encrypted file is not listed in batch.key"));
      file.iv = *iv;
      // Drops the four characters of the suffix whatever their case: "Clip.ENC" becomes
      // "Clip.mp4".
      output /= nativePath(name.left(name.size() - 4) + u".mp4"_s);
    } else {
      output /= nativeName;
    }
    file.output = output;
    // Compared without case and with the folder included: "clip.enc" collides with "Clip.mp4"
    // beside it, but not with "sub/clip.mp4".
    const QString lowerOutput = displayPath(output).toLower();
    if (_outputNames.contains(lowerOutput))
      throw FormatError(uiText("vantrell::ExportPlan", "Decrypted file names collide"));
    _outputNames.insert(lowerOutput);

    file.size = qint64(info.st_size);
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
  if (destination.empty()) throw FormatError(uiText("vantrell::ExportPlan", "Invalid decryption path"));
  fs::path normal = fs::absolute(destination).lexically_normal();
  // "/a/b/" normalises to a path with an empty last part, which would end up in `missing` as a
  // name. The root has no relative path and is left as it is.
  if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();

  std::vector<fs::path> missing;
  fs::path probe = normal;
  for (;;) {
    std::error_code error;
    if (fs::exists(probe, error)) break;
    if (!probe.has_relative_path())
      throw FormatError(uiText("vantrell::ExportPlan", "Invalid decryption path"));
    missing.push_back(probe.filename());
    probe = probe.parent_path();
  }
  fs::path resolved = fs::canonical(probe);
  // The missing names were collected from the last one upwards, so they go back in reverse. With
  // /data/link pointing to /mnt/x, "/data/link/new/out" collects "out", "new" and gives
  // "/mnt/x/new/out".
  for (auto part = missing.rbegin(); part != missing.rend(); ++part) resolved /= *part;
  return resolved;
}

bool isInside(const fs::path& path, const fs::path& folder) {
  auto inner = path.begin();
  for (auto outer = folder.begin(); outer != folder.end(); ++outer, ++inner) {
    if (outer->empty()) continue;  // a trailing separator
    // Whole components are compared, so "/a/bc" is not inside "/a/b".
    if (inner == path.end() || *inner != *outer) return false;
  }
  return true;
}

ExportPlan planExport(const QString& source, const QString& destination) {
  ExportPlan plan;
  plan.sourceReal = fs::canonical(nativePath(source));

  const auto refuseInsideSource = [&plan](const fs::path& candidate) {
    if (isInside(candidate, plan.sourceReal))
      throw FormatError(
          uiText("vantrell::ExportPlan", "The decryption path must not be inside the capture folder"));
  };
  const fs::path resolved = resolveDestination(nativePath(destination));
  // Checked before anything is created, so that a refused destination leaves no new folder in the
  // source, and again on the real path once the folder exists.
  refuseInsideSource(resolved);
  fs::create_directories(resolved);
  plan.destinationReal = fs::canonical(resolved);
  refuseInsideSource(plan.destinationReal);

  const fs::path keyFile = plan.sourceReal / "batch.key";
  std::error_code error;
  // symlink_status looks at the entry itself, so a link named batch.key is refused even when it
  // leads to a regular file.
  if (!fs::is_regular_file(fs::symlink_status(keyFile, error)))
    throw FormatError(uiText("vantrell::ExportPlan", "No valid batch.key"));
  // The key file is opened by its bytes: a folder name that is not UTF-8 has no text form.
  plan.batch = _readBatch(
      corePathFromNative(QByteArray::fromStdString(keyFile.native())).value_or(displayPath(keyFile)));
  Lister lister(plan);
  lister.walk(plan.sourceReal, QString());
  // The walk has already refused encrypted files without a record; this finds records without a
  // file. A record naming a hidden file also ends here, since the walk skips those.
  for (const BatchRecord& record : plan.batch.records) {
    if (!lister.listed().contains(record.name))
      throw FormatError(uiText("vantrell::ExportPlan", "Missing encrypted file: %1").arg(record.name));
  }
  return plan;
}

}  // namespace vantrell::detail
