/*
 * Builds generated session folders in a sealed and a plain form, opens previews on the sealed one
 * and reads what the preview serves over HTTP. The sealed file name ties the parts together: it
 * keys the plaintext map, and previewFileName rebuilds it from a served id. Requests run from
 * fetch or fetchIsCutOff through tryFetch, which makes a new RawHttpClient per call. That client
 * collects incoming bytes in _pending, from which read cuts one response at a time.
 */
#include "encrypted_preview_fixture.h"

#include "decryption/capture_key.h"
#include "support/run_task.h"
#include "support/sessiongen.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrell::test {

EncryptedPreviewFolder makeEncryptedPreviewFolder(const QString& outDir, const QStringList& options) {
  const QStringList named = options + QStringList{u"--folder-name"_s, u"session"_s};
  const EncryptedSession sealed = makeEncryptedSession(QDir(outDir).filePath(u"enc"_s), named);
  const QString plain = makePlainSession(QDir(outDir).filePath(u"plain"_s), named);

  EncryptedPreviewFolder result;
  result.folder = sealed.folder;
  const CaptureBatch batch = _readBatch(QDir(sealed.folder).filePath(u"batch.key"_s));
  result.key = _unwrap(batch.wrappedKey, sealed.privateKeyPem);
  result.keyBase64 = QString::fromLatin1(result.key.toBase64());
  for (const BatchRecord& record : batch.records) {
    QString plainName = record.name;
    // The record "ch0_video_part1.enc" is read from the plain file "ch0_video_part1.mp4", but the
    // map entry keeps the ".enc" name. A plain file that cannot be opened leaves no entry, and
    // plaintextOf then returns an empty array.
    plainName.replace(u".enc"_s, u".mp4"_s);
    QFile file(QDir(plain).filePath(plainName));
    if (file.open(QIODevice::ReadOnly)) result.plaintext.insert(record.name, file.readAll());
  }
  return result;
}

QString previewFileName(const EncryptedPreviewSession& session, const QString& id) {
  // The name is put together from channel and part, not taken from the session: channel 2 in part
  // 1 gives "ch2_video_part1.enc". It therefore does not fit stereo folders, whose files are named
  // after cameras. An unknown id gives a null string.
  for (const PreviewSegment& segment : session.segments())
    for (auto it = segment.channels.cbegin(); it != segment.channels.cend(); ++it)
      if (it.value() == id) return u"ch%1_video_part%2.enc"_s.arg(it.key()).arg(segment.part);
  return {};
}

QByteArray EncryptedPreviewFolder::plaintextOf(const EncryptedPreviewSession& session,
                                               const QString& id) const {
  return plaintext.value(previewFileName(session, id));
}

namespace {
// Carries the result out through a shared box, since the task itself returns nothing. Both
// parameters are taken by value, so the coroutine frame keeps its own hold on the box, even if
// runOpen has already left with an error.
QCoro::Task<> keepOpened(QCoro::Task<std::unique_ptr<EncryptedPreviewSession>> opening,
                         std::shared_ptr<std::unique_ptr<EncryptedPreviewSession>> out) {
  *out = co_await std::move(opening);
}
}  // namespace

std::unique_ptr<EncryptedPreviewSession> runOpen(
    QCoro::Task<std::unique_ptr<EncryptedPreviewSession>> opening, std::chrono::milliseconds limit) {
  auto out = std::make_shared<std::unique_ptr<EncryptedPreviewSession>>();
  runTask(keepOpened(std::move(opening), out), limit);
  return std::move(*out);
}

std::unique_ptr<EncryptedPreviewSession> openPreview(const EncryptedPreviewFolder& folder) {
  return runOpen(EncryptedPreviewSession::openWithTaskKey(folder.folder, folder.keyBase64));
}

RawHttpClient::RawHttpClient(const QUrl& base) {
  _socket.connectToHost(base.host(), quint16(base.port()));
  if (!_socket.waitForConnected(5000)) ADD_FAILURE() << "cannot connect to " << base.toString().toStdString();
}

void RawHttpClient::send(const QByteArray& bytes) {
  _socket.write(bytes);
  _socket.waitForBytesWritten(5000);
}

