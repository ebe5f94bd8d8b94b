// The support log: what reaches the file, what never does (secrets, debug
// output), how it stays within its size, and the diagnostics built from it.
#include "support/log_categories.h"
#include "support/support_log.h"
#include "vantrell/build_config.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>
#include <vector>

using namespace vantrell;
using namespace Qt::StringLiterals;

namespace {

// Secrets of every known shape, each with the text around it that must stay.
struct SecretCase {
  const char* line;
  const char* secret;
  const char* kept;
};
const SecretCase kSecretCases[] = {
    {"GET /api/me: Authorization: Bearer abc.DEF-123_xyz", "abc.DEF-123_xyz", "GET /api/me"},
    {"header authorization=Basic dXNlcjpzM2NyZXQ=", "dXNlcjpzM2NyZXQ=", "header"},
    {"sent with bearer tok0123456789 twice", "tok0123456789", "twice"},
    {R"(login answer {"token": "tok-Zx81Qa", "user": "demo"})", "tok-Zx81Qa", R"("user": "demo")"},
    {R"(service said {\"access_token\":\"tok-esc4711\",\"id\":3})", "tok-esc4711", R"(\"id\":3)"},
    {"form password=hunter2&user=demo", "hunter2", "user=demo"},
    {R"(profile {"password": "two words", "name": "Li"})", "two words", R"("name": "Li")"},
    {R"(profile {'new_password': 'p@ss w0rd'})", "p@ss w0rd", "profile"},
    {"unwrap key=00112233445566778899aabbccddeeff failed", "00112233445566778899aabbccddeeff", "failed"},
    {"task_key: q83vEjRWeJq83vEjRWeJ/A== rejected", "q83vEjRWeJq83vEjRWeJ/A==", "rejected"},
    {"X-Task-Key: 0badc0de0badc0de0badc0de0badc0de", "0badc0de0badc0de0badc0de0badc0de", "X-Task-Key"},
    {"sms_code=482913 expired", "482913", "expired"},
    {"GET http://127.0.0.1:8006/x?access_token=tok-url99&page=2", "tok-url99", "page=2"},
    {"private key -----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0B\n-----END PRIVATE KEY----- done",
     "MIIEvQIBADANBgkqhkiG9w0B", "done"},
    {"token eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjMifQ.c2lnbmF0dXJl seen", "eyJzdWIiOiIxMjMifQ", "seen"},
    {"Set-Cookie: session_cookie=s%3Acafe; Path=/", "s%3Acafe", "Path=/"},
};

// Lines of the program that hold no secret and must reach the log unchanged.
const char* const kPlainLines[] = {
    "Version check failed: Connection refused",
    "Job 5f1c waits 30 s for the service: Service unavailable",
    "Credential store: session token not read: Cannot autolaunch D-Bus without X11 $DISPLAY",
    "PUT /api/collect/uploads/12/parts/3: status 503; retrying in 1000 ms (attempt 2 of 4)",
    "Export failed: the device key does not open this folder",
};

QString readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

// A private state folder for the log; the handler is removed at the end.
class SupportLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(_dir.isValid());
    _saved = qgetenv("XDG_STATE_HOME");
    _hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(_dir.path()));
  }
  void TearDown() override {
    removeSupportLog();
    if (_hadState)
      qputenv("XDG_STATE_HOME", _saved);
    else
      qunsetenv("XDG_STATE_HOME");
  }
  QString logPath() const { return _dir.path() + u"/vantrell/log/test_program.log"_s; }

  QTemporaryDir _dir;
  QByteArray _saved;
  bool _hadState = false;
};

// Messages reach the forward handler; nothing is printed on the test's stderr.
// Forward handlers are called from any thread, as Qt's own is: collect() serves
// single-threaded tests only.
QStringList g_forwarded;
void collect(QtMsgType, const QMessageLogContext&, const QString& message) {
  g_forwarded.append(message);
}
void discard(QtMsgType, const QMessageLogContext&, const QString&) {}

}  // namespace

TEST(SupportLogRedaction, EverySecretShapeIsRemovedAndTheTextAroundItStays) {
  for (const SecretCase& c : kSecretCases) {
    const QString redacted = redactSecrets(QString::fromUtf8(c.line));
    EXPECT_FALSE(redacted.contains(QString::fromUtf8(c.secret)))
        << c.line << "\n-> " << redacted.toStdString();
    EXPECT_TRUE(redacted.contains(QString::fromUtf8(c.kept))) << c.line << "\n-> " << redacted.toStdString();
    EXPECT_TRUE(redacted.contains(u"[redacted"_s)) << c.line;
    // Redacting twice changes nothing more.
    EXPECT_EQ(redactSecrets(redacted).toStdString(), redacted.toStdString()) << c.line;
  }
  for (const char* line : kPlainLines) EXPECT_EQ(redactSecrets(QString::fromUtf8(line)).toStdString(), line);
}

