#include "routes.h"

#include "service.h"

namespace vantrell::devservice {

void registerUploadRoutes(httplib::Server& server, ServiceContext& ctx) {
  (void)server;
  (void)ctx;
}

}  // namespace vantrell::devservice
