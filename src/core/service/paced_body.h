#pragma once

// A request body for QNetworkAccessManager that hands out its bytes only as fast
// as a BandwidthLimiter grants them. Sequential: the platform client reads what
// is granted, waits for readyRead and reads on.

#include <QByteArray>
#include <QIODevice>

#include <memory>

class QTimer;

namespace vantrell {
class BandwidthLimiter;
}

namespace vantrell::service_internal {

class PacedBody : public QIODevice {
 public:
  PacedBody(QByteArray body, std::shared_ptr<BandwidthLimiter> limiter, QObject* parent = nullptr);

  bool isSequential() const override { return true; }
  qint64 size() const override { return _body.size(); }
  qint64 bytesAvailable() const override;
  bool atEnd() const override { return _pos >= _body.size(); }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray _body;
  qint64 _pos = 0;
  std::shared_ptr<BandwidthLimiter> _limiter;
  QTimer* _refill = nullptr;
};

}  // namespace vantrell::service_internal
