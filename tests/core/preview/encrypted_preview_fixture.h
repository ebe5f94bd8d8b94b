#pragma once

#include "preview/encrypted_preview.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

#include <memory>
#include <optional>
#include <vector>

namespace vantrell::test {

// A generated encrypted session folder with its content key and the plaintext
// of every sealed video (from the plain twin the generator writes for the same
// options).
struct EncryptedPreviewFolder {
  QString folder;
  QByteArray key;
  QString keyBase64;
  QMap<QString, QByteArray> plaintext;  // "ch0_video_part1.enc" -> bytes

  // The plaintext of the segment file that the session serves under `id`.
  QByteArray plaintextOf(const EncryptedPreviewSession& session, const QString& id) const;
};

// vantrell-sessiongen encrypted + plain with the same options, into `outDir`.
EncryptedPreviewFolder makeEncryptedPreviewFolder(const QString& outDir, const QStringList& options);

// The file name behind a served id (e.g. "ch2_video_part1.enc").
QString previewFileName(const EncryptedPreviewSession& session, const QString& id);

// Runs an opening to its end on the event loop; rethrows its error.
std::unique_ptr<EncryptedPreviewSession> runOpen(
    QCoro::Task<std::unique_ptr<EncryptedPreviewSession>> opening,
    std::chrono::milliseconds limit = std::chrono::seconds(40));

// Opens a session with the folder's key.
std::unique_ptr<EncryptedPreviewSession> openPreview(const EncryptedPreviewFolder& folder);

// One HTTP response as read off the wire.
struct RawResponse {
  int status = 0;
  QMap<QByteArray, QByteArray> headers;  // names lower-cased
  QByteArray body;
  bool complete = false;  // the whole announced body arrived
};

// A blocking HTTP/1.1 client over a plain socket, so that tests send exactly the
// bytes they mean (no client library normalising requests).
class RawHttpClient {
 public:
  explicit RawHttpClient(const QUrl& base);
  void send(const QByteArray& bytes);
  // The next response; nullopt when the connection ends before a full head.
  std::optional<RawResponse> read(bool head = false, int timeoutMs = 15000);
  // Whether the server closes the connection within the limit.
  bool waitClosed(int timeoutMs = 5000);
  QTcpSocket& socket() { return _socket; }

 private:
  bool fill(int timeoutMs);
  QTcpSocket _socket;
  QByteArray _pending;
};

// "GET /<id> HTTP/1.1" with Host, the given authorization (none when empty) and
// extra header lines ("Range: bytes=0-0").
QByteArray httpRequest(const QByteArray& method, const QByteArray& path, const QByteArray& authorization,
                       const QList<QByteArray>& extraHeaders = {});

// A request on a new connection; nullopt when it ends before a response head
// (a dropped connection may lose a head that was not sent yet).
std::optional<RawResponse> tryFetch(const EncryptedPreviewSession& session, const QByteArray& method,
                                    const QString& id, const QList<QByteArray>& extraHeaders = {});

// Whether a request's response was cut off (dropped connection).
bool fetchIsCutOff(const EncryptedPreviewSession& session, const QString& id,
                   const QList<QByteArray>& extraHeaders = {});

// A full request/response on a new connection.
RawResponse fetch(const EncryptedPreviewSession& session, const QByteArray& method, const QString& id,
                  const QList<QByteArray>& extraHeaders = {});

}  // namespace vantrell::test
