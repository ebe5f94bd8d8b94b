/*
 * Releases a request body to its reader at the limiter's pace: readData copies out what was
 * granted, and when that is nothing it returns 0 and arms the one-shot _refill timer, whose
 * readyRead brings the reader back.
 */
#include "service/paced_body.h"

#include "upload/bandwidth_limiter.h"

#include <QTimer>

#include <algorithm>

namespace vantrell::service_internal {

PacedBody::PacedBody(QByteArray body, std::shared_ptr<BandwidthLimiter> limiter, QObject* parent)
    : QIODevice(parent), _body(std::move(body)), _limiter(std::move(limiter)), _refill(new QTimer(this)) {
  _refill->setSingleShot(true);
  _refill->setTimerType(Qt::PreciseTimer);
  connect(_refill, &QTimer::timeout, this, [this] {
    if (!atEnd()) Q_EMIT readyRead();
  });
  open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 PacedBody::bytesAvailable() const {
  // Only what is left is known here; the reader learns the pace from readData.
  return (_body.size() - _pos) + QIODevice::bytesAvailable();
}

qint64 PacedBody::readData(char* data, qint64 maxSize) {
  const qint64 left = _body.size() - _pos;
  // -1 ends the stream, whereas the 0 returned below means "nothing yet".
  if (left <= 0) return -1;
  qint64 wanted = std::min(left, maxSize);
  // With 1000 bytes left and a slice of 400, at most 400 are requested.
  if (_limiter && _limiter->limited()) wanted = _limiter->take(std::min(wanted, _limiter->slice()));
  if (wanted == 0) {
    if (!_refill->isActive()) _refill->start(_limiter->retryAfter());
    return 0;
  }
  std::copy_n(_body.constData() + _pos, wanted, data);
  _pos += wanted;
  return wanted;
}

}  // namespace vantrell::service_internal
