#pragma once

#include "http_util.h"

#include <cstdint>

namespace vantrell::devservice {

struct ServiceContext;

// Request bodies other than upload parts are small JSON texts; anything larger
// is refused from its headers alone.
inline constexpr std::int64_t kMaxJsonBodyBytes = 8 * 1024 * 1024;

// Refuses a body from its headers, without reading it, and closes the
// connection after the answer: what the client still sends is never read (a
// client still sending may see the connection reset). A part body (the
// service's part PUT or a presigned storage PUT) may be as large as its file's
// part size; one for a file without a part size yet, and every other body, at
// most kMaxJsonBodyBytes. Over the limit answers 413; a chunked body other than
// a part answers 411, since its length would only be known after reading it.
// Storage answers in plain text, the service in JSON. True when it answered.
bool refuseOversizedBody(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx);

// The socket of the connection that carries `req`, found by its two ports
// (httplib does not hand it to handlers); -1 when it is gone.
int findConnectionSocket(const httplib::Request& req);

}  // namespace vantrell::devservice
