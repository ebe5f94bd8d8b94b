#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace vantrell::test {

// A session folder inside a fresh temporary directory, removed with the object.
class SessionFolder {
 public:
  explicit SessionFolder(const QString& name = QStringLiteral("session"));

  const QString& path() const { return _path; }
  QString file(const QString& name) const;
  // Writes a file into the folder (or a subfolder of it) and returns its path.
  QString write(const QString& name, const QByteArray& content = {}) const;
  // A path beside the folder that does not exist yet.
  QString sibling(const QString& name) const;

 private:
  QTemporaryDir _root;
  QString _path;
};

}  // namespace vantrell::test
