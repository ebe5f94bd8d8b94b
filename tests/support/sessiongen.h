#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <stdexcept>

namespace vantrell::test {

// vantrell-sessiongen ended with an error; carries its exit code and stderr.
class SessionGenFailed : public std::runtime_error {
 public:
  SessionGenFailed(int exitCode, const QString& errorOutput);
  int exitCode() const { return _exitCode; }
  const QString& errorOutput() const { return _errorOutput; }

 private:
  int _exitCode;
  QString _errorOutput;
};

// Runs `vantrell-sessiongen plain OUTDIR OPTIONS...` and returns the absolute
// path of the session folder it created, e.g.
//   makePlainSession(tmp.path(), {u"--kit"_s, u"quad"_s, u"--omit"_s, u"imu"_s});
// Throws SessionGenFailed when the tool refuses or fails, std::runtime_error
// when it cannot be run at all.
QString makePlainSession(const QString& outDir, const QStringList& options = {},
                         std::chrono::milliseconds limit = std::chrono::seconds(120));

// An encrypted session folder and the device key that opens it.
struct EncryptedSession {
  QString folder;
  QString privateKeyPath;
  QString privateKeyPem;
};

// Runs `vantrell-sessiongen encrypted OUTDIR OPTIONS...`. Unless the options
// name --key-out or --private-key, a new device key is written beside the folder.
// The same options with makePlainSession give the same plaintext videos (as
// ".mp4" where this folder has ".enc").
EncryptedSession makeEncryptedSession(const QString& outDir, const QStringList& options = {},
                                      std::chrono::milliseconds limit = std::chrono::seconds(120));

// Runs the tool with any argument list and returns its stdout, trimmed.
QString runSessionGen(const QStringList& arguments,
                      std::chrono::milliseconds limit = std::chrono::seconds(120));

}  // namespace vantrell::test
