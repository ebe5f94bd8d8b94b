/*
 * Sorts failures into ApiErrorKind values, either from an HTTP status or from a caught exception,
 * so that callers can branch on a kind.
 */
#include "service/api_exception.h"

namespace vantrell {

ApiErrorKind apiErrorKindForStatus(int statusCode) {
  switch (statusCode) {
    case 401:
      return ApiErrorKind::unauthorized;
    case 403:
      return ApiErrorKind::forbidden;
    case 404:
      return ApiErrorKind::notFound;
    case 408:
      return ApiErrorKind::timedOut;
    case 409:
      return ApiErrorKind::conflict;
    case 499:
      return ApiErrorKind::paused;
    case 502:
    case 503:
    case 504:
      return ApiErrorKind::unreachable;
    default:
      break;
  }
  // Only unlisted codes get here: 500 gives serviceFailure, 422 gives refused.
  return statusCode >= 500 ? ApiErrorKind::serviceFailure : ApiErrorKind::refused;
}

std::optional<ApiErrorKind> apiErrorKindOf(std::exception_ptr error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& failure) {
    // The stored kind is used, not one derived again from the status.
    return failure.kind;
  } catch (const TransportError& failure) {
    return failure.isTlsFailure() ? ApiErrorKind::tlsFailure : ApiErrorKind::unreachable;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace vantrell
