/*
 * Runs a service as a child process and steers it over loopback HTTP on behalf of tests. Starting
 * it launches the binary on a data folder and waits for a line on its standard output that
 * announces the port and base path; later calls use that port. Control calls go to paths under
 * /__dev, while sign-in and code requests use the service's API below the base path. Calls block
 * until answered, and a failure surfaces as a std::runtime_error. A restart keeps the port and the
 * data folder.
 */
#include "devservice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <sys/prctl.h>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <csignal>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace vantrell::test {

namespace {

// Applied twice in start(), once to launching and once to the readiness line, so a slow start can
// take close to 20 seconds before it fails.
constexpr int kStartLimitMs = 10000;
// Connecting has this limit to itself; sending and reading then share a second one.
constexpr int kCallLimitMs = 10000;

// Marked noreturn so that callers with a result can end a branch here without returning a value.
[[noreturn]] void fail(const QString& message) {
  throw std::runtime_error(message.toStdString());
}

struct Reply {
  int status = 0;
  QByteArray body;
};

// One blocking HTTP/1.1 exchange on a fresh connection. The fixture talks to
// the service this way so that control calls never spin the event loop of the
// test (which would run the test's own pending work in the middle of a call).
Reply httpCall(quint16 port, const QByteArray& method, const QByteArray& target, const QByteArray& body = {},
               const QByteArray& extraHeaders = {}) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(kCallLimitMs)) fail(u"devservice: cannot connect: "_s + socket.errorString());
  // Content-Length is sent even for an empty body, as 0. Each line in extraHeaders must bring its
  // own CRLF, because the CRLF after it is the blank line that ends the headers.
  QByteArray request = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                       "\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: " +
                       QByteArray::number(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
  socket.write(request);
  QDeadlineTimer deadline(kCallLimitMs);
  // write() only fills a buffer. With no event loop running, the bytes leave during these waits,
  // so the loop goes on until the buffer is empty.
  while (socket.bytesToWrite() > 0) {
    if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime()))) {
      fail(u"devservice: cannot send "_s + QString::fromLatin1(target));
    }
  }
  // The service closes the connection after the answer (Connection: close).
  QByteArray raw;
  while (socket.state() == QAbstractSocket::ConnectedState) {
    if (deadline.hasExpired()) fail(u"devservice: no answer to "_s + QString::fromLatin1(target));
    // A wait that fails because the service closed the connection is the normal end of an answer.
    // Other failures, a timeout among them, throw.
    if (!socket.waitForReadyRead(int(deadline.remainingTime())) &&
        socket.error() != QAbstractSocket::RemoteHostClosedError) {
      fail(u"devservice: no answer to "_s + QString::fromLatin1(target) + u": "_s + socket.errorString());
    }
    raw += socket.readAll();
  }
  // Picks up what was still buffered when the connection closed. If it closed before the loop
  // above began, this is where the whole answer is read.
  raw += socket.readAll();

  // A status line of HTTP/1.1 200 OK splits into three parts, and the second gives 200. An empty
  // answer, missing header end or non-numeric status leaves ok false and fails below. The body is
  // taken as raw bytes up to the close, with no transfer decoding.
  const qsizetype headerEnd = raw.indexOf("\r\n\r\n");
  const QList<QByteArray> statusLine = raw.left(raw.indexOf("\r\n")).split(' ');
  bool ok = false;
  Reply reply;
  if (headerEnd >= 0 && statusLine.size() >= 2) reply.status = statusLine.at(1).toInt(&ok);
  if (!ok) fail(u"devservice: malformed answer to "_s + QString::fromLatin1(target));
  reply.body = raw.mid(headerEnd + 4);
  return reply;
}

// Accepts exactly status 200 with a JSON object as the body; even a 204 throws. Callers that
// ignore the returned object still go through here so that a refused control call stops the test
// at once.
QJsonObject expectObject(const Reply& reply, const QByteArray& what) {
  const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
  if (reply.status != 200 || !doc.isObject()) {
    fail(u"devservice: "_s + QString::fromLatin1(what) + u" answered "_s + QString::number(reply.status) +
         u" "_s + QString::fromUtf8(reply.body));
  }
  return doc.object();
}

