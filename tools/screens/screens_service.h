#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

class QProcess;

namespace vantrell::screens {

// The reference service (vantrell-devservice from bin/) on an ephemeral
// loopback port with a fresh data folder, for as long as the object lives.
class ScreensService {
 public:
  // Throws std::runtime_error when it does not report ready within 10 s.
  explicit ScreensService(const QString& binary);
  ~ScreensService();
  ScreensService(const ScreensService&) = delete;
  ScreensService& operator=(const ScreensService&) = delete;

  // http://127.0.0.1:PORT/vantrell
  QString baseUrl() const { return _baseUrl; }

 private:
  QTemporaryDir _data;
  std::unique_ptr<QProcess> _process;
  QString _baseUrl;
};

// Writes a session folder with vantrell-sessiongen into `outDir` and returns its
// path; throws std::runtime_error when the generator fails.
QString generateSession(const QString& binary, const QString& outDir, const QStringList& arguments);

}  // namespace vantrell::screens
