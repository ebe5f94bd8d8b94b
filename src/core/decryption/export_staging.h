#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace vantrell {

// Removes what exports that never finished (killed, crashed, power lost) left
// behind: every temporary output folder in the user's record of running exports
// whose export is no longer running, in any process. Folders of exports that
// are still running are left alone. Call it when a program starts; it never
// throws. Returns the number of folders removed.
int sweepStaleExports();

namespace detail {

// The user's record of running exports: $XDG_STATE_HOME/vantrell/exports-running
// (~/.local/state/vantrell/ when XDG_STATE_HOME is unset or not absolute); empty
// when neither gives a home for it.
std::filesystem::path exportRecordPath();

// Whether `name` has the form of an export's temporary output folder:
// "." + source name + "_decrypted_" + yyyyMMdd-HHmmss-xxxxxxxx.
bool isTemporaryExportName(std::string_view name);

// Removes the temporary output folders directly inside `destination` that belong
// to this user and whose export is no longer running. Never throws; returns the
// number removed.
int sweepStaleExportsIn(const std::filesystem::path& destination);

// The temporary output folder of one running export. While it exists it is
// private (0700, files 0600), locked (flock on the folder itself: an export that
// dies releases it with its descriptors, and a sweep takes it only then) and
// listed in the user's record, so that a later start removes it after a crash.
class ExportStaging {
 public:
  // Sweeps stale folders out of `destination` (an existing folder), then creates
  // "." + sourceName + "_decrypted_" + a unique suffix in it. Throws
  // std::filesystem::filesystem_error.
  ExportStaging(const std::filesystem::path& destination, const std::filesystem::path& sourceName);
  // Removes the folder and its record entry unless published.
  ~ExportStaging();
  ExportStaging(const ExportStaging&) = delete;
  ExportStaging& operator=(const ExportStaging&) = delete;

  const std::filesystem::path& path() const { return _path; }

  // Creates `folders` (relative, parents listed before their children) inside
  // the temporary folder, private like it.
  void createFolders(const std::vector<std::filesystem::path>& folders) const;

  // Gives `files` and `folders` (relative) and the folder itself the permissions
  // the user's umask asks for, then the final name (the temporary name without
  // its leading "."), never replacing anything. Returns the final path. Throws
  // FormatError "输出目录已存在，请重试" or std::filesystem::filesystem_error.
  std::filesystem::path publish(const std::vector<std::filesystem::path>& files,
                                const std::vector<std::filesystem::path>& folders);

 private:
  std::filesystem::path _destination;
  std::filesystem::path _path;
  std::string _name;
  int _parentFd = -1;
  int _folderFd = -1;  // holds the lock
  bool _published = false;
};

}  // namespace detail

}  // namespace vantrell
