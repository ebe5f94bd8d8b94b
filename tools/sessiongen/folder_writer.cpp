#include "folder_writer.h"

#include "gen_error.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace vantrell::sessiongen {

namespace {

// Buffers small writes so generators can emit a line at a time.
class PlainFileSink : public FileSink {
 public:
  explicit PlainFileSink(const QString& path) : _file(path) {
    // NewOnly: never overwrite something that was already there.
    if (!_file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
      throw GenError(u"cannot create %1: %2"_s.arg(path, _file.errorString()));
    _buffer.reserve(kBufferBytes);
  }

  void write(QByteArrayView bytes) override {
    if (_buffer.size() + bytes.size() > kBufferBytes) flush();
    if (bytes.size() >= kBufferBytes)
      writeOut(bytes);
    else
      _buffer.append(bytes);
  }

  void finish() override {
    flush();
    if (!_file.flush()) fail();
    _file.close();
  }

 private:
  static constexpr qsizetype kBufferBytes = 1 << 16;

  void flush() {
    if (_buffer.isEmpty()) return;
    writeOut(_buffer);
    _buffer.clear();
  }

  void writeOut(QByteArrayView bytes) {
    if (_file.write(bytes.data(), bytes.size()) != bytes.size()) fail();
  }

  [[noreturn]] void fail() {
    throw GenError(u"cannot write %1: %2"_s.arg(_file.fileName(), _file.errorString()));
  }

  QFile _file;
  QByteArray _buffer;
};

}  // namespace

PlainFolderWriter::PlainFolderWriter(const QString& folder) : _folder(folder) {}

std::unique_ptr<FileSink> PlainFolderWriter::create(const QString& name) {
  return std::make_unique<PlainFileSink>(_folder.filePath(name));
}

QString PlainFolderWriter::stagingPath(const QString& name) {
  return _folder.filePath(name);
}

void PlainFolderWriter::adoptStaged(const QString& name) {
  const QFileInfo info(_folder.filePath(name));
  if (!info.isFile() || info.size() == 0) throw GenError(u"%1 was not produced"_s.arg(info.filePath()));
}

}  // namespace vantrell::sessiongen
