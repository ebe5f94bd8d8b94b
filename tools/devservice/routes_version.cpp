/*
 * Reports the configured minimum version, read anew for each request and marked no-store so that a
 * change at run time isn't hidden by a cached answer.
 */
#include "routes.h"

#include "http_util.h"
#include "service.h"

namespace vantrell::devservice {

void registerVersionRoutes(httplib::Server& server, ServiceContext& ctx) {
  server.Get(ctx.route("/api/auth/uploader-version"),
             [&ctx](const httplib::Request&, httplib::Response& res) {
               res.set_header("Cache-Control", "no-store");
               sendJson(res, Json{{"minimum_version", ctx.config.minimumVersion()}});
             });
}

}  // namespace vantrell::devservice
