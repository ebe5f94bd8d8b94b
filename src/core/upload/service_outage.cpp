/*
 * Sorts the failure that ended an upload run into one worth waiting out or one that is final, and
 * spaces the waits. No state is kept here: the doubling continues only through the delay the
 * caller passes back.
 */
#include "upload/service_outage.h"

#include "service/api_exception.h"

#include <algorithm>

namespace vantrell {

bool isServiceUnreachable(std::exception_ptr error) {
  // Rethrowing a null exception_ptr is undefined behaviour, so an absent error is answered first.
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& failure) {
    return failure.kind == ApiErrorKind::unreachable || failure.kind == ApiErrorKind::timedOut;
  } catch (const TransportError& failure) {
    switch (failure.code) {
      case QNetworkReply::ConnectionRefusedError:
      case QNetworkReply::RemoteHostClosedError:
      case QNetworkReply::HostNotFoundError:
      case QNetworkReply::TimeoutError:
      case QNetworkReply::TemporaryNetworkFailureError:
      case QNetworkReply::NetworkSessionFailedError:
      case QNetworkReply::UnknownNetworkError:
      case QNetworkReply::ProxyConnectionRefusedError:
      case QNetworkReply::ProxyConnectionClosedError:
      case QNetworkReply::ProxyNotFoundError:
      case QNetworkReply::ProxyTimeoutError:
      case QNetworkReply::UnknownProxyError:
        return true;
      default:
        // A closed client (canceled), a TLS failure or a garbled answer does not
        // mend by waiting.
        return false;
    }
  } catch (...) {
    return false;
  }
}

std::chrono::seconds nextRetryDelay(std::chrono::seconds previous) {
  if (previous <= std::chrono::seconds::zero()) return kFirstRetryDelay;
  // From zero the waits run 5, 10, 20, 40, 80, 160 s; the next would be 320 and is held at 300
  // from then on.
  return std::clamp(previous * 2, kFirstRetryDelay, kLongestRetryDelay);
}

}  // namespace vantrell
