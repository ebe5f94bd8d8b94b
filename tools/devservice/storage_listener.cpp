#include "storage_listener.h"

#include "crypto_util.h"
#include "faults.h"
#include "request_limits.h"
#include "service.h"
#include "tls_cert.h"

#include <openssl/crypto.h>
#include <openssl/hmac.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <iostream>
#include <stdexcept>

namespace vantrell::devservice {

namespace {

// Enough that hanging replies injected by tests never starve other PUTs.
constexpr std::size_t kStorageThreads = 16;

std::int64_t nowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Upload 7, file 12, part 3 gives 7/12/3. The same text ends the URL path, fills the
// x-vantrell-part header and goes into the signature, so the three must keep one format.
std::string partHeaderValue(std::int64_t uploadId, std::int64_t fileId, std::int64_t part) {
  return std::to_string(uploadId) + "/" + std::to_string(fileId) + "/" + std::to_string(part);
}

// Storage answers errors as plain text, as object stores do (no JSON detail).
void refuse(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text, "text/plain");
  // The body may be unread: the connection cannot carry another request.
  res.set_header("Connection", "close");
}

}  // namespace

StorageListeners::StorageListeners(ServiceContext& ctx, UploadStore& store, PartByteCounters& counters)
    : m_ctx(ctx), m_store(store), m_counters(counters), m_key(randomHex(32)) {
  const SelfSignedCertificate certificate = SelfSignedCertificate::generate();
  m_tls = std::make_unique<httplib::SSLServer>(certificate.cert.get(), certificate.key.get());
  if (!m_tls->is_valid()) throw std::runtime_error("storage: cannot set up the TLS listener");

  // Routes and options are set on both servers before either thread starts, so no request meets a
  // half-configured server.
  setUp(m_plain);
  setUp(*m_tls);
  // Binding happens here and not in the threads, so the ports are known when the constructor
  // returns. A failed bind also throws before a thread exists; unwinding past a running, unjoined
  // std::thread would end the process.
  m_plainPort = m_plain.bind_to_any_port("127.0.0.1");
  m_tlsPort = m_tls->bind_to_any_port("127.0.0.1");
  if (m_plainPort <= 0 || m_tlsPort <= 0) throw std::runtime_error("storage: cannot listen on 127.0.0.1");
  m_plainThread = std::thread([this] { m_plain.listen_after_bind(); });
  m_tlsThread = std::thread([this] { m_tls->listen_after_bind(); });
}

// Both servers are told to stop before either thread is joined, so they wind down side by side.
// The joins must finish before the members go, because the threads use them through this.
StorageListeners::~StorageListeners() {
  m_plain.stop();
  m_tls->stop();
  if (m_plainThread.joinable()) m_plainThread.join();
  if (m_tlsThread.joinable()) m_tlsThread.join();
}

void StorageListeners::setUp(httplib::Server& server) {
  // The server takes ownership of the pool. Each of the two servers gets its own, so there are 16
  // threads for plain and 16 for TLS requests.
  server.new_task_queue = [] { return new httplib::ThreadPool(kStorageThreads); };
  server.set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Sends the short replies at once instead of holding them back to fill a packet.
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  });
  // Idle connections must not hold the shutdown for long.
  server.set_keep_alive_timeout(1);
  // An HttpError keeps its status, and its detail goes out as text, dumped if it is JSON. For
  // other exceptions the cause goes only to the log and the client sees a bare 500.
  server.set_exception_handler(
      [](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
        try {
          std::rethrow_exception(ep);
        } catch (const HttpError& e) {
          refuse(res, e.status(), e.detail().is_string() ? e.detail().get<std::string>() : e.detail().dump());
        } catch (const std::exception& e) {
          std::cerr << "vantrell-devservice storage: " << req.method << " " << req.path
                    << " failed: " << e.what() << "\n";
          refuse(res, 500, "InternalError");
        }
      });
  installFaultHandling(server, m_ctx);
  // Bodies are streamed to disk: parts may be large.
  server.Put(m_ctx.route(R"(/storage/(\d+)/(\d+)/(\d+))"),
             [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& body) {
               handlePut(req, res, body);
             });
}

// HMAC-SHA256 over four lines, for example PUT, /vantrell/storage/7/12/3, 1700000000 and 7/12/3,
// returned as 64 lower-case hex digits. Changing the format or the order of the lines affects
// presign and handlePut alike, since both call this.
std::string StorageListeners::signature(const std::string& path, const std::string& expires,
                                        const std::string& partHeader) const {
  const std::string message = "PUT\n" + path + "\n" + expires + "\n" + partHeader;
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), m_key.data(), static_cast<int>(m_key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac.data(), &size)) {
    throw std::runtime_error("storage: HMAC failed");
  }
  static const char* kDigits = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < size; ++i) {
    // The high half of the byte comes first, so 0xa7 becomes a7.
    hex += kDigits[mac[i] >> 4];
    hex += kDigits[mac[i] & 0x0f];
  }
  return hex;
}