TEST_F(SupportLogTest, WarningsReachTheFileRedactedDebugOutputNever) {
  g_forwarded.clear();
  ASSERT_TRUE(installSupportLog(u"test_program"_s, collect));
  EXPECT_EQ(supportLogPath(u"test_program"_s), logPath());
  for (const SecretCase& c : kSecretCases) qCWarning(lcService).noquote() << QString::fromUtf8(c.line);
  qCritical("login failed with password=hunter3");
  qDebug("debug detail with no place in the log");
  qCInfo(lcApp) << "started";
  removeSupportLog();

  const QString log = readAll(logPath());
  for (const SecretCase& c : kSecretCases) {
    EXPECT_FALSE(log.contains(QString::fromUtf8(c.secret))) << c.secret;
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.kept))) << c.kept;
  }
  EXPECT_FALSE(log.contains(u"hunter3"_s));
  EXPECT_TRUE(log.contains(u" E default: login failed with password=[redacted]"_s)) << log.toStdString();
  EXPECT_TRUE(log.contains(u" W vantrell.service: GET /api/me"_s));
  EXPECT_TRUE(log.contains(u" I vantrell.app: started"_s));
  EXPECT_FALSE(log.contains(u"debug detail"_s));
  // The PEM block's continuation lines are indented under their message.
  EXPECT_TRUE(log.contains(u"\n    done"_s) || log.contains(u"[redacted PEM block] done"_s));
  // Every message, the debug one too, still went to the forward handler.
  EXPECT_EQ(g_forwarded.size(), std::size(kSecretCases) + 3);
  EXPECT_TRUE(g_forwarded.contains(u"debug detail with no place in the log"_s));
  // Only the user may read it.
  EXPECT_EQ(QFile::permissions(logPath()) & (QFile::ReadGroup | QFile::ReadOther),
            QFileDevice::Permissions());
}

TEST_F(SupportLogTest, FilesRotateWithinTheCapAndTheLastLinesSpanThem) {
  const SupportLogLimits limits{4096, 2};
  ASSERT_TRUE(installSupportLog(u"test_program"_s, discard, limits));
  // Writers on several threads: lines must stay whole, none cut into another.
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < 100; ++i)
        qCWarning(lcUpload).noquote()
            << u"writer %1 line %2 %3"_s.arg(t).arg(i, 3, 10, QChar(u'0')).arg(QString(60, u'x'));
    });
  }
  for (auto& writer : writers) writer.join();
  for (int i = 0; i < 40; ++i) qCWarning(lcUpload).noquote() << u"final %1"_s.arg(i, 2, 10, QChar(u'0'));
  removeSupportLog();

  for (const QString& suffix : {u""_s, u".1"_s, u".2"_s}) {
    QFile file(logPath() + suffix);
    ASSERT_TRUE(file.exists()) << suffix.toStdString();
    EXPECT_LE(file.size(), limits.maxBytes) << suffix.toStdString();
    for (const QString& line : readAll(logPath() + suffix).split(u'\n', Qt::SkipEmptyParts))
      EXPECT_TRUE(line.contains(u" W vantrell.upload: writer "_s) ||
                  line.contains(u" W vantrell.upload: final "_s))
          << line.toStdString();
  }
  EXPECT_FALSE(QFile::exists(logPath() + u".3"_s));

  const QStringList last = lastSupportLogLines(u"test_program"_s, 45);
  ASSERT_EQ(last.size(), 45);
  for (int i = 0; i < 40; ++i) EXPECT_TRUE(last[5 + i].endsWith(u"final %1"_s.arg(i, 2, 10, QChar(u'0'))));
  // More lines than the 4 KiB file holds come from the rotated one before it.
  EXPECT_GT(lastSupportLogLines(u"test_program"_s, 70).size(), readAll(logPath()).count(u'\n'));
}

TEST_F(SupportLogTest, DiagnosticsNameTheProgramAndQuoteTheLogWithoutSecrets) {
  QDir().mkpath(_dir.path() + u"/vantrell/log"_s);
  // A log written by hand (or by an older version) is filtered once more.
  QFile file(logPath());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  for (int i = 0; i < 250; ++i)
    file.write(QByteArray("2026-12-18T09:00:00.000Z W vantrell.upload: line ") + QByteArray::number(i) +
               "\n");
  file.write("2026-12-18T09:00:01.000Z W vantrell.service: Authorization: Bearer leaked-tok-1\n");
  file.close();

  DiagnosticsFacts facts;
  facts.program = u"test_program"_s;
  facts.windowPlatform = u"offscreen"_s;
  facts.mpvVersion = u"client API 2.1"_s;
  facts.serviceAddress = u"http://collector:s3cret@127.0.0.1:8006/vantrell"_s;
  const QString text = diagnosticsText(facts);

  EXPECT_TRUE(text.contains(u"Vantrell Upload "_s + QLatin1StringView(build::kAppVersion)));
  EXPECT_TRUE(text.contains(u"Qt "_s + QLatin1StringView(qVersion())));
  EXPECT_TRUE(text.contains(u"client API 2.1"_s));
  EXPECT_TRUE(text.contains(u"Window platform: offscreen"_s));
  EXPECT_TRUE(text.contains(u"Service: http://127.0.0.1:8006/vantrell"_s)) << text.toStdString();
  EXPECT_FALSE(text.contains(u"s3cret"_s));
  EXPECT_FALSE(text.contains(u"leaked-tok-1"_s));
  // The last 200 lines: line 51 onwards and the one with the header.
  EXPECT_FALSE(text.contains(u"upload: line 50\n"_s));
  EXPECT_TRUE(text.contains(u"upload: line 51\n"_s));
  EXPECT_TRUE(text.contains(u"upload: line 249\n"_s));
}
