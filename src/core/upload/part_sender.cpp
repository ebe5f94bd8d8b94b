/*
 * Sends one part per send() call: it asks the service for a target, tries storage and acknowledges
 * the part there, and otherwise hands the bytes to the service. _direct carries the switch away
 * from storage from one call to the next. Errors raised while the job is being stopped turn into
 * PauseRequested, so that callers can tell a stop from a failure.
 */
#include "upload/part_sender.h"

#include "upload/pause_requested.h"
#include "upload/remote_records.h"
#include "upload/uploader.h"
#include "util/errors.h"

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

bool stopped(const UploadJob& job) {
  return job.pauseRequested || job.status == JobStatusUi::paused || job.status == JobStatusUi::failed;
}

}  // namespace

// The pointer must not be null, since rethrowing an empty one is undefined. An error without the
// transport's TLS code is still judged by its text.
bool isTlsFailure(std::exception_ptr error) {
  QString text;
  try {
    std::rethrow_exception(error);
  } catch (const TransportError& transport) {
    if (transport.isTlsFailure()) return true;
    text = transport.text;
  } catch (const std::exception& other) {
    text = errorText(other);
  } catch (...) {
    return false;
  }
  return text.contains(u"CERTIFICATE_VERIFY_FAILED"_s) || text.contains(u"HandshakeException"_s);
}

PartSender::PartSender(std::shared_ptr<VantrellApi> client, std::shared_ptr<UploadJob> job,
                       std::shared_ptr<BandwidthLimiter> limiter)
    : _client(std::move(client)), _job(std::move(job)), _limiter(std::move(limiter)) {}

QCoro::Task<> PartSender::send(qint64 fileId, qint64 part, QByteArray bytes) {
  // The job must have its upload id before the first part is sent.
  const qint64 uploadId = *_job->uploadId;
  // The callback holds its own reference to the job, so it does not depend on this object.
  const std::shared_ptr<UploadJob> job = _job;
  const std::function<bool()> cancelled = [job] { return job->pauseRequested; };

  auto urlCall = _client->partUrl(uploadId, fileId, part);
  const PartTarget target = PartTarget::fromJson(co_await std::move(urlCall));

  if (!target.url.isEmpty() && !_direct) {
    // A co_await is not allowed inside a catch block, so the error is stored and the fallback runs
    // after it.
    std::exception_ptr failure;
    try {
      // The bytes are not moved here, because the fallback below may have to send them again.
      auto put = _client->putPresigned(target.url, target.headers, bytes, cancelled, _limiter);
      const QString etag = co_await std::move(put);
      auto ack = _client->ackPart(uploadId, fileId, part, etag);
      co_await std::move(ack);
      co_return;
    } catch (...) {
      failure = std::current_exception();
    }
    // Checked before the kind of error, so a stopped job neither reports a failure nor switches
    // the run to the service.
    if (stopped(*_job)) throw PauseRequested();
    if (!isTlsFailure(failure)) std::rethrow_exception(failure);
    // Storage cannot be reached securely: this part and every later one of
    // this run go through the service.
    _direct = true;
  }

  std::exception_ptr failure;
  try {
    auto put = _client->putPart(uploadId, fileId, part, std::move(bytes), cancelled, _limiter);
    co_await std::move(put);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    _throwIfPaused(*_job);
    std::rethrow_exception(failure);
  }
}

}  // namespace vantrell
