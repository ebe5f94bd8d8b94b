/*
 * Builds real session folders on disk, scans them and checks the resulting assets, serial and
 * duration. Without a template, only files whose names have a built-in role become assets; with
 * one, its rules take part and the remaining files become attachments. The later tests cover
 * failures: template errors must reach the caller as exceptions, while odd directory entries must
 * not. Each test writes its files before scanning, and some add more and scan again.
 */
#include "capture/scan.h"
#include "session_folder.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace vantrell;
using vantrell::test::SessionFolder;

namespace {

// Keeps the scan's order, so comparing the list checks sorting as well as membership.
QStringList filenames(const FolderScan& scan) {
  QStringList names;
  for (const LocalAsset& asset : scan.assets) names.append(asset.filename);
  return names;
}

QStringList roles(const FolderScan& scan) {
  QStringList list;
  for (const LocalAsset& asset : scan.assets) list.append(asset.role);
  return list;
}

// The assertion returns only from this helper, so after a failed link the calling test still runs
// on with the failure recorded.
void symlinkOrFail(const QString& target, const QString& link) {
  ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
}

// Splices the rules in as raw JSON text, so they must be a complete JSON value: "[]" gives
// {"template_id": 7, "config": {"rules": []}}.
Json templateWithRules(const char* rules) {
  return Json::parse(std::string(R"({"template_id": 7, "config": {"rules": )") + rules + "}}");
}

}  // namespace

TEST(Scan, MissingFolderGivesOnlyTheFolderNameSerial) {
  SessionFolder folder;
  // The sibling is never created, so the serial can only come from the name: AB12 is the part
  // between the first two underscores.
  const FolderScan scan = scanSessionFolder(folder.sibling(u"ego_AB12_20240101_120000"_s));
  EXPECT_TRUE(scan.assets.isEmpty());
  EXPECT_EQ(scan.serial, u"AB12"_s);
  EXPECT_EQ(scan.durationSeconds, std::nullopt);

  // A file is not a folder either.
  const QString file = folder.write(u"ego_CD34_20240101_120000"_s, "x");
  const FolderScan fileScan = scanSessionFolder(file);
  EXPECT_TRUE(fileScan.assets.isEmpty());
  EXPECT_EQ(fileScan.serial, u"CD34"_s);
}

TEST(Scan, AssetsAreSortedByPathWithTheirFields) {
  SessionFolder folder;
  folder.write(u"imu.csv"_s, "12345");
  folder.write(u"b_camera.mp4"_s, "abc");
  folder.write(u"Camera_Left.MP4"_s, "");
  // Has no built-in role, so five files are written but four assets are expected.
  folder.write(u"notes.pdf"_s, "pdf");
  folder.write(u"task_overview.txt"_s, "sn: S1\nduration: 9.5");

  const FolderScan scan = scanSessionFolder(folder.path());
  // Code-unit order: upper case before lower case.
  EXPECT_EQ(filenames(scan),
            (QStringList{u"Camera_Left.MP4"_s, u"b_camera.mp4"_s, u"imu.csv"_s, u"task_overview.txt"_s}));
  EXPECT_EQ(roles(scan), (QStringList{u"video_left"_s, u"video_main"_s, u"imu"_s, u"meta"_s}));
  EXPECT_EQ(scan.serial, u"S1"_s);
  // The overview's 9.5 seconds come out as the whole number 10.
  EXPECT_EQ(scan.durationSeconds, 10);

  // Index 2 relies on the sorted order checked above. The expected size of 5 is the length of
  // "12345".
  const LocalAsset& imu = scan.assets[2];
  EXPECT_EQ(imu.path, folder.file(u"imu.csv"_s));
  EXPECT_EQ(imu.sizeBytes, 5);
  EXPECT_EQ(imu.mime, u"application/octet-stream"_s);
  EXPECT_FALSE(imu.complete);
  EXPECT_EQ(imu.bytesSent, 0);
  EXPECT_EQ(imu.labelId, std::nullopt);
  EXPECT_EQ(imu.remoteId, std::nullopt);
  EXPECT_EQ(scan.assets[3].mime, u"text/plain"_s);

  // A name shares its path's memory; changing either leaves the other as it was.
  LocalAsset copy = imu;
  // Writes within the name and then past its end, the two ways an edit could spill into the path.
  copy.filename.replace(0, 1, u'J');
  copy.filename.append(u".bak"_s);
  EXPECT_EQ(copy.filename, u"Jmu.csv.bak"_s);
  EXPECT_EQ(copy.path, folder.file(u"imu.csv"_s));
  copy.path.chop(4);
  EXPECT_EQ(imu.filename, u"imu.csv"_s);
  // No length is passed, so the conversion reads up to the first zero unit and would show extra
  // characters if the terminator were misplaced.
  EXPECT_EQ(QString::fromUtf16(reinterpret_cast<const char16_t*>(imu.filename.utf16())),
            u"imu.csv"_s);  // terminated where it ends

  // A trailing separator does not double the separator in paths.
  EXPECT_EQ(scanSessionFolder(folder.path() + u'/').assets[2].path, folder.file(u"imu.csv"_s));
}