// The compact form ends in the closing brace with no newline after it, which addFault() relies on
// when it cuts off the last byte.
QByteArray toJson(const QJsonObject& object) {
  return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

}  // namespace

// Port 0 means no particular port is expected, and the real one is read from the readiness line.
// If start() throws, the destructor below does not run; destroying the QProcess member then kills
// a child that is still running.
DevService::DevService() : m_process(std::make_unique<QProcess>()) {
  start(0);
}

void DevService::start(quint16 port) {
#ifndef VANTRELL_DEVSERVICE_BIN
  Q_UNUSED(port);
  fail(u"devservice: the reference service is not part of this build"_s);
#else
  if (!m_dataDir.isValid()) fail(u"devservice: cannot create a data folder"_s);
  m_process->setProgram(QString::fromUtf8(VANTRELL_DEVSERVICE_BIN));
  m_process->setArguments({u"--port"_s, QString::number(port), u"--data"_s, m_dataDir.path()});
  // Errors go straight to the test's own error output. Standard output stays piped, because the
  // readiness line is read from it.
  m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // A test that crashes must not leave its service running (holding ports and
  // the test's output pipe open).
  m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  // The modifier above runs in the child before the program is executed, so it has to be set
  // before this call. Linux ties the death signal to the thread that created the child, so that
  // thread should live as long as the service is needed.
  m_process->start();
  if (!m_process->waitForStarted(kStartLimitMs)) {
    fail(u"devservice: cannot start "_s + m_process->program() + u": "_s + m_process->errorString());
  }

  static const QRegularExpression kReady(uR"(^VANTRELL_DEVSERVICE_READY port=(\d+) base=(\S+)\s*$)"_s);
  QDeadlineTimer deadline(kStartLimitMs);
  // Cleared so that a restart waits for a new readiness line instead of leaving the loop with the
  // old port. The expected port survives in the by-value parameter.
  m_port = 0;
  while (m_port == 0) {
    // Waits for a complete line, since half of a readiness line would not match. An exited process
    // ends the wait early rather than using up the deadline.
    while (!m_process->canReadLine()) {
      if (deadline.hasExpired() || m_process->state() != QProcess::Running) {
        m_process->kill();
        m_process->waitForFinished(1000);
        fail(u"devservice: the service did not report readiness"_s);
      }
      // The deadline may run out between the check and this call; the lower bound keeps the
      // timeout positive.
      m_process->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
    }
    const QString line = QString::fromUtf8(m_process->readLine());
    const QRegularExpressionMatch match = kReady.match(line);
    // Other output before the readiness line is skipped.
    if (!match.hasMatch()) continue;
    m_port = quint16(match.captured(1).toUInt());
    m_basePath = QUrl(match.captured(2)).path();
  }
  // Base URLs handed out before a restart contain the old port, so coming back on another one
  // would leave them pointing nowhere.
  if (port != 0 && m_port != port) fail(u"devservice: restarted on another port"_s);
#endif
}

DevService::~DevService() {
  if (m_process->state() == QProcess::NotRunning) return;
  // Closed clients release their connections through deleteLater; let them go
  // first so the service does not wait for idle keep-alive connections.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  stop();
}

// Asks the process to end and gives it 5 seconds, then kills it and waits up to 2 more. Does
// nothing if it is not running, so repeated calls are harmless.
void DevService::stop() {
  if (m_process->state() == QProcess::NotRunning) return;
  m_process->terminate();
  if (!m_process->waitForFinished(5000)) {
    m_process->kill();
    m_process->waitForFinished(2000);
  }
}

// stop() leaves m_port untouched, so the service is started again on the port it had, with the
// same data folder.
void DevService::restart() {
  stop();
  start(m_port);
}

