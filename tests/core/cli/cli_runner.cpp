/*
 * Runs the vantrell executable as a child process and turns its end into a CliResult. One-shot
 * runs start, feed stdin and wait in a single call, while ServingCli keeps the process alive until
 * stop() signals it; both collect the result through finish(). Problems are recorded as non-fatal
 * test failures, so callers carry on with a default or partial result and should check it.
 */
#include "cli_runner.h"

#include <QDeadlineTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vantrell::test {

Json parsedReport(const CliResult& result) {
  const std::optional<Json> json = parseJson(result.out.trimmed());
  if (!json || !json->is_object()) {
    ADD_FAILURE() << "not a JSON object: " << result.out.toStdString()
                  << "\nstderr: " << result.err.toStdString();
    return Json::object();
  }
  return *json;
}

// The temporary folder comes first because both sessions are built inside it. The pointers are
// overwritten, so call dropSessions() before making sessions again.
void CliSessionSuite::makeSessions(const QStringList& encryptedOptions, const QStringList& plainOptions) {
  s_tmp = new QTemporaryDir;
  s_encrypted = new EncryptedSession(makeEncryptedSession(s_tmp->filePath(u"enc"_s), encryptedOptions));
  s_plain = new QString(makePlainSession(s_tmp->filePath(u"plain"_s), plainOptions));
}

// Deleting s_tmp also removes both sessions from disk. The null pointers make a repeated call
// harmless.
void CliSessionSuite::dropSessions() {
  delete s_plain;
  delete s_encrypted;
  delete s_tmp;
  s_plain = nullptr;
  s_encrypted = nullptr;
  s_tmp = nullptr;
}

QStringList CliResult::errLines() const {
  return err.split(u'\n', Qt::SkipEmptyParts);
}

QString cliBinary() {
#ifdef VANTRELL_CLI_BIN
  return QString::fromUtf8(VANTRELL_CLI_BIN);
#else
  return QString();
#endif
}

namespace {

CliResult finish(QProcess& process, std::chrono::milliseconds limit) {
  CliResult result;
  // On a timeout the process is killed and waited for again, so the output is read after its end.
  // Such a run counts as crashed, with exit code -1.
  if (!process.waitForFinished(int(limit.count()))) {
    process.kill();
    process.waitForFinished(5000);
    ADD_FAILURE() << "vantrell did not finish in time";
  }
  result.crashed = process.exitStatus() != QProcess::NormalExit;
  result.exitCode = result.crashed ? -1 : process.exitCode();
  result.out = QString::fromUtf8(process.readAllStandardOutput());
  result.err = QString::fromUtf8(process.readAllStandardError());
  return result;
}

CliResult run(const QString& program, const QStringList& arguments, const QByteArray& input,
              std::chrono::milliseconds limit) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForStarted(10'000)) {
    ADD_FAILURE() << "cannot start " << program.toStdString() << ": " << process.errorString().toStdString();
    return {};
  }
  if (!input.isEmpty()) process.write(input);
  // Signals end of input once pending data is written; a child reading stdin to its end would
  // otherwise wait until the limit.
  process.closeWriteChannel();
  return finish(process, limit);
}

}  // namespace

CliResult runCli(const QStringList& arguments, const QByteArray& input, std::chrono::milliseconds limit) {
  return run(cliBinary(), arguments, input, limit);
}

bool runsAsRoot() {
  return ::geteuid() == 0;
}

CliResult runCliUnprivileged(const QStringList& arguments) {
  if (!runsAsRoot()) return runCli(arguments);
  // "nobody" with no supplementary groups.
  return run(
      u"setpriv"_s,
      QStringList{u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, cliBinary()} + arguments, {},
      std::chrono::seconds(60));
}

ServingCli::ServingCli(const QStringList& arguments, const QByteArray& input) : _process(new QProcess) {
  _process->start(cliBinary(), arguments);
  if (!_process->waitForStarted(10'000)) {
    ADD_FAILURE() << "cannot start vantrell: " << _process->errorString().toStdString();
    // The process is then not running, so waitForLine() returns an empty string and stop() sends
    // no signal.
    return;
  }
  if (!input.isEmpty()) _process->write(input);
  _process->closeWriteChannel();
}

ServingCli::~ServingCli() {
  if (_process->state() != QProcess::NotRunning) {
    _process->kill();
    _process->waitForFinished(5000);
  }
}

QString ServingCli::waitForLine(std::chrono::milliseconds limit) {
  QDeadlineTimer deadline(limit);
  while (!_out.contains('\n')) {
    if (deadline.hasExpired() || _process->state() == QProcess::NotRunning) return QString();
    // Waits in slices of at most 200 ms, so the deadline and the process state are checked again
    // even when no output arrives.
    _process->waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 200)));
    _out += _process->readAllStandardOutput();
  }
  // The buffer is kept, so a second call returns the same first line.
  return QString::fromUtf8(_out.left(_out.indexOf('\n')));
}

CliResult ServingCli::stop(int signalNumber, std::chrono::milliseconds limit) {
  // The check matters: the process id is 0 when nothing runs, and kill(0, ...) would signal the
  // test's own process group.
  if (_process->state() != QProcess::NotRunning) ::kill(pid_t(_process->processId()), signalNumber);
  CliResult result = finish(*_process, limit);
  // Output taken by waitForLine() is no longer in the process's buffer, so it is put back in
  // front.
  result.out = QString::fromUtf8(_out) + result.out;
  return result;
}

bool hasCjk(const QString& text) {
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // Examples: 解 (U+89E3) lies in the second range and the full-width colon (U+FF1A) in the
    // third, while ✓ (U+2713) is in none.
    if ((u >= 0x3000 && u <= 0x30ff) || (u >= 0x3400 && u <= 0x9fff) || (u >= 0xff00 && u <= 0xffef))
      return true;
  }
  return false;
}

}  // namespace vantrell::test
