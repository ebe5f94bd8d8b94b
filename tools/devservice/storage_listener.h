#pragma once

#include "http_util.h"
#include "upload_store.h"

#include <httplib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace vantrell::devservice {

// The object storage behind presigned part URLs: two more listeners on
// 127.0.0.1, one plain HTTP and one HTTPS with a self-signed certificate that no
// client trusts. A PUT must carry a valid, unexpired signature and exactly the
// signed headers it was handed; it stores the object and answers its ETag.
// Requests pass through the same counting and fault injection as the service
// (paths "/storage/<upload>/<file>/<part>" after the base path).
class StorageListeners {
 public:
  StorageListeners(ServiceContext& ctx, UploadStore& store, PartByteCounters& counters);
  // Stops both listeners and waits for their threads.
  ~StorageListeners();
  StorageListeners(const StorageListeners&) = delete;
  StorageListeners& operator=(const StorageListeners&) = delete;

  int plainPort() const { return m_plainPort; }
  int tlsPort() const { return m_tlsPort; }

  // {"url", "headers", "expires_at"} for one part on the chosen listener.
  Json presign(StorageMode mode, std::int64_t uploadId, std::int64_t fileId, std::int64_t part,
               int ttlSeconds) const;

 private:
  void handlePut(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body);
  std::string signature(const std::string& path, const std::string& expires,
                        const std::string& partHeader) const;
  void setUp(httplib::Server& server);

  ServiceContext& m_ctx;
  UploadStore& m_store;
  PartByteCounters& m_counters;
  std::string m_key;  // HMAC key, fresh per run
  httplib::Server m_plain;
  std::unique_ptr<httplib::SSLServer> m_tls;
  int m_plainPort = 0;
  int m_tlsPort = 0;
  std::thread m_plainThread;
  std::thread m_tlsThread;
};

}  // namespace vantrell::devservice
