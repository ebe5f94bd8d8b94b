#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// The support log: warnings and errors (and the start line) of the program,
// appended to a size-capped file that rotates, so a user can hand it over
// when something went wrong. Every line passes redactSecrets() before it is
// written: tokens, keys, passwords and authorization values never reach it.
//
//   $XDG_STATE_HOME/vantrell/log/<program>.log   (newest)
//   $XDG_STATE_HOME/vantrell/log/<program>.log.1 ... .log.<keep>
//
// XDG_STATE_HOME defaults to ~/.local/state. Several processes may write the
// same file (the command line run twice at once): writes and rotation happen
// under an advisory lock.
namespace vantrell {

struct SupportLogLimits {
  qint64 maxBytes = 1024 * 1024;  // per file; a line that does not fit starts a new file
  int keep = 2;                   // rotated files kept beside the current one
};

// The folder, or empty when neither XDG_STATE_HOME nor HOME is an absolute path.
QString supportLogFolder();
QString supportLogPath(const QString& program);

// Installs the Qt message handler that writes the log of `program` and hands
// every message on to `forward` (nullptr: Qt's own output on stderr). Debug
// messages go only to `forward`. Returns false when the file cannot be opened;
// messages are then only forwarded. A second call replaces the first.
bool installSupportLog(const QString& program, QtMessageHandler forward = nullptr,
                       SupportLogLimits limits = {});
// Restores the handler that was there before and closes the file.
void removeSupportLog();

// The line with every value that looks like a secret replaced by "[redacted]":
// Authorization / Bearer / Basic values, JSON members and key=value pairs
// whose name says token, password, secret, key, cookie or code of a sign-in,
// PEM blocks and JSON web tokens.
QString redactSecrets(const QString& line);

// The last `count` lines of the log of `program`, oldest first, across the
// rotated files.
QStringList lastSupportLogLines(const QString& program, int count);

// What "Copy diagnostics" puts on the clipboard. Core knows the version, Qt,
// the system and the log; the window adds what only it knows.
struct DiagnosticsFacts {
  QString program;         // whose log is quoted
  QString windowPlatform;  // Qt platform plugin, e.g. "xcb"
  QString mpvVersion;      // libmpv's client API version
  QString serviceAddress;  // the service in use
};
QString diagnosticsText(const DiagnosticsFacts& facts, int logLines = 200);

}  // namespace vantrell