TEST(Scan, HiddenFilesAndSubfoldersAreNeverScanned) {
  SessionFolder folder;
  folder.write(u".DS_Store"_s, "x");
  folder.write(u".camera.mp4"_s, "x");
  folder.write(u"videos/camera_left.mp4"_s, "x");
  EXPECT_TRUE(scanSessionFolder(folder.path()).assets.isEmpty());

  // The pattern "*" would take every name, so an empty result shows that hidden files and
  // subfolders are dropped whatever the rules say.
  const Json rules = templateWithRules(R"([{"role": "video_main", "patterns": ["*"]}])");
  EXPECT_TRUE(scanSessionFolder(folder.path(), rules).assets.isEmpty());
}

TEST(Scan, TemplateGivesEveryFileARole) {
  SessionFolder folder;
  folder.write(u"front.mp4"_s);
  folder.write(u"ch1_video_part2.enc"_s);
  folder.write(u"batch.key"_s);
  folder.write(u"imu.csv"_s);
  folder.write(u"notes.pdf"_s);
  // Two files show the fallbacks: imu.csv fits no rule and keeps its built-in role, and notes.pdf
  // has neither and becomes an attachment.
  const Json rules = templateWithRules(R"([
      {"role": "video_front", "patterns": ["front.mp4"]},
      {"role": "video_ch1", "patterns": ["ch?_video*.mp4"]}])");

  const FolderScan scan = scanSessionFolder(folder.path(), rules);
  EXPECT_EQ(filenames(scan), (QStringList{u"batch.key"_s, u"ch1_video_part2.enc"_s, u"front.mp4"_s,
                                          u"imu.csv"_s, u"notes.pdf"_s}));
  EXPECT_EQ(roles(scan),
            (QStringList{u"encryption_key"_s, u"video_ch1"_s, u"video_front"_s, u"imu"_s, u"attachment"_s}));
  EXPECT_EQ(scan.assets[1].mime, u"application/octet-stream"_s);
  EXPECT_EQ(scan.assets[2].mime, u"video/mp4"_s);
  EXPECT_EQ(scan.assets[4].mime, u"application/octet-stream"_s);
}

TEST(Scan, TemplateConflictFailsTheWholeScan) {
  SessionFolder folder;
  folder.write(u"a.mp4"_s);
  folder.write(u"cam_1.mp4"_s);
  // Only cam_1.mp4 fits both rules, and only because "*.MP4" is matched without regard to case;
  // a.mp4 fits just the second and is no conflict.
  const Json rules = templateWithRules(R"([
      {"role": "video_main", "patterns": ["cam_*"]},
      {"role": "video_aux", "patterns": ["*.MP4"]}])");
  try {
    scanSessionFolder(folder.path(), rules);
    // Reached only when the scan returns normally.
    FAIL() << "expected a format error";
  } catch (const FormatError& error) {
    EXPECT_EQ(error.message(), u"文件 cam_1.mp4 匹配多个模板角色"_s);
  }
}

