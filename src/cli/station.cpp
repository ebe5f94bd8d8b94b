/*
 * Opens the account's state for commands that talk to the service. StationContext::open() derives
 * the server, the credential store and the queue role from the options and the setup, builds an
 * AppState from them, restores it and then attaches the queue owner if this process holds the
 * queue. TokenFileStore is the file-based alternative to the keychain. The remaining functions
 * wait for a condition, demand a session and read one line of input.
 */
#include "station.h"

#include "service/servers.h"
#include "util/errors.h"
#include "util/native_path.h"

#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

constexpr qint64 kTokenMaxBytes = 16'384;
// A desktop keyring that does not answer in this time is taken as absent.
constexpr std::chrono::seconds kKeyringLimit{8};

QByteArray nativePath(const QString& path) {
  return QFile::encodeName(path);
}

}  // namespace

QList<OptionRule> stationOptions(QList<OptionRule> own) {
  own.append({u"server"_s, true});
  own.append({u"token-file"_s, true});
  return own;
}

// ---- token file -------------------------------------------------------------

TokenFileStore::TokenFileStore(QString path) : _path(std::move(path)) {}

void TokenFileStore::checkPermissions(const QString& path) {
  // lstat() does not follow links, so a symbolic link is refused as not regular even when its
  // target is a private file. One group or other bit is enough to refuse: 0640 fails, 0600 and
  // 0400 pass.
  struct stat info {};
  if (::lstat(nativePath(path).constData(), &info) != 0) return;  // made at sign-in
  if (!S_ISREG(info.st_mode))
    throw CliFailure(Station::tr("token file %1 is not a regular file").arg(printableText(path)));
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    throw CliFailure(Station::tr("token file %1 is accessible by other users; run chmod 600 on it")
                         .arg(printableText(path)));
}

QCoro::Task<std::optional<QString>> TokenFileStore::readToken() {
  // Repeated on each read, because the file or its mode may have changed since open() checked it.
  checkPermissions(_path);
  QFile file(_path);
  if (!file.exists()) co_return std::nullopt;
  if (!file.open(QIODevice::ReadOnly))
    throw CredentialStoreError("token file not readable: " + file.errorString().toStdString());
  // trimmed() takes off the newline that writeToken() appends. A file holding only whitespace
  // counts as no token.
  const QString token = QString::fromUtf8(file.read(kTokenMaxBytes)).trimmed();
  if (token.isEmpty()) co_return std::nullopt;
  co_return token;
}

QCoro::Task<> TokenFileStore::writeToken(const QString& token) {
  if (token.isEmpty()) {
    QFile::remove(_path);
    co_return;
  }
  // Written beside with O_EXCL and mode 0600 from its creation, then renamed:
  // the token is never readable by others, not even for a moment.
  const QString temporary = _path + u".tmp-%1"_s.arg(::getpid());
  // The process id keeps two running processes off each other's temporary file, and staying in the
  // same directory lets rename() replace the target in one step. A leftover of the same name is
  // unlinked first, since O_EXCL would fail on it.
  const QByteArray tmpName = nativePath(temporary);
  ::unlink(tmpName.constData());
  const int fd = ::open(tmpName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw CredentialStoreError("token file not writable: " + std::string(std::strerror(errno)));
  const QByteArray bytes = token.toUtf8() + '\n';
  // fchmod() sets the exact mode whatever the umask took away, a short write counts as a failure,
  // and fsync() comes before the rename so that the final name does not point at data still
  // waiting to reach the disk.
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size()) &&
                       ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(tmpName.constData(), nativePath(_path).constData()) != 0) {
    ::unlink(tmpName.constData());
    throw CredentialStoreError("token file not written: " + std::string(std::strerror(errno)));
  }
}

// ---- context --------------------------------------------------------------------

StationContext::~StationContext() {
  // The state goes before the lock: nothing may run the queue without it.
  _state.reset();
  _owner.reset();
}

