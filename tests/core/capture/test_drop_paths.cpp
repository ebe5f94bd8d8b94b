/*
 * Checks which session folder a list of dropped paths leads to, using real files, links and a pipe
 * in a temporary directory. Entries are tried in order: a folder stands for itself, a file for the
 * folder holding it, and others are passed over.
 */
#include "capture/drop_paths.h"
#include "session_folder.h"

#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace vantrell;
using vantrell::test::SessionFolder;

TEST(DropPaths, FirstFolderOrFileDecides) {
  SessionFolder folder;
  const QString file = folder.write(u"camera_left.mp4"_s, "x");
  const QString missing = folder.sibling(u"missing"_s);
  const QString link = folder.sibling(u"link"_s);
  ASSERT_EQ(::symlink(QFile::encodeName(folder.path()).constData(), QFile::encodeName(link).constData()), 0);
  const QString dangling = folder.sibling(u"dangling"_s);
  ASSERT_EQ(::symlink(QFile::encodeName(missing).constData(), QFile::encodeName(dangling).constData()), 0);
  // A pipe exists on disk but is neither a regular file nor a folder.
  const QString fifo = folder.sibling(u"fifo"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

  EXPECT_EQ(droppedSessionFolder({file}), folder.path());
  EXPECT_EQ(droppedSessionFolder({missing, folder.path()}), folder.path());
  // The first three entries are skipped, so the file decides and its parent is returned.
  EXPECT_EQ(droppedSessionFolder({u""_s, dangling, fifo, file, missing}), folder.path());
  EXPECT_EQ(droppedSessionFolder({link}), link);  // a linked folder is returned as dropped
  EXPECT_EQ(droppedSessionFolder({missing, dangling, fifo}), std::nullopt);
  EXPECT_EQ(droppedSessionFolder({}), std::nullopt);
}
