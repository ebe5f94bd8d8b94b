/*
 * Creates a session folder under a temporary root and fills it with files for tests; failures
 * throw, so a test never continues on a half-made folder.
 */
#include "session_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace vantrell::test {

// _root is declared before _path, so the directory exists when the path is built from it.
SessionFolder::SessionFolder(const QString& name) : _path(_root.path() + u'/' + name) {
  if (!_root.isValid() || !QDir().mkpath(_path)) throw std::runtime_error("cannot create a session folder");
}

QString SessionFolder::file(const QString& name) const {
  return _path + u'/' + name;
}

QString SessionFolder::write(const QString& name, const QByteArray& content) const {
  const QString path = file(name);
  QDir().mkpath(QFileInfo(path).path());
  QFile out(path);
  if (!out.open(QIODevice::WriteOnly) || out.write(content) != content.size()) {
    throw std::runtime_error("cannot write a test file");
  }
  return path;
}

QString SessionFolder::sibling(const QString& name) const {
  return _root.path() + u'/' + name;
}

}  // namespace vantrell::test
