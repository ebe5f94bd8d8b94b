#pragma once

#include <QString>

#include <stdexcept>

namespace vantrell::cli {

// The work failed for a reason the user can act on: one line on stderr, exit 1.
class CliFailure : public std::runtime_error {
 public:
  explicit CliFailure(const QString& message, int exitCode = 1)
      : std::runtime_error(message.toStdString()), _message(message), _exitCode(exitCode) {}
  const QString& message() const { return _message; }
  int exitCode() const { return _exitCode; }

 private:
  QString _message;
  int _exitCode;
};

// Standard output and error in UTF-8. Every write is flushed at once: scripts
// and the tests read the output while the process runs.
class Console {
 public:
  Console();

  void out(const QString& text) const;  // text as is (add "\n" yourself)
  void outLine(const QString& line) const { out(line + u'\n'); }
  void err(const QString& text) const;
  void errLine(const QString& line) const { err(line + u'\n'); }

  bool stdoutIsTerminal() const { return _stdoutTty; }
  bool stderrIsTerminal() const { return _stderrTty; }

 private:
  bool _stdoutTty;
  bool _stderrTty;
};

// "12 B", "3.4 KiB", "1.2 GiB".
QString humanBytes(qint64 bytes);

}  // namespace vantrell::cli
