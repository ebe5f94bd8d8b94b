/*
 * Builds an export's output in a hidden, locked folder and renames it into place when complete, so
 * that unfinished output never carries the final name. Three things mark a running export: the
 * form of the folder name, a flock on the folder and an entry in a per-user record file. The
 * ExportStaging constructor sets them up, createFolders adds sub-folders, and publish sets
 * permissions, renames and drops the entry; without publish the destructor deletes everything. The
 * sweeps use the same marks the other way round: a folder with the right name and owner whose lock
 * can be taken has no export behind it and is removed.
 */
#include "decryption/export_staging.h"

#include "util/errors.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QString>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

using namespace Qt::StringLiterals;
namespace fs = std::filesystem;

namespace vantrell {

namespace detail {

namespace {

constexpr int kTempNameAttempts = 32;
// Shared by uniqueName and isTemporaryExportName. After a change, folders left behind under the
// old marker are no longer recognised by the sweeps.
constexpr std::string_view kMarker = "_decrypted_";
constexpr mode_t kPrivateFolder = 0700;

// Takes the error code as an argument so that callers can save errno before clean-up calls
// overwrite it.
[[noreturn]] void failFileSystem(const char* what, const fs::path& path, int error) {
  throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// Owns one file descriptor and closes it on scope exit; -1 means none, so the result of a failed
// open can be stored directly. release() hands the descriptor on, and the new holder must close
// it.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : _fd(fd) {}
  ~Descriptor() {
    if (_fd >= 0) ::close(_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return _fd; }
  int release() { return std::exchange(_fd, -1); }

 private:
  int _fd;
};

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The umask, read without changing it (changing it would race with other threads).
mode_t currentUmask() {
  // The value used when the status file cannot be opened or has no such line.
  mode_t value = 022;
  if (FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, "Umask:", 6) == 0) {
        // The field is octal text: "0022" becomes 022, which later turns 0666 into 0644.
        value = mode_t(std::strtoul(line + 6, nullptr, 8)) & 0777;
        break;
      }
    }
    std::fclose(status);
  }
  return value;
}

// Removes everything inside the folder open at `folderFd`, links as links.
bool removeContents(int folderFd) {
  // closedir closes the descriptor it was given, so the listing gets a duplicate and the caller's
  // stays open, together with any lock on it. The two share one read position, hence the rewind
  // before reading.
  const int listing = ::dup(folderFd);
  if (listing < 0) return false;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return false;
  }
  ::rewinddir(dir);
  bool ok = true;
  while (const dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // A link is not a folder here, so it is unlinked itself and its target is untouched. File
    // systems that do not report types give DT_UNKNOWN, which the open below settles.
    if (entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN) {
      if (::unlinkat(folderFd, name, 0) != 0 && errno != ENOENT) ok = false;
      continue;
    }
    const Descriptor child(::openat(folderFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (child.get() < 0) {
      // Not a folder after all (an unknown type), or gone.
      if (::unlinkat(folderFd, name, 0) != 0 && errno != ENOENT) ok = false;
      continue;
    }
    // The recursive call stands first so that it still runs after an earlier failure: as much as
    // possible is removed, and the result only tells whether something stayed.
    ok = removeContents(child.get()) && ok;
    if (::unlinkat(folderFd, name, AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
  }
  ::closedir(dir);
  return ok;
}

// Removed and Gone let the caller drop the record entry. Running and Kept leave it, so that a
// later sweep tries again.
enum class Sweep { Removed, Running, Gone, Kept };

// Removes the temporary folder `name` inside the folder open at `parentFd` when
// it is this user's and no export holds its lock.
Sweep removeIfStale(int parentFd, const char* name) {
  Descriptor folder(::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return errno == ENOENT ? Sweep::Gone : Sweep::Kept;
  struct stat info {};
  if (::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid()) return Sweep::Kept;
  // A flock belongs to the open it was made through, so this separate open is refused even when
  // the running export is in the same process. LOCK_NB keeps the sweep from waiting for that
  // export to end.
  if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? Sweep::Running : Sweep::Kept;
  // Locked: still the folder of that name? (Another sweep may have removed it
  // between our open and our lock.)
  struct stat named {};
  if (::fstatat(parentFd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(info, named))
    return Sweep::Gone;
  // The result is not needed: anything left inside makes the removal below fail as not empty,
  // which gives Kept. The lock is held until `folder` goes out of scope, after the name is gone.
  removeContents(folder.get());
  if (::unlinkat(parentFd, name, AT_REMOVEDIR) != 0) return errno == ENOENT ? Sweep::Gone : Sweep::Kept;
  return Sweep::Removed;
}

// The record lists absolute paths of temporary folders, each ended by a NUL
// byte (paths may hold any other byte). Every change happens under its lock.
class Record {
 public:
  // Opens (creating it and its folders when `create`) and locks the record; not
  // usable() when there is no record or it cannot be opened.
  explicit Record(bool create) {
    const fs::path path = exportRecordPath();
    if (path.empty()) return;
    // Failures are not reported here; they show when the record itself cannot be opened.
    if (create) makePrivateFolders(path.parent_path());
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
    Descriptor fd(::open(path.c_str(), flags, 0600));
    if (fd.get() < 0) return;
    // Waits for other holders, and starts again when a signal interrupts the wait. On any other
    // error the local Descriptor closes the file and the record stays unusable.
    while (::flock(fd.get(), LOCK_EX) != 0) {
      if (errno != EINTR) return;
    }
    _fd = fd.release();
  }
  ~Record() {
    if (_fd >= 0) ::close(_fd);  // also releases the lock
  }
  Record(const Record&) = delete;
  Record& operator=(const Record&) = delete;

  bool usable() const { return _fd >= 0; }

  std::vector<std::string> entries() const {
    std::string bytes;
    char chunk[4096];
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(_fd, chunk, sizeof chunk, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      bytes.append(chunk, size_t(got));
      at += got;
    }
    std::vector<std::string> list;
    size_t start = 0;
    // Empty entries are skipped: "a", NUL, NUL, "b", NUL gives "a" and "b".
    for (size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
      if (end > start) list.push_back(bytes.substr(start, end - start));
    return list;  // a torn last entry (no NUL) is dropped
  }

  void write(const std::vector<std::string>& list) const {
    std::string bytes;
    for (const std::string& entry : list) bytes.append(entry).push_back('\0');
    // Rewritten in place, because the lock is on this very file: a replacement renamed over it
    // would be a different file, with a lock of its own.
    if (::ftruncate(_fd, 0) != 0) return;
    for (size_t done = 0; done < bytes.size();) {
      const ssize_t put = ::pwrite(_fd, bytes.data() + done, bytes.size() - done, off_t(done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return;
      // pwrite may store less than asked, so the loop goes on from the first byte not yet written.
      done += size_t(put);
    }
  }

 private:
  static void makePrivateFolders(const fs::path& folder) {
    fs::path partial;
    // Builds the path one part at a time, "/", "/home" and so on, because mkdir does not create
    // parents.
    for (const fs::path& part : folder) {
      partial /= part;
      ::mkdir(partial.c_str(), kPrivateFolder);  // existing ones stay as they are
    }
  }

  int _fd = -1;
};

void recordAdd(const fs::path& folder) {
  // The lock lasts as long as `record`, so reading, appending and writing are one step for other
  // processes and no entry added meanwhile is lost.
  const Record record(true);
  if (!record.usable()) return;  // the sweep of the destination still finds it
  std::vector<std::string> list = record.entries();
  list.push_back(folder.native());
  record.write(list);
}

void recordRemove(const std::vector<std::string>& folders) {
  if (folders.empty()) return;
  // Opened without creating: when there is no record, there is nothing to take out of it.
  const Record record(false);
  if (!record.usable()) return;
  std::vector<std::string> list = record.entries();
  const auto listed = [&folders](const std::string& entry) {
    return std::find(folders.begin(), folders.end(), entry) != folders.end();
  };
  // The file is rewritten only when an entry was really dropped. Entries are compared byte for
  // byte, so callers must pass the path in the spelling that was recorded.
  const size_t before = list.size();
  list.erase(std::remove_if(list.begin(), list.end(), listed), list.end());
  if (list.size() != before) record.write(list);
}

std::string uniqueName(const fs::path& sourceName) {
  // Must keep to the form isTemporaryExportName accepts, or a sweep would never find the folder.
  // The random part is padded to eight lower-case hex digits: 0xbeef becomes "0000beef".
  const QString suffix = QDateTime::currentDateTimeUtc().toString(u"yyyyMMdd-HHmmss"_s) + u'-' +
                         QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
  return "." + sourceName.native() + std::string(kMarker) + suffix.toStdString();
}

}  // namespace

fs::path exportRecordPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  fs::path base;
  // An empty variable fails this test too, as its first character is the ending NUL.
  if (state != nullptr && state[0] == '/') {
    base = state;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    base = fs::path(home) / ".local" / "state";
  }
  return base / "vantrell" / "exports-running";
}

bool isTemporaryExportName(std::string_view name) {
  // "." + at least one byte + marker + "yyyyMMdd-HHmmss-" + 8 hex digits.
  constexpr size_t kSuffix = 24;
  // The shortest accepted name has 37 bytes: the dot, one byte of source name, 11 of marker and 24
  // of suffix.
  if (name.size() < 2 + kMarker.size() + kSuffix || name.front() != '.') return false;
  const std::string_view suffix = name.substr(name.size() - kSuffix);
  if (name.substr(name.size() - kSuffix - kMarker.size(), kMarker.size()) != kMarker) return false;
  for (size_t i = 0; i < kSuffix; ++i) {
    const unsigned char c = static_cast<unsigned char>(suffix[i]);
    // Positions 8 and 15 hold the dashes, those before 15 are decimal digits, and 16 to 23 are
    // lower-case hex.
    const bool ok = (i == 8 || i == 15) ? c == '-'
                    : i < 15            ? std::isdigit(c) != 0
                                        : (std::isdigit(c) != 0 || (c >= 'a' && c <= 'f'));
    if (!ok) return false;
  }
  return true;
}

namespace {

int sweepIn(int parentFd, const fs::path& destination) {
  const int listing = ::dup(parentFd);
  if (listing < 0) return 0;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return 0;
  }
  ::rewinddir(dir);
  // Names are gathered first and the listing closed, so folders are not removed from a directory
  // while it is being read.
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(dir)) {
    if ((entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN) && isTemporaryExportName(entry->d_name))
      candidates.emplace_back(entry->d_name);
  }
  ::closedir(dir);

  int removed = 0;
  std::vector<std::string> forget;
  for (const std::string& name : candidates) {
    const Sweep outcome = removeIfStale(parentFd, name.c_str());
    if (outcome == Sweep::Removed) ++removed;
    // Built as in the constructor, destination plus name, so that it equals the recorded string.
    if (outcome == Sweep::Removed || outcome == Sweep::Gone) forget.push_back((destination / name).native());
  }
  recordRemove(forget);
  return removed;
}

}  // namespace

int sweepStaleExportsIn(const fs::path& destination) {
  const Descriptor parent(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) return 0;
  return sweepIn(parent.get(), destination);
}

ExportStaging::ExportStaging(const fs::path& destination, const fs::path& sourceName)
    : _destination(destination) {
  Descriptor parent(::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) failFileSystem("cannot open the destination folder", destination, errno);
  sweepIn(parent.get(), destination);

  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    const std::string name = uniqueName(sourceName);
    const fs::path path = destination / name;
    // In the record before it exists: however early this process dies, a later
    // start knows where to look.
    recordAdd(path);
    if (::mkdirat(parent.get(), name.c_str(), kPrivateFolder) != 0) {
      // Saved first, because the record functions make system calls that can change errno.
      const int code = errno;
      recordRemove({path.native()});
      if (code == EEXIST) continue;
      failFileSystem("cannot create the output folder", path, code);
    }
    Descriptor folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // A sweep in another process may have taken the new folder before our lock:
    // it is ours only when we hold the lock and it still has its name.
    struct stat info {};
    struct stat named {};
    if (folder.get() < 0 || ::flock(folder.get(), LOCK_EX | LOCK_NB) != 0 ||
        ::fstat(folder.get(), &info) != 0 ||
        ::fstatat(parent.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(info, named)) {
      recordRemove({path.native()});
      continue;
    }
    // The mode asked for above is narrowed by the umask; private means 0700 exactly.
    if (::fchmod(folder.get(), kPrivateFolder) != 0) {
      const int code = errno;
      ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR);
      recordRemove({path.native()});
      failFileSystem("cannot create the output folder", path, code);
    }
    // Set only once everything has succeeded. A constructor that throws runs no destructor, so
    // until here the local Descriptors own both folders.
    _name = name;
    _path = path;
    _parentFd = parent.release();
    _folderFd = folder.release();
    return;
  }
  failFileSystem("cannot create the output folder", destination, EEXIST);
}

ExportStaging::~ExportStaging() {
  // The lock is released last, by the close below, so no sweep can take the folder while it is
  // being emptied.
  if (!_published && _folderFd >= 0) {
    removeContents(_folderFd);
    ::unlinkat(_parentFd, _name.c_str(), AT_REMOVEDIR);
  }
  if (!_published && !_path.empty()) recordRemove({_path.native()});
  if (_folderFd >= 0) ::close(_folderFd);
  if (_parentFd >= 0) ::close(_parentFd);
}

void ExportStaging::createFolders(const std::vector<fs::path>& folders) const {
  for (const fs::path& folder : folders) {
    // A folder that already exists counts as created, so repeats in the list do no harm.
    if (::mkdirat(_folderFd, folder.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
      failFileSystem("cannot create the output folder", _path / folder, errno);
  }
}

fs::path ExportStaging::publish(const std::vector<fs::path>& files, const std::vector<fs::path>& folders) {
  const mode_t mask = currentUmask();
  for (const fs::path& file : files) {
    // With a umask of 022, files become 0644 and folders 0755. The top folder is still 0700, so
    // other users cannot reach them yet.
    if (::fchmodat(_folderFd, file.c_str(), 0666 & ~mask, 0) != 0)
      failFileSystem("cannot set permissions", _path / file, errno);
  }
  for (const fs::path& folder : folders) {
    if (::fchmodat(_folderFd, folder.c_str(), 0777 & ~mask, 0) != 0)
      failFileSystem("cannot set permissions", _path / folder, errno);
  }

  const std::string finalName = _name.substr(1);
  const fs::path finalPath = _destination / finalName;
  struct stat existing {};
  if (::fstatat(_parentFd, finalName.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
    throw FormatError(uiText("vantrell::ExportStaging", "The output folder already exists. Try again."));
  // The check above gives the plain message in the usual case; RENAME_NOREPLACE covers a folder
  // that appears between that check and this call.
  if (::renameat2(_parentFd, _name.c_str(), _parentFd, finalName.c_str(), RENAME_NOREPLACE) != 0) {
    const int code = errno;
    if (code == EEXIST || code == ENOTEMPTY)
      throw FormatError(uiText("vantrell::ExportStaging", "The output folder already exists. Try again."));
    throw fs::filesystem_error("cannot rename the output folder", _path, finalPath,
                               std::error_code(code, std::generic_category()));
  }
  // Set right after the rename, so that whatever happens below, the destructor no longer deletes
  // the output.
  _published = true;
  // Opened up only under its final name.
  ::fchmod(_folderFd, 0777 & ~mask);
  // After the rename, so a crash in between leaves only an entry for a folder that is gone, which
  // the next sweep drops.
  recordRemove({_path.native()});
  return finalPath;
}

}  // namespace detail

int sweepStaleExports() {
  std::vector<std::string> listed;
  {
    // The record is closed at the end of this block, before the sweep. recordRemove opens it anew
    // and would otherwise wait forever for the lock held here; it also reads the entries again, so
    // those added meanwhile survive.
    const detail::Record record(false);
    if (!record.usable()) return 0;
    listed = record.entries();
  }
  int removed = 0;
  std::vector<std::string> forget;
  for (const std::string& entry : listed) {
    const fs::path folder(entry);
    const std::string name = folder.filename().native();
    // An entry leads to deletion, so its form is checked before anything is opened. One that fails
    // is dropped from the record, and what it points to is left alone.
    if (!folder.is_absolute() || !detail::isTemporaryExportName(name)) {
      forget.push_back(entry);  // not something an export wrote
      continue;
    }
    const detail::Descriptor parent(::open(folder.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) continue;  // a drive not mounted now: kept for a later start
    const detail::Sweep outcome = detail::removeIfStale(parent.get(), name.c_str());
    if (outcome == detail::Sweep::Removed) ++removed;
    if (outcome == detail::Sweep::Removed || outcome == detail::Sweep::Gone) forget.push_back(entry);
  }
  detail::recordRemove(forget);
  return removed;
}

}  // namespace vantrell
