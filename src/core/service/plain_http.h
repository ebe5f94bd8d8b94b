#pragma once

// HTTP/1.1 over plain TCP for the service client, on the calling thread: the
// request header and body leave without a Nagle pause between them, and
// connections are kept alive and reused. Replies finish like those of
// QNetworkAccessManager (status and raw headers as attributes, the body to read,
// connection-level failures as QNetworkReply error codes), so the retry and error
// rules of the client apply to both unchanged.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QUrl>

#include <memory>

class QTcpSocket;

namespace vantrell {
class BandwidthLimiter;
}

namespace vantrell::service_internal {

using RawHeaders = QList<QPair<QByteArray, QByteArray>>;

class PlainHttpReply;

// Idle keep-alive connections by host and port; owns the replies it starts.
class PlainHttpClient : public QObject {
 public:
  PlainHttpClient();
  ~PlainHttpClient() override;

  // Starts one exchange with `url` (scheme "http"). `headers` go out as given
  // after Host; a body, when `withBody`, always carries Content-Length (an empty
  // one included). With a `limiter` that caps, the body goes out only as fast
  // as it grants. The reply belongs to this client.
  QNetworkReply* send(const QByteArray& verb, const QUrl& url, const RawHeaders& headers,
                      const QByteArray& body, bool withBody, std::shared_ptr<BandwidthLimiter> limiter = {});

  // Idle connections kept right now (for tests).
  int idleConnections() const;

 private:
  friend class PlainHttpReply;
  // A connected idle socket for `key`, or null; stale ones are dropped.
  QTcpSocket* takeIdle(const QString& key);
  void keepIdle(const QString& key, QTcpSocket* socket);
  void dropIdle(QTcpSocket* socket);

  QHash<QString, QList<QTcpSocket*>> _idle;
};

}  // namespace vantrell::service_internal