QCoro::Task<std::unique_ptr<StationContext>> StationContext::open(const ParsedArgs& args,
                                                                  StationSetup setup) {
  std::unique_ptr<StationContext> context(new StationContext);
  AppStateDeps deps;
  deps.setsLanguage = false;  // the output stays in the language of --lang

  if (const std::optional<QString> server = args.value(u"server"_s)) {
    QString base;
    try {
      base = clientServer(*server);
    } catch (const FormatError&) {
      throw UsageError(Station::tr("--server: expected the service address or a loopback address, got \"%1\"")
                           .arg(printableText(*server)));
    }
    deps.api = ApiEnvironment::make(ServerConfig::withDefault(base));
  }

  // The option, when given, hides the environment variable. If the resulting text is empty, the
  // keychain is used.
  QString tokenFile = args.value(u"token-file"_s).value_or(qEnvironmentVariable("VANTRELL_TOKEN_FILE"));
  if (!tokenFile.isEmpty()) {
    // Made absolute so that the store keeps meaning the same file if the working directory
    // changes.
    tokenFile = QFileInfo(tokenFile).absoluteFilePath();
    TokenFileStore::checkPermissions(tokenFile);
    context->_credentials = std::make_shared<TokenFileStore>(tokenFile);
    context->_tokenFile = true;
  } else {
    context->_credentials = std::make_shared<KeychainCredentialStore>(kKeyringLimit);
  }
  deps.credentials = context->_credentials;

  context->_paths = QueuePaths::standard();
  // While another process runs the queue, what this one asks of it goes there.
  deps.handOver = queueHandOverTo(context->_paths);
  deps.startsUploads = setup.startsUploads;
  if (setup.takeQueue) {
    // Created before the state, which gets the owner's check as its answer to whether this process
    // runs the queue. The destructor goes the opposite way.
    context->_owner = std::make_unique<QueueOwner>(context->_paths, setup.holderName);
    deps.runsQueue = context->_owner->runsQueueCheck();
  } else {
    deps.runsQueue = [] { return false; };
  }

  context->_state = std::make_unique<AppState>(std::move(deps));
  try {
    auto restore = context->_state->restore();
    co_await std::move(restore);
  } catch (const std::exception& error) {
    throw CliFailure(Station::tr("cannot read the uploader's settings: %1").arg(errorText(error)));
  }
  // Follows restore(), so the owner is given a state that is already restored. An owner that did
  // not get the lock stays unattached, and ownsQueue() is false.
  if (context->ownsQueue()) context->_owner->attach(*context->_state, false);
  co_return context;
}

// ---- helpers ----------------------------------------------------------------------

QCoro::Task<bool> waitUntil(std::function<bool()> done, std::optional<std::chrono::milliseconds> limit) {
  const auto start = std::chrono::steady_clock::now();
  // The condition is tested before the limit, so one that already holds gives true even with a
  // limit of 0. The limit is looked at only between pauses and can be overrun by about 50 ms.
  while (!done()) {
    if (limit && std::chrono::steady_clock::now() - start >= *limit) co_return false;
    auto pause = QCoro::sleepFor(std::chrono::milliseconds(50));
    co_await std::move(pause);
  }
  co_return true;
}

void requireSignedIn(const AppState& state) {
  if (state.fields().signedIn) return;
  // A kept session the service could not confirm says why (unreachable, expired).
  if (state.fields().notice) throw CliFailure(state.fields().notice->toString());
  throw CliFailure(Station::tr("not signed in; run vantrell login first"));
}

QString readInputLine(const Console& console, const QString& prompt, bool secret) {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  if (terminal && !prompt.isEmpty()) console.err(prompt);
  termios saved{};
  bool echoOff = false;
  if (terminal && secret && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios quiet = saved;
    // Only the echo goes; the terminal's line editing stays. TCSAFLUSH also discards input typed
    // but not yet read.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    echoOff = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
  }
  std::string line;
  // Stays true only when EOF comes before the first character: an empty line is a valid, empty
  // answer, and a last line without a newline is accepted.
  bool ended = true;
  for (int c = std::getchar(); c != EOF; c = std::getchar()) {
    if (c == '\n') {
      ended = false;
      break;
    }
    line.push_back(char(c));
    ended = false;
  }
  if (echoOff) {
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // The user's Enter was not echoed either, so the line break is written here.
    console.err(u"\n"_s);
  }
  if (ended) throw CliFailure(Station::tr("standard input ended before the input was read"));
  // Input with CRLF line ends would otherwise keep the carriage return as part of the value.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  QString text = QString::fromStdString(line);
  std::fill(line.begin(), line.end(), '\0');
  return text;
}

}  // namespace vantrell::cli
