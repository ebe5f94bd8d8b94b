#pragma once

#include "support/sessiongen.h"
#include "util/json.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace vantrell::test {

// One finished run of the vantrell executable.
struct CliResult {
  int exitCode = -1;
  bool crashed = false;  // ended by a signal (a crash or an abort)
  QString out;
  QString err;

  // Non-empty lines of stderr.
  QStringList errLines() const;
};

// Whether `text` holds a Chinese (CJK) character: English output must not.
bool hasCjk(const QString& text);

// The JSON object a --json command printed; a test failure and {} otherwise.
Json parsedReport(const CliResult& result);

// Suites that share one encrypted and one plain session, generated once.
class CliSessionSuite : public ::testing::Test {
 protected:
  static void makeSessions(const QStringList& encryptedOptions, const QStringList& plainOptions);
  static void dropSessions();

  static inline QTemporaryDir* s_tmp = nullptr;
  static inline EncryptedSession* s_encrypted = nullptr;
  static inline QString* s_plain = nullptr;
  QTemporaryDir tmp;
};

// The built vantrell executable.
QString cliBinary();

// Runs vantrell with `arguments` and `input` on its stdin; fails the test with a
// readable message when it cannot start or runs past the limit.
CliResult runCli(const QStringList& arguments, const QByteArray& input = {},
                 std::chrono::milliseconds limit = std::chrono::seconds(60));

// The same as an unprivileged user when the tests run as root (root ignores
// file permissions); as the current user otherwise.
CliResult runCliUnprivileged(const QStringList& arguments);
bool runsAsRoot();

// A long-running "vantrell preview-serve": started, its one JSON line read.
class ServingCli {
 public:
  explicit ServingCli(const QStringList& arguments, const QByteArray& input = {});
  ~ServingCli();

  // The first line on stdout; empty when the process ended or printed nothing in time.
  QString waitForLine(std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Sends the signal and waits for the end; returns the result.
  CliResult stop(int signalNumber, std::chrono::milliseconds limit = std::chrono::seconds(15));

 private:
  std::unique_ptr<QProcess> _process;
  QByteArray _out;
};

}  // namespace vantrell::test