QString DevService::baseUrl() const {
  return origin() + m_basePath;
}

quint16 DevService::port() const {
  return m_port;
}

QString DevService::origin() const {
  return u"http://127.0.0.1:"_s + QString::number(m_port);
}

void DevService::addFault(const Fault& fault) {
  QJsonObject body{{u"method"_s, fault.method}, {u"path"_s, fault.path},        {u"status"_s, fault.status},
                   {u"count"_s, fault.count},   {u"delay_ms"_s, fault.delayMs}, {u"hang"_s, fault.hang},
                   {u"reset"_s, fault.reset}};
  // Optional settings are left out of the request when unset rather than sent as null or false.
  if (fault.retryAfter) body.insert(u"retry_after"_s, *fault.retryAfter);
  if (fault.afterHandling) body.insert(u"after_handling"_s, true);
  QByteArray payload = toJson(body);
  if (fault.bodyJson) {
    // Spliced in as raw text so that any JSON value (even invalid-for-Qt ones) reaches the service.
    payload.chop(1);
    // With a body of [] a payload ending in "status":503} becomes one ending in
    // "status":503,"body":[]}. The leading comma is valid because the object already holds the
    // fixed keys.
    payload += ",\"body\":" + QByteArray::fromStdString(*fault.bodyJson) + '}';
  }
  expectObject(httpCall(m_port, "POST", "/__dev/faults", payload), "adding a fault");
}

void DevService::clearFaults() {
  expectObject(httpCall(m_port, "DELETE", "/__dev/faults"), "clearing faults");
}

void DevService::setMinimumVersion(const QString& version) {
  expectObject(httpCall(m_port, "POST", "/__dev/config", toJson({{u"minimum_version"_s, version}})),
               "setting the minimum version");
}

int DevService::requestCount(const QString& method, const QString& path) const {
  QUrlQuery query;
  query.addQueryItem(u"method"_s, method);
  query.addQueryItem(u"path"_s, path);
  const QByteArray target = "/__dev/requests?" + query.toString(QUrl::FullyEncoded).toLatin1();
  const QJsonObject answer = expectObject(httpCall(m_port, "GET", target), "counting requests");
  // A missing or non-integer count becomes -1, so it cannot pass for a true count of zero.
  return answer.value(u"count"_s).toInt(-1);
}

void DevService::resetCounters() {
  expectObject(httpCall(m_port, "POST", "/__dev/reset-counters"), "resetting counters");
}

// Signs in through the service's API directly, without an AppState. An empty or missing token
// throws, so callers get a non-empty string.
QString DevService::signInToken(const QString& user, const QString& password) {
  const QByteArray body = toJson({{u"username"_s, user}, {u"password"_s, password}});
  const QJsonObject answer = expectObject(
      httpCall(m_port, "POST", m_basePath.toUtf8() + "/api/auth/login/password", body), "signing in");
  const QString token = answer.value(u"access_token"_s).toString();
  if (token.isEmpty()) fail(u"devservice: sign-in answered without a token"_s);
  return token;
}

QString DevService::smsCode(const QString& phone, const QString& purpose) {
  const QByteArray body = toJson({{u"phone"_s, phone}, {u"purpose"_s, purpose}});
  const QJsonObject answer = expectObject(
      httpCall(m_port, "POST", m_basePath.toUtf8() + "/api/auth/otp", body), "requesting a code");
  // The code is read from the answer itself, so a test needs no message delivery to obtain it.
  const QString code = answer.value(u"dev_code"_s).toString();
  if (code.isEmpty()) fail(u"devservice: the code request answered without a code"_s);
  return code;
}

void DevService::registerDeviceKey(const QString& serial, const QString& privateKeyPem) {
  expectObject(httpCall(m_port, "POST", "/__dev/device-keys",
                        toJson({{u"serial"_s, serial}, {u"private_key_pem"_s, privateKeyPem}})),
               "registering a device key");
}

