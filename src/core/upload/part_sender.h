#pragma once

#include "model/models.h"
#include "service/api.h"

#include <qcoro/qcorotask.h>
#include <QByteArray>

#include <memory>

namespace vantrell {

// Sends the parts of one upload run: to the presigned storage URL with an
// acknowledgement, or through the service when there is no URL or after a TLS
// failure towards storage. That fallback lasts for the rest of the run only.
class PartSender {
 public:
  // Part bodies go out no faster than `limiter` grants (when there is one).
  PartSender(std::shared_ptr<VantrellApi> client, std::shared_ptr<UploadJob> job,
             std::shared_ptr<BandwidthLimiter> limiter = {});

  // Raises PauseRequested when the job was stopped while the part was in flight.
  QCoro::Task<> send(qint64 fileId, qint64 part, QByteArray bytes);

  bool direct() const { return _direct; }

 private:
  std::shared_ptr<VantrellApi> _client;
  std::shared_ptr<UploadJob> _job;
  std::shared_ptr<BandwidthLimiter> _limiter;
  bool _direct = false;
};

// A TLS handshake failure, told apart by the transport's code or by its text.
bool isTlsFailure(std::exception_ptr error);

}  // namespace vantrell
