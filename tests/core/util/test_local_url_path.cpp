// Local file URLs from the desktop reach the folder whose name has exactly
// those bytes, never a look-alike whose name holds U+FFFD instead.
#include "capture/drop_paths.h"
#include "util/local_url_path.h"
#include "util/native_path.h"

#include <QDir>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

using namespace Qt::StringLiterals;
using namespace vantrell;

namespace {

QUrl urlOf(const QByteArray& native) {
  return QUrl::fromEncoded("file://" + native.toPercentEncoding("/"), QUrl::StrictMode);
}

bool sameInode(const QString& corePath, const QByteArray& native) {
  struct stat a {};
  struct stat b {};
  return ::stat(QFile::encodeName(corePath).constData(), &a) == 0 && ::stat(native.constData(), &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class LocalUrlPath : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    root = QFile::encodeName(tmp.path());
    // The folder named with 0xff, a look-alike beside it, each with a file.
    ASSERT_EQ(::mkdir(raw().constData(), 0700), 0);
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(u"session-\uFFFD"_s)));
    for (const QByteArray& file :
         {raw() + "/a.mp4", QFile::encodeName(tmp.filePath(u"session-\uFFFD/b.mp4"_s))}) {
      const int fd = ::open(file.constData(), O_CREAT | O_WRONLY, 0600);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    ASSERT_TRUE(QDir().mkpath(tmp.filePath(u"中文 目录%20x"_s)));
  }
  void TearDown() override {
    // QTemporaryDir cannot name what it should remove here.
    std::error_code error;
    std::filesystem::remove_all(root.toStdString(), error);
  }
  QByteArray raw() const { return root + "/session-\xff"; }

  QTemporaryDir tmp;
  QByteArray root;
};

}  // namespace

TEST_F(LocalUrlPath, DroppedUrlsReachTheFoldersWithThoseBytes) {
  const QString utf8Folder = tmp.filePath(u"中文 目录%20x"_s);
  struct Case {
    const char* name;
    QUrl url;
    QByteArray reaches;  // native folder the path must be; empty: left out
    std::optional<QString> exactly;
  };
  const Case cases[] = {
      {"utf-8 folder as toLocalFile gives it", QUrl::fromLocalFile(utf8Folder), QFile::encodeName(utf8Folder),
       utf8Folder},
      {"folder with 0xff", urlOf(raw()), raw(), std::nullopt},
      {"file in that folder gives the folder", urlOf(raw() + "/a.mp4"), raw(), std::nullopt},
      {"file with 0xfe in a utf-8 folder", urlOf(QFile::encodeName(utf8Folder) + "/c-\xfe.mp4"),
       QFile::encodeName(utf8Folder), utf8Folder},
      {"missing path with 0xff", urlOf(root + "/gone-\xff"), {}, {}},
      {"not a local file", QUrl(u"https://example.org/session-%FF"_s), {}, {}},
  };
  // A file whose own name is not UTF-8, in a UTF-8 folder.
  const QByteArray oddFile = QFile::encodeName(utf8Folder) + "/c-\xfe.mp4";
  const int fd = ::open(oddFile.constData(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QStringList paths = droppedCorePaths(QList<QUrl>{c.url});
    if (c.reaches.isEmpty()) {
      EXPECT_TRUE(paths.isEmpty()) << paths.join(u' ').toStdString();
      continue;
    }
    ASSERT_EQ(paths.size(), 1);
    if (c.exactly) {
      EXPECT_EQ(paths[0], *c.exactly);
    }
    EXPECT_TRUE(sameInode(paths[0], c.reaches));
    EXPECT_EQ(nativeFromCorePath(paths[0]), c.reaches);
    // Nothing below the look-alike is seen through it.
    if (c.reaches == raw()) {
      EXPECT_TRUE(QFile::exists(paths[0] + u"/a.mp4"_s));
      EXPECT_FALSE(QFile::exists(paths[0] + u"/b.mp4"_s));
      EXPECT_EQ(printablePath(paths[0]), tmp.filePath(u"session-\uFFFD"_s));
    }
    // The drop rules take the path as any other folder.
    EXPECT_EQ(droppedSessionFolder(paths), paths[0]);
  }

  // Drops carry their URLs in mime data; a folder picker's answer goes the same way.
  QMimeData mime;
  mime.setUrls({QUrl(u"https://example.org/"_s), urlOf(raw() + "/a.mp4")});
  const QStringList fromMime = droppedCorePaths(&mime);
  ASSERT_EQ(fromMime.size(), 1);
  EXPECT_EQ(nativeFromCorePath(fromMime[0]), raw());
  EXPECT_TRUE(droppedCorePaths(static_cast<const QMimeData*>(nullptr)).isEmpty());
  const std::optional<QString> picked = corePathFromLocalUrl(urlOf(raw()));
  ASSERT_TRUE(picked.has_value());
  EXPECT_TRUE(sameInode(*picked, raw()));
  EXPECT_EQ(corePathFromLocalUrl(QUrl::fromLocalFile(utf8Folder)), utf8Folder);
  EXPECT_EQ(corePathFromLocalUrl(QUrl()), std::nullopt);
  EXPECT_EQ(corePathFromLocalUrl(urlOf(root + "/gone-\xff")), std::nullopt);
}