TEST(Scan, MalformedTemplateFailsOnlyWhenAFileNeedsIt) {
  SessionFolder folder;
  folder.write(u".hidden"_s);
  // Valid JSON of the wrong shape: rules is an object where a list is expected. The hidden file
  // needs no role, so the first scan does not notice; camera.mp4 does.
  const Json broken = Json::parse(R"({"config": {"rules": {"role": "x"}}})");
  EXPECT_TRUE(scanSessionFolder(folder.path(), broken).assets.isEmpty());
  folder.write(u"camera.mp4"_s);
  EXPECT_THROW(scanSessionFolder(folder.path(), broken), Json::type_error);
}

// Links are followed; whatever cannot be resolved, read or decoded is passed
// over without failing the scan.
TEST(Scan, OddEntriesNeverBreakTheScan) {
  // The folder name carries a serial because the overview file below cannot be read; the scan must
  // fall back to AB12.
  SessionFolder folder(u"ego_AB12_20240101_120000"_s);
  // Lies outside the scanned folder, so it can appear only through the link. The inner scope
  // closes the file, so its 7 bytes are on disk before the scan.
  const QString target = folder.sibling(u"elsewhere.mp4"_s);
  {
    QFile out(target);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("1234567");
  }
  symlinkOrFail(target, folder.file(u"camera_left.mp4"_s));  // link to a file: sized by its target
  symlinkOrFail(folder.sibling(u"gone.mp4"_s), folder.file(u"camera_right.mp4"_s));  // dangling
  symlinkOrFail(folder.file(u"loop.mp4"_s), folder.file(u"loop.mp4"_s));             // loop onto itself
  symlinkOrFail(folder.file(u"b.mp4"_s), folder.file(u"a.mp4"_s));                   // loop of two
  symlinkOrFail(folder.file(u"a.mp4"_s), folder.file(u"b.mp4"_s));
  symlinkOrFail(folder.path(), folder.file(u"video.mp4"_s));  // link to a folder (itself)
  // Opening a FIFO for reading blocks until a writer appears, so a scan that tried to read this
  // one would hang.
  ASSERT_EQ(::mkfifo(QFile::encodeName(folder.file(u"meta.json"_s)).constData(), 0600), 0);  // never opened
  // A regular file whose read fails, even for root.
  symlinkOrFail(u"/proc/self/mem"_s, folder.file(u"task_overview.txt"_s));
  // Neither valid UTF-8 nor valid JSON. The file still becomes an asset; only its content yields
  // nothing.
  folder.write(u"meta_x.json"_s, "\x80\x81{not json");
  folder.write(u"camera.mp4\n"_s, "x");
  folder.write(u"audio part 1 ✓.wav"_s, "x");
  // A name that is not UTF-8 on disk.
  const QByteArray rawName = QFile::encodeName(folder.path()) + "/imu\xff.csv";
  {
    // Uses the C call because the name must reach the disk as raw bytes, and a QString cannot
    // carry the lone 0xff byte.
    FILE* raw = ::fopen(rawName.constData(), "w");
    ASSERT_NE(raw, nullptr);
    ::fclose(raw);
  }

  const FolderScan scan = scanSessionFolder(folder.path());
  EXPECT_EQ(filenames(scan), (QStringList{u"camera_left.mp4"_s, u"meta_x.json"_s, u"task_overview.txt"_s}));
  ASSERT_EQ(scan.assets.size(), 3);
  EXPECT_EQ(scan.assets[0].sizeBytes, 7);
  EXPECT_EQ(scan.serial, u"AB12"_s);

  // Under a template every listed regular file becomes an asset.
  const Json rules = templateWithRules(R"([{"role": "video_main", "patterns": ["camera*"]}])");
  const FolderScan all = scanSessionFolder(folder.path(), rules);
  // Six are the three from above plus the name ending in a newline, the .wav file and the
  // undecodable name. Dangling links, loops, the folder link and the FIFO stay out.
  EXPECT_EQ(all.assets.size(), 6) << filenames(all).join(u" | "_s).toStdString();

  ::unlink(rawName.constData());  // QTemporaryDir cannot remove a name it cannot decode
}
