/*
 * Runs the external session generator as a child process and turns what it prints into folders and
 * keys for tests. The plain and the encrypted helper both go through runSessionGen, which blocks
 * until the tool ends and reports a failed run as an exception. Each helper then checks that the
 * printed path is a folder before handing it out.
 */
#include "support/sessiongen.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

using namespace Qt::StringLiterals;

namespace vantrell::test {

namespace {

QString sessionGenBinary() {
#ifdef VANTRELL_SESSIONGEN_BIN
  return QString::fromUtf8(VANTRELL_SESSIONGEN_BIN);
#else
  throw std::runtime_error("vantrell-sessiongen is not part of this build");
#endif
}

}  // namespace

SessionGenFailed::SessionGenFailed(int exitCode, const QString& errorOutput)
    : std::runtime_error(
          u"vantrell-sessiongen failed (exit code %1): %2"_s.arg(exitCode).arg(errorOutput).toStdString()),
      _exitCode(exitCode),
      _errorOutput(errorOutput) {}

QString runSessionGen(const QStringList& arguments, std::chrono::milliseconds limit) {
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(sessionGenBinary(), arguments);
  if (!process.waitForStarted(10'000))
    throw std::runtime_error("cannot start vantrell-sessiongen: " + process.errorString().toStdString());
  if (!process.waitForFinished(int(limit.count()))) {
    // kill() only requests the end, so a second, bounded wait lets the child go away before the
    // QProcess is destroyed.
    process.kill();
    process.waitForFinished(5000);
    throw std::runtime_error("vantrell-sessiongen did not finish in time");
  }
  const QString errorOutput = QString::fromUtf8(process.readAllStandardError()).trimmed();
  // A crashed process has no meaningful exit code, so -1 stands in for it; this has to be tested
  // before exitCode() is looked at.
  if (process.exitStatus() != QProcess::NormalExit) throw SessionGenFailed(-1, errorOutput);
  if (process.exitCode() != 0) throw SessionGenFailed(process.exitCode(), errorOutput);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString makePlainSession(const QString& outDir, const QStringList& options, std::chrono::milliseconds limit) {
  const QString folder = runSessionGen(QStringList{u"plain"_s, outDir} + options, limit);
  if (!QFileInfo(folder).isDir())
    throw std::runtime_error("vantrell-sessiongen printed no folder: " + folder.toStdString());
  return folder;
}

EncryptedSession makeEncryptedSession(const QString& outDir, const QStringList& options,
                                      std::chrono::milliseconds limit) {
  // The first printed line is the folder and an optional second one the key path; skipping empty
  // parts keeps blank lines from shifting them.
  const QStringList printed =
      runSessionGen(QStringList{u"encrypted"_s, outDir} + options, limit).split(u'\n', Qt::SkipEmptyParts);
  EncryptedSession session;
  session.folder = printed.value(0).trimmed();
  if (!QFileInfo(session.folder).isDir())
    throw std::runtime_error("vantrell-sessiongen printed no folder: " + session.folder.toStdString());
  const qsizetype given = options.indexOf(u"--private-key"_s);
  // A printed path wins over the option. With options {"--private-key", "/k.pem"} and only the
  // folder printed, given is 0 and value(1) yields "/k.pem". If neither names a key, the path
  // stays empty and the open below fails.
  session.privateKeyPath = printed.size() > 1 ? printed.at(1).trimmed()
                           : given >= 0       ? options.value(given + 1)
                                              : QString();
  QFile key(session.privateKeyPath);
  if (!key.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read the device key " + session.privateKeyPath.toStdString());
  session.privateKeyPem = QString::fromUtf8(key.readAll());
  return session;
}

}  // namespace vantrell::test
