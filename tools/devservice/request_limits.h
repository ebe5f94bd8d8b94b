#pragma once

#include "http_util.h"

#include <cstdint>

namespace vantrell::devservice {

// Request bodies other than upload parts are small JSON texts; anything larger
// is refused from its headers alone.
inline constexpr std::int64_t kMaxJsonBodyBytes = 8 * 1024 * 1024;

// Answers 413 for a body over kMaxJsonBodyBytes (411 for a chunked one, whose
// length would only be known after reading it) on every route except the part
// PUT, without reading the body, and closes the connection after the answer:
// what the client still sends is never read (a client still sending may see
// the connection reset). True when it answered.
bool refuseOversizedBody(const httplib::Request& req, httplib::Response& res);

// The socket of the connection that carries `req`, found by its two ports
// (httplib does not hand it to handlers); -1 when it is gone.
int findConnectionSocket(const httplib::Request& req);

}  // namespace vantrell::devservice
