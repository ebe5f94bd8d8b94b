#include "support/support_log.h"

#include "vantrell/build_config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

namespace fs = std::filesystem;

// One log file, shared with other processes that write the same path. Every
// append takes an advisory lock, notices a rotation done by another process
// (the path names another file then) and rotates when the line would not fit.
class LogFile {
 public:
  LogFile(QByteArray path, SupportLogLimits limits) : _path(std::move(path)), _limits(limits) {}
  ~LogFile() { close(); }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool open() { return reopen(); }

  void append(QByteArray line) {
    if (_limits.maxBytes > 0 && line.size() > _limits.maxBytes) {
      line.truncate(_limits.maxBytes - 1);
      line.append('\n');
    }
    // A few rounds at most: each one either writes or follows a rotation.
    for (int round = 0; round < 4; ++round) {
      if (_fd < 0 && !reopen()) return;
      if (::flock(_fd, LOCK_EX) != 0) return;
      struct stat open {};
      struct stat named {};
      const bool same = ::fstat(_fd, &open) == 0 && ::stat(_path.constData(), &named) == 0 &&
                        open.st_ino == named.st_ino && open.st_dev == named.st_dev;
      if (!same) {
        ::flock(_fd, LOCK_UN);
        close();
        continue;
      }
      if (open.st_size > 0 && open.st_size + line.size() > _limits.maxBytes) {
        rotate();
        ::flock(_fd, LOCK_UN);
        close();
        continue;
      }
      writeAll(line);
      ::flock(_fd, LOCK_UN);
      return;
    }
  }

 private:
  bool reopen() {
    close();
    _fd = ::open(_path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return _fd >= 0;
  }
  void close() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
  }
  // Called with the lock held on the current file.
  void rotate() {
    const auto numbered = [this](int n) { return n == 0 ? _path : _path + '.' + QByteArray::number(n); };
    if (_limits.keep <= 0) {
      ::unlink(_path.constData());
      return;
    }
    for (int n = _limits.keep; n >= 1; --n) ::rename(numbered(n - 1).constData(), numbered(n).constData());
  }
  void writeAll(const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(_fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a full disk loses log lines, never the program
      done += n;
    }
  }

  QByteArray _path;
  SupportLogLimits _limits;
  int _fd = -1;
};

struct Installed {
  QString program;
  std::unique_ptr<LogFile> file;
  QtMessageHandler forward = nullptr;
  QtMessageHandler previous = nullptr;
};

std::mutex g_mutex;
// Never freed while installed: Qt may still log from static destructors after
// main() returned.
Installed* g_installed = nullptr;
thread_local bool t_inHandler = false;

char levelLetter(QtMsgType type) {
  switch (type) {
    case QtDebugMsg:
      return 'D';
    case QtInfoMsg:
      return 'I';
    case QtWarningMsg:
      return 'W';
    case QtCriticalMsg:
      return 'E';
    case QtFatalMsg:
      return 'F';
  }
  return '?';
}

QByteArray formatLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QString when = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
  const QString category =
      context.category && *context.category ? QString::fromUtf8(context.category) : u"default"_s;
  // Continuation lines are indented, so every line that starts at the margin
  // starts a message.
  QString text = redactSecrets(message);
  text.replace(u"\r\n"_s, u"\n"_s);
  text.replace(u'\n', u"\n    "_s);
  return (when + u' ' + QChar::fromLatin1(levelLetter(type)) + u' ' + category + u": "_s + text + u'\n')
      .toUtf8();
}

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  QtMessageHandler forward = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (!g_installed) return;
    forward = g_installed->forward ? g_installed->forward : g_installed->previous;
    // A message raised while writing one (an encoding warning, say) is only forwarded.
    if (type != QtDebugMsg && g_installed->file && !t_inHandler) {
      t_inHandler = true;
      g_installed->file->append(formatLine(type, context, message));
      t_inHandler = false;
    }
  }
  if (forward) forward(type, context, message);
}

// A name whose value is a secret: tokens, passwords, keys, cookies, signatures
// and one-time sign-in codes, also as part of a longer name (access_token,
// X-Task-Key, private_key_pem).
const QString kSecretName =
    uR"re([A-Za-z0-9_.-]*(?:token|passw(?:or)?d|passphrase|pwd|secret|key|cookie|credential|signature|sms_?code|verification_?code|auth_?code|captcha)[A-Za-z0-9_-]*)re"_s;