// Any mode other than tls gets the plain address; partUrl deals with mode none before it calls
// this.
Json StorageListeners::presign(StorageMode mode, std::int64_t uploadId, std::int64_t fileId,
                               std::int64_t part, int ttlSeconds) const {
  // Uses the base path as it is and not route(), which would escape it for a pattern. The result
  // has to equal the req.path from which handlePut computes the signature.
  const std::string path = m_ctx.basePath + "/storage/" + partHeaderValue(uploadId, fileId, part);
  // Kept as text so that the characters signed are the ones in the URL. At second 1000 with a
  // lifetime of 60 this is 1060.
  const std::string expires = std::to_string(nowSeconds() + ttlSeconds);
  const std::string partHeader = partHeaderValue(uploadId, fileId, part);
  const std::string origin = mode == StorageMode::tls ? "https://127.0.0.1:" + std::to_string(m_tlsPort)
                                                      : "http://127.0.0.1:" + std::to_string(m_plainPort);
  // The part number goes out as a JSON number: clients must send header values as text.
  return Json{{"url", origin + path + "?expires=" + expires + "&sig=" + signature(path, expires, partHeader)},
              {"headers", Json{{"Content-Type", "application/octet-stream"},
                               {"x-vantrell-part", partHeader},
                               {"x-vantrell-part-number", part}}},
              {"expires_at", std::stoll(expires)}};
}

void StorageListeners::handlePut(const httplib::Request& req, httplib::Response& res,
                                 const httplib::ContentReader& body) {
  const std::int64_t uploadId = std::stoll(req.matches[1].str());
  const std::int64_t fileId = std::stoll(req.matches[2].str());
  const std::int64_t part = std::stoll(req.matches[3].str());
  const std::string partHeader = partHeaderValue(uploadId, fileId, part);

  // A client that sends a login header along with a presigned URL is refused, as S3 does.
  if (req.has_header("Authorization")) {
    refuse(res, 400, "InvalidArgument: only one authentication mechanism is allowed");
    return;
  }
  const std::string expires = req.get_param_value("expires");
  const std::string given = req.get_param_value("sig");
  const std::string expected = signature(req.path, expires, partHeader);
  // CRYPTO_memcmp reads expected.size() bytes from both sides, so the sizes must be compared
  // first; a missing sig is empty and fails there. Its running time doesn't depend on where the
  // bytes differ.
  if (given.size() != expected.size() || CRYPTO_memcmp(given.data(), expected.data(), expected.size()) != 0) {
    refuse(res, 403, "SignatureDoesNotMatch");
    return;
  }
  // Parsed only after the signature matched, so the text is a number that presign wrote. The last
  // second still counts: 1060 is accepted at second 1060 and refused at 1061.
  if (std::stoll(expires) < nowSeconds()) {
    refuse(res, 403, "AccessDenied: Request has expired");
    return;
  }
  const std::pair<const char*, std::string> signedHeaders[] = {
      {"Content-Type", "application/octet-stream"},
      {"x-vantrell-part", partHeader},
      {"x-vantrell-part-number", std::to_string(part)},
  };
  for (const auto& [name, value] : signedHeaders) {
    // A missing header reads as an empty string and so counts as different.
    if (req.get_header_value(name) != value) {
      refuse(res, 403, std::string("AccessDenied: signed header ") + name + " missing or different");
      return;
    }
  }
  // A valid signature shows that the URL was issued here, not that the upload exists at this
  // moment.
  if (!m_store.upload(uploadId)) {
    refuse(res, 404, "NoSuchUpload");
    return;
  }

  // Bodies past the part size were refused from their length before this;
  // one sent without a length stops where it passes it.
  const std::int64_t maxSize = fixedPartSize(m_ctx, uploadId, fileId).value_or(kMaxJsonBodyBytes);
  // The store receives a function that it calls with its own sink, and the body reader then feeds
  // that sink chunk by chunk, so the body is never held in memory as a whole. A sink that returns
  // false ends the reading.
  const UploadStore::StoredObject object =
      m_store.putStorageObject(uploadId, fileId, part, maxSize, [&](const UploadStore::ChunkSink& sink) {
        return body([&](const char* data, std::size_t size) { return sink(data, size); });
      });
  // A body counts as redundant when the file already holds this part with the same size; the
  // contents aren't compared. Redundant bytes are included in the storage count as well.
  if (m_store.heldPartSize(fileId, part) == object.size) m_counters.redundant += object.size;
  m_counters.storage += object.size;
  res.status = 200;
  // HTTP wants an entity tag in double quotes.
  res.set_header("ETag", "\"" + object.etag + "\"");
}

}  // namespace vantrell::devservice
