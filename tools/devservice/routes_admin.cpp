/*
 * Lets tests steer and inspect the running service over HTTP: inject faults, change the configured
 * minimum version, read or reset the request log, and drop sessions. The handlers work on state in
 * the shared ServiceContext, captured by reference, so ctx must outlive the server. Paths are
 * fixed and do not go through ctx.route().
 */
#include "routes.h"

#include "http_util.h"
#include "service.h"

#include <cctype>

namespace vantrell::devservice {

void registerAdminRoutes(httplib::Server& server, ServiceContext& ctx) {
  server.Post("/__dev/faults", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const std::int64_t id = ctx.faults.add(Fault::fromJson(parseJsonObject(req)));
    sendJson(res, Json{{"id", id}});
  });

  server.Delete("/__dev/faults", [&ctx](const httplib::Request&, httplib::Response& res) {
    ctx.faults.clear();
    sendJson(res, Json{{"cleared", true}});
  });

  server.Get("/__dev/config", [&ctx](const httplib::Request&, httplib::Response& res) {
    sendJson(res, Json{{"minimum_version", ctx.config.minimumVersion()}});
  });

  server.Post("/__dev/config", [&ctx](const httplib::Request& req, httplib::Response& res) {
    const Json body = parseJsonObject(req);
    // Any text is accepted, so tests can serve malformed versions too.
    if (auto version = optionalString(body, "minimum_version")) ctx.config.setMinimumVersion(*version);
    // Read back from the config, so a body without minimum_version changes nothing and reports the
    // current value.
    sendJson(res, Json{{"minimum_version", ctx.config.minimumVersion()}});
  });

  server.Get("/__dev/requests", [&ctx](const httplib::Request& req, httplib::Response& res) {
    // Without a path the whole snapshot is returned; with one, a count for that method and path.
    if (!req.has_param("path")) {
      sendJson(res, Json{{"requests", ctx.requests.snapshot()}});
      return;
    }
    std::string method = req.get_param_value("method");
    // HTTP methods are upper case, so method=put is counted as PUT.
    for (char& c : method) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    sendJson(res, Json{{"count", ctx.requests.count(method, req.get_param_value("path"))}});
  });

  server.Post("/__dev/reset-counters", [&ctx](const httplib::Request&, httplib::Response& res) {
    ctx.requests.reset();
    sendJson(res, Json{{"reset", true}});
  });

  // Forgets every issued token, so saved sessions come back as expired (401).
  server.Delete("/__dev/sessions", [&ctx](const httplib::Request&, httplib::Response& res) {
    Connection conn = ctx.db.lock();
    conn.exec("DELETE FROM sessions");
    // changes() reports the latest statement on this connection, so it has to follow the DELETE
    // directly.
    sendJson(res, Json{{"revoked", conn.changes()}});
  });
}

}  // namespace vantrell::devservice
