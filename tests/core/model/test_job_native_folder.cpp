// A job whose folder name is not UTF-8 is stored by the folder's bytes, never
// by the alias it has while the program runs, and finds that very folder again.
#include "capture/scan.h"
#include "model/models.h"
#include "support/sessiongen.h"
#include "util/errors.h"
#include "util/native_path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::test;

namespace {

class JobNativeFolder : public ::testing::Test {
 protected:
  void TearDown() override {
    // QTemporaryDir cannot name what it should remove here.
    std::error_code error;
    std::filesystem::remove_all(QFile::encodeName(tmp.path()).toStdString(), error);
  }
  QByteArray native(const char* name) const { return QFile::encodeName(tmp.path()) + '/' + name; }
  QString lookAlike(const char* stem) const { return tmp.filePath(QString::fromUtf8(stem) + u"-\uFFFD"_s); }

  QTemporaryDir tmp;
};

UploadJob jobFor(const QString& folder) {
  UploadJob job;
  job.id = u"j1"_s;
  job.sessionId = u"S1"_s;
  job.folder = folder;
  job.files = scanSessionFolder(folder).assets;
  return job;
}

}  // namespace

TEST_F(JobNativeFolder, StoredByItsBytesAndRestoredToTheSameFolder) {
  const QByteArray raw = native("session-\xff");
  ASSERT_EQ(
      ::rename(QFile::encodeName(makePlainSession(tmp.path(), {u"--serial"_s, u"VS24A0001"_s})).constData(),
               raw.constData()),
      0);
  // A look-alike with another serial beside it must never be reached.
  makePlainSession(tmp.path(), {u"--serial"_s, u"VS24A0002"_s, u"--folder-name"_s, u"session-\uFFFD"_s});

  const std::optional<QString> alias = corePathFromNative(raw);
  ASSERT_TRUE(alias.has_value());
  const UploadJob job = jobFor(*alias);
  ASSERT_FALSE(job.files.isEmpty());
  EXPECT_EQ(job.shownFolder(), lookAlike("session"));

  const Json stored = job.toJson();
  const QString text = qstr(stored.dump());
  EXPECT_FALSE(text.contains(u"/proc/self/fd"_s)) << text.toStdString();
  EXPECT_EQ(qstr(stored["folder"].get<std::string>()), lookAlike("session"));
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(stored["folder_native"].get<std::string>())),
            raw);
  const Json& file = stored["files"][0];
  EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString(file["path_native"].get<std::string>())),
            raw + '/' + job.files[0].filename.toUtf8());

  // Read back as after a restart: the path is made from the bytes.
  const UploadJob restored = UploadJob::fromJson(stored);
  EXPECT_EQ(nativeFromCorePath(restored.folder), raw);
  EXPECT_EQ(restored.shownFolder(), lookAlike("session"));
  EXPECT_EQ(scanSessionFolder(restored.folder).serial, u"VS24A0001"_s);
  ASSERT_EQ(restored.files.size(), job.files.size());
  for (const LocalAsset& asset : restored.files)
    EXPECT_TRUE(QFile::exists(asset.path)) << asset.path.toStdString();
  EXPECT_EQ(nativeFromCorePath(restored.files[0].path), raw + '/' + restored.files[0].filename.toUtf8());
  EXPECT_EQ(restored.toJson(), stored);

  // UTF-8 folders are stored exactly as before, without bytes.
  const Json plain = jobFor(lookAlike("session")).toJson();
  EXPECT_EQ(qstr(plain["folder"].get<std::string>()), lookAlike("session"));
  EXPECT_FALSE(plain.contains("folder_native"));
  EXPECT_FALSE(plain["files"][0].contains("path_native"));
}

TEST_F(JobNativeFolder, FolderMissingAtRestoreKeepsItsBytesUntilItIsBack) {
  const QByteArray raw = native("later-\xff");
  UploadJob gone;
  gone.id = u"j2"_s;
  gone.sessionId = u"S2"_s;
  Json stored = gone.toJson();
  stored["folder"] = ustr(lookAlike("later"));
  stored["folder_native"] = raw.toBase64().toStdString();
  ASSERT_TRUE(QDir().mkpath(lookAlike("later")));  // a look-alike is there, the folder is not

  UploadJob restored = UploadJob::fromJson(stored);
  EXPECT_TRUE(hasNativeBytes(restored.folder));
  EXPECT_EQ(restored.shownFolder(), lookAlike("later"));
  const Json again = restored.toJson();  // written back with the same bytes
  EXPECT_EQ(again["folder"], stored["folder"]);
  EXPECT_EQ(again["folder_native"], stored["folder_native"]);
  EXPECT_FALSE(restored.reopenNativePaths());

  const QString made = makePlainSession(tmp.path(), {u"--serial"_s, u"VS24A0003"_s});
  ASSERT_EQ(::rename(QFile::encodeName(made).constData(), raw.constData()), 0);
  ASSERT_TRUE(restored.reopenNativePaths());
  EXPECT_EQ(nativeFromCorePath(restored.folder), raw);
  EXPECT_EQ(scanSessionFolder(restored.folder).serial, u"VS24A0003"_s);

  // Bytes that are not base64 make a broken record, like any other wrong value.
  stored["folder_native"] = "not base64!";
  EXPECT_THROW(UploadJob::fromJson(stored), FormatError);
}