// Both flags are sent on each call, so a caller has to state both even when changing one.
// exportAllowed travels under the key allowed.
void DevService::setDecryptionPermission(const QString& username, const QString& serial, bool preview,
                                         bool exportAllowed) {
  expectObject(httpCall(m_port, "POST", "/__dev/decryption-permissions",
                        toJson({{u"username"_s, username},
                                {u"serial"_s, serial},
                                {u"preview_allowed"_s, preview},
                                {u"allowed"_s, exportAllowed}})),
               "setting a decryption permission");
}

// Sends just the values that are given: a part size of 1024 alone yields {"part_size":1024}, and
// no values yield an empty object.
void DevService::setUploadConfig(std::optional<qint64> partSize, std::optional<QString> storage,
                                 std::optional<int> presignTtlSeconds) {
  QJsonObject body;
  if (partSize) body.insert(u"part_size"_s, *partSize);
  if (storage) body.insert(u"storage"_s, *storage);
  if (presignTtlSeconds) body.insert(u"presign_ttl_seconds"_s, *presignTtlSeconds);
  expectObject(httpCall(m_port, "POST", "/__dev/uploads/config", toJson(body)), "setting the upload config");
}

// Asks the service anew on each call. An answer without the port gives 0 rather than an error.
quint16 DevService::storagePort() const {
  return quint16(expectObject(httpCall(m_port, "GET", "/__dev/uploads/config"), "reading the upload config")
                     .value(u"storage_port"_s)
                     .toInt());
}

quint16 DevService::storageTlsPort() const {
  return quint16(expectObject(httpCall(m_port, "GET", "/__dev/uploads/config"), "reading the upload config")
                     .value(u"storage_tls_port"_s)
                     .toInt());
}

DevService::PartBytes DevService::partBytes() const {
  const QJsonObject answer =
      expectObject(httpCall(m_port, "GET", "/__dev/uploads/bytes"), "reading part bytes");
  // Counts pass through a double, which is exact for whole numbers up to 2^53. A missing field
  // reads as 0.
  return PartBytes{qint64(answer.value(u"storage"_s).toDouble()),
                   qint64(answer.value(u"direct"_s).toDouble()),
                   qint64(answer.value(u"redundant"_s).toDouble())};
}

void DevService::resetPartBytes() {
  expectObject(httpCall(m_port, "POST", "/__dev/uploads/bytes/reset"), "resetting part bytes");
}

Json DevService::upload(qint64 uploadId) const {
  const Reply reply = httpCall(m_port, "GET", "/__dev/uploads/" + QByteArray::number(uploadId));
  auto parsed = parseJson(reply.body);
  // Checks by hand instead of using expectObject() because the result is a Json, not a
  // QJsonObject. The parse result is tested before it is dereferenced, so an unreadable body fails
  // like a bad status.
  if (reply.status != 200 || !parsed || !parsed->is_object()) {
    fail(u"devservice: reading upload "_s + QString::number(uploadId) + u" answered "_s +
         QString::number(reply.status));
  }
  return *parsed;
}

qint64 DevService::addDerivedFile(qint64 uploadId, const QString& filename, bool complete) {
  const QJsonObject answer =
      expectObject(httpCall(m_port, "POST", "/__dev/uploads/" + QByteArray::number(uploadId) + "/derived",
                            toJson({{u"filename"_s, filename}, {u"complete"_s, complete}})),
                   "adding a derived file");
  // An answer without an id gives 0 here, not an exception.
  return qint64(answer.value(u"id"_s).toDouble());
}

// Takes the id of a file, not of an upload: file 7 is addressed as
// /__dev/uploads/files/7/finalizing. Passing false sends an explicit false.
void DevService::setFileFinalizing(qint64 fileId, bool finalizing) {
  expectObject(httpCall(m_port, "POST", "/__dev/uploads/files/" + QByteArray::number(fileId) + "/finalizing",
                        toJson({{u"finalizing"_s, finalizing}})),
               "marking a file finalizing");
}

}  // namespace vantrell::test