const QRegularExpression& pemBlock() {
  static const QRegularExpression re(
      uR"re(-----BEGIN [A-Z0-9 ]+-----[\s\S]*?(?:-----END [A-Z0-9 ]+-----|$))re"_s);
  return re;
}
const QRegularExpression& authorizationValue() {
  static const QRegularExpression re(
      uR"re((?:proxy-)?authori[sz]ation\\?["']?\s*[:=]\s*\\?["']?(?:(?:bearer|basic|token|digest|negotiate)\s+)?(?<v>[^\s"'\\,;]+))re"_s,
      QRegularExpression::CaseInsensitiveOption);
  return re;
}
const QRegularExpression& bearerValue() {
  static const QRegularExpression re(uR"re(\bbearer\s+(?<v>[A-Za-z0-9._~+/=-]+))re"_s,
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}
const QRegularExpression& namedValue() {
  static const QRegularExpression re(
      kSecretName +
          uR"re((?:\\?["'])?\s*[:=]\s*(?:"(?<q>(?:[^"\\]|\\.)*)"|\\"(?<e>(?:[^"\\]|\\[^"])*)\\"|'(?<s>[^']*)'|(?<v>[^\s"'\\,;&}\]]+)))re"_s,
      QRegularExpression::CaseInsensitiveOption);
  return re;
}
const QRegularExpression& webToken() {
  static const QRegularExpression re(uR"re(\beyJ[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]{4,}\.[A-Za-z0-9_-]*)re"_s);
  return re;
}

constexpr QStringView kRedacted = u"[redacted]";

// Replaces, in every match, the first of `groups` that captured something.
void redactGroups(QString& text, const QRegularExpression& re, std::initializer_list<QStringView> groups) {
  qsizetype from = 0;
  while (from <= text.size()) {
    const QRegularExpressionMatch match = re.match(text, from);
    if (!match.hasMatch()) return;
    qsizetype next = match.capturedEnd();
    for (QStringView group : groups) {
      const qsizetype start = match.capturedStart(group);
      if (start < 0) continue;
      const qsizetype length = match.capturedLength(group);
      // A value redacted before is left as it is.
      if (length > 0 && !QStringView(text).sliced(start).startsWith(u"[redacted")) {
        text.replace(start, length, kRedacted.toString());
        next = start + kRedacted.size();
      }
      break;
    }
    from = std::max(next, match.capturedStart() + 1);
  }
}

QString stateHome() {
  const QByteArray state = qgetenv("XDG_STATE_HOME");
  if (state.startsWith('/')) return QFile::decodeName(state);
  const QByteArray home = qgetenv("HOME");
  if (home.startsWith('/')) return QFile::decodeName(home) + u"/.local/state"_s;
  return {};
}

}  // namespace

QString supportLogFolder() {
  const QString base = stateHome();
  return base.isEmpty() ? QString() : base + u"/vantrell/log"_s;
}

QString supportLogPath(const QString& program) {
  const QString folder = supportLogFolder();
  return folder.isEmpty() ? QString() : folder + u'/' + program + u".log"_s;
}

QString redactSecrets(const QString& line) {
  QString text = line;
  text.replace(pemBlock(), u"[redacted PEM block]"_s);
  redactGroups(text, authorizationValue(), {u"v"});
  redactGroups(text, bearerValue(), {u"v"});
  redactGroups(text, namedValue(), {u"q", u"e", u"s", u"v"});
  text.replace(webToken(), kRedacted.toString());
  return text;
}

bool installSupportLog(const QString& program, QtMessageHandler forward, SupportLogLimits limits) {
  removeSupportLog();
  auto installed = std::make_unique<Installed>();
  installed->program = program;
  installed->forward = forward;
  bool opened = false;
  const QString path = supportLogPath(program);
  if (!path.isEmpty()) {
    std::error_code error;
    const fs::path folder = QFile::encodeName(supportLogFolder()).toStdString();
    fs::create_directories(folder, error);
    // Paths and service answers are the user's business only.
    if (!error) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    auto file = std::make_unique<LogFile>(QFile::encodeName(path), limits);
    if (file->open()) {
      installed->file = std::move(file);
      opened = true;
    }
  }
  std::lock_guard lock(g_mutex);
  g_installed = installed.release();
  g_installed->previous = qInstallMessageHandler(handleMessage);
  return opened;
}

void removeSupportLog() {
  Installed* old = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (!g_installed) return;
    old = g_installed;
    qInstallMessageHandler(old->previous == handleMessage ? nullptr : old->previous);
    g_installed = nullptr;
  }
  delete old;
}

QStringList lastSupportLogLines(const QString& program, int count) {
  const QString path = supportLogPath(program);
  if (path.isEmpty() || count <= 0) return {};
  QStringList lines;
  // Newest file first; older files only while lines are still missing.
  for (int n = 0; lines.size() < count; ++n) {
    QFile file(n == 0 ? path : path + u'.' + QString::number(n));
    if (!file.open(QIODevice::ReadOnly)) break;
    QStringList fileLines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!fileLines.isEmpty() && fileLines.last().isEmpty()) fileLines.removeLast();
    lines = fileLines + lines;
  }
  return lines.mid(std::max<qsizetype>(0, lines.size() - count));
}

QString diagnosticsText(const DiagnosticsFacts& facts, int logLines) {
  // English only: it is read by whoever supports the program.
  const QString service = QUrl(facts.serviceAddress).adjusted(QUrl::RemoveUserInfo).toString();
  QString text;
  text += u"Vantrell Upload %1\n"_s.arg(QLatin1StringView(build::kAppVersion));
  text += u"Qt %1 (built with %2)\n"_s.arg(QLatin1StringView(qVersion()), QLatin1StringView(QT_VERSION_STR));
  text += u"libmpv: %1\n"_s.arg(facts.mpvVersion.isEmpty() ? u"unknown"_s : facts.mpvVersion);
  text +=
      u"System: %1; kernel %2 %3; %4\n"_s.arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(),
                                              QSysInfo::kernelVersion(), QSysInfo::currentCpuArchitecture());
  text += u"Window platform: %1\n"_s.arg(facts.windowPlatform.isEmpty() ? u"none"_s : facts.windowPlatform);
  text += u"Service: %1\n"_s.arg(service.isEmpty() ? u"none"_s : service);
  const QString path = supportLogPath(facts.program);
  text += u"Log: %1\n"_s.arg(path.isEmpty() ? u"none (no home folder)re"_s : path);
  const QStringList lines = lastSupportLogLines(facts.program, logLines);
  text += u"\nLast %1 lines of the log:\n"_s.arg(lines.size());
  for (const QString& line : lines) text += line + u'\n';
  // The log was redacted when written; a file from an older version, or one
  // edited by hand, goes through the same filter once more.
  return redactSecrets(text);
}

}  // namespace vantrell
