#pragma once

#include <QByteArrayView>
#include <QDir>
#include <QString>

#include <memory>

namespace vantrell::sessiongen {

// One file being written. Content arrives in pieces so large files never sit in
// memory; finish() makes the file complete (and reports any write failure).
class FileSink {
 public:
  virtual ~FileSink() = default;
  virtual void write(QByteArrayView bytes) = 0;
  virtual void finish() = 0;
};

// Where the session's files go. The plain writer stores them as they are; an
// encrypting writer would seal each file into blocks and add its key file in
// finish(), without the content generators knowing.
class FolderWriter {
 public:
  virtual ~FolderWriter() = default;

  virtual std::unique_ptr<FileSink> create(const QString& name) = 0;

  // For files made by an external program (ffmpeg): the path it should write
  // to, and the call that takes the finished file over.
  virtual QString stagingPath(const QString& name) = 0;
  virtual void adoptStaged(const QString& name) = 0;

  virtual void finish() = 0;
};

// Writes every file unchanged into the session folder, which must exist.
class PlainFolderWriter : public FolderWriter {
 public:
  explicit PlainFolderWriter(const QString& folder);

  std::unique_ptr<FileSink> create(const QString& name) override;
  QString stagingPath(const QString& name) override;
  void adoptStaged(const QString& name) override;
  void finish() override {}

 private:
  QDir _folder;
};

}  // namespace vantrell::sessiongen
