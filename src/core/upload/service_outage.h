#pragma once

// Which failures of an upload run mean that the service could not be reached
// (the job waits and tries again by itself) rather than that it refused the
// upload (the job fails), and how long a waiting job waits.

#include <chrono>
#include <exception>

namespace vantrell {

inline constexpr std::chrono::seconds kFirstRetryDelay{5};
inline constexpr std::chrono::seconds kLongestRetryDelay{300};

// True for a connection refused, reset or closed, a name that did not resolve,
// a network or proxy failure, a request that timed out (the local 408) and the
// gateway statuses 502, 503 and 504 that outlived the retries of one call.
// False for everything else: answers of the service (4xx, 500), local refusals
// (the local 400s), TLS failures, a closed client, file errors.
bool isServiceUnreachable(std::exception_ptr error);

// The wait after `previous` (zero: none yet): 5 s, then doubled, at most 5 min.
std::chrono::seconds nextRetryDelay(std::chrono::seconds previous);

}  // namespace vantrell