bool RawHttpClient::fill(int timeoutMs) {
  // Bytes already waiting in the socket are taken first, because waitForReadyRead waits for new
  // data and could time out on them. False means that the wait ended without data, by timeout or
  // by a closed connection.
  if (_socket.bytesAvailable() > 0 || _socket.waitForReadyRead(timeoutMs)) {
    _pending += _socket.readAll();
    return true;
  }
  return false;
}

// One timer covers head and body, so timeoutMs limits the whole response and not a single wait.
// Bytes beyond this response stay in _pending for the next call.
std::optional<RawResponse> RawHttpClient::read(bool head, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  qsizetype end = -1;
  while ((end = _pending.indexOf("\r\n\r\n")) < 0) {
    // The clock can move on between the check and the subtraction: 15000 passes the check, then
    // 15001 would give -1, which Qt takes as a wait without limit. The lower bound of 1 ms
    // prevents that.
    if (timer.elapsed() > timeoutMs || !fill(int(qMax<qint64>(1, timeoutMs - timer.elapsed()))))
      return std::nullopt;
  }
  RawResponse response;
  const QList<QByteArray> lines = _pending.left(end).split('\n');
  _pending.remove(0, end + 4);
  // Splitting at the line feed leaves a carriage return on the line, which trimmed() drops.
  // "HTTP/1.1 206 Partial Content" gives status 206; a line without a second field gives 0.
  const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
  response.status = statusLine.value(1).toInt();
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon > 0)
      response.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
  }
  // A HEAD response may announce a length but carries no body, so waiting for one would run into
  // the timeout. A missing Content-Length also counts as 0, and the response is then complete with
  // an empty body.
  const qint64 length = head ? 0 : response.headers.value("content-length").toLongLong();
  while (_pending.size() < length) {
    // Giving up here still returns what arrived: 1200 of 5000 announced bytes give a 1200-byte
    // body with complete false.
    if (timer.elapsed() > timeoutMs || !fill(int(qMax<qint64>(1, timeoutMs - timer.elapsed())))) break;
  }
  response.body = _pending.left(length);
  _pending.remove(0, response.body.size());
  response.complete = response.body.size() == length;
  return response;
}

bool RawHttpClient::waitClosed(int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (_socket.state() == QAbstractSocket::ConnectedState && timer.elapsed() < timeoutMs) {
    // Short waits of 50 ms let the loop look at the state and the time limit again. Data that
    // arrives meanwhile is kept for a later read.
    if (_socket.waitForReadyRead(50)) _pending += _socket.readAll();
  }
  return _socket.state() != QAbstractSocket::ConnectedState;
}

QByteArray httpRequest(const QByteArray& method, const QByteArray& path, const QByteArray& authorization,
                       const QList<QByteArray>& extraHeaders) {
  QByteArray request = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  if (!authorization.isEmpty()) request += "Authorization: " + authorization + "\r\n";
  for (const QByteArray& line : extraHeaders) request += line + "\r\n";
  return request + "\r\n";
}

std::optional<RawResponse> tryFetch(const EncryptedPreviewSession& session, const QByteArray& method,
                                    const QString& id, const QList<QByteArray>& extraHeaders) {
  RawHttpClient client(QUrl(session.baseUrl()));
  client.send(httpRequest(method, '/' + id.toUtf8(), session.authorization().toLatin1(), extraHeaders));
  return client.read(method == "HEAD");
}

bool fetchIsCutOff(const EncryptedPreviewSession& session, const QString& id,
                   const QList<QByteArray>& extraHeaders) {
  const std::optional<RawResponse> response = tryFetch(session, "GET", id, extraHeaders);
  // No head at all and a body shorter than announced both count as cut off. An error status with
  // its full body does not.
  return !response || !response->complete;
}

RawResponse fetch(const EncryptedPreviewSession& session, const QByteArray& method, const QString& id,
                  const QList<QByteArray>& extraHeaders) {
  std::optional<RawResponse> response = tryFetch(session, method, id, extraHeaders);
  if (!response) {
    // Records the failure and hands back a default response with status 0, so the caller's own
    // checks still run. A cut-off body is returned without a failure here; callers that care must
    // look at complete.
    ADD_FAILURE() << "no response for " << method.constData() << " /" << id.toStdString();
    return {};
  }
  return *response;
}

}  // namespace vantrell::test
