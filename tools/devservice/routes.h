#pragma once

#include <httplib.h>

namespace vantrell::devservice {

struct ServiceContext;

// Each module adds its endpoints (and creates its tables) here; main calls them all.
void registerVersionRoutes(httplib::Server& server, ServiceContext& ctx);
void registerAuthRoutes(httplib::Server& server, ServiceContext& ctx);
// Devices, device templates and the label tree.
void registerDeviceRoutes(httplib::Server& server, ServiceContext& ctx);
// Uploads, files and parts (and the storage listeners for presigned PUTs).
void registerUploadRoutes(httplib::Server& server, ServiceContext& ctx);
// Decryption permission and keys.
void registerDecryptionRoutes(httplib::Server& server, ServiceContext& ctx);
// The /__dev/ control endpoints that tests use; outside the base path.
void registerAdminRoutes(httplib::Server& server, ServiceContext& ctx);

}  // namespace vantrell::devservice
