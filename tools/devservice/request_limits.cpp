#include "request_limits.h"

#include "service.h"
#include "upload_store.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <regex>

namespace vantrell::devservice {

namespace {

struct PartBody {
  std::int64_t uploadId = 0;
  std::int64_t fileId = 0;
  bool storage = false;
};

// A PUT of a part's bytes, to the service or to the storage listener.
std::optional<PartBody> partBody(const httplib::Request& req, const std::string& basePath) {
  static const std::regex kServicePart(R"(/api/collect/uploads/(\d{1,18})/files/(\d{1,18})/parts/\d+)");
  static const std::regex kStoragePart(R"(/storage/(\d{1,18})/(\d{1,18})/\d+)");
  if (req.method != "PUT" || req.path.compare(0, basePath.size(), basePath) != 0) return std::nullopt;
  const std::string subPath = req.path.substr(basePath.size());
  std::smatch match;
  for (const bool storage : {false, true}) {
    if (std::regex_match(subPath, match, storage ? kStoragePart : kServicePart)) {
      return PartBody{std::stoll(match[1].str()), std::stoll(match[2].str()), storage};
    }
  }
  return std::nullopt;
}

// Writes the answer straight to the socket and closes the connection for both
// directions: httplib would otherwise take the unread body for the next
// request and read it whole looking for its first line.
void answerAndClose(const httplib::Request& req, int status, const std::string& contentType,
                    const std::string& body) {
  const std::string reason = status == 411 ? "Length Required" : "Payload Too Large";
  const std::string answer =
      "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + contentType +
      "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  const int fd = findConnectionSocket(req);
  if (fd < 0) return;
  for (std::size_t sent = 0; sent < answer.size();) {
    const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // What already arrived is dropped, so that closing does not reset the
  // connection before the client has read the answer; nothing more is read.
  char scrap[16384];
  for (std::size_t dropped = 0; dropped < (1u << 20);) {
    const ssize_t n = ::recv(fd, scrap, sizeof scrap, MSG_DONTWAIT);
    if (n <= 0) break;
    dropped += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_RD);
}

}  // namespace

bool refuseOversizedBody(const httplib::Request& req, httplib::Response& res, ServiceContext& ctx) {
  const std::optional<PartBody> part = partBody(req, ctx.basePath);
  int status = 0;
  if (req.has_header("Transfer-Encoding")) {
    // A part streams to its end whatever its length; the handler bounds it.
    if (!part) status = 411;
  } else if (req.has_header("Content-Length")) {
    const std::string text = req.get_header_value("Content-Length");
    char* end = nullptr;
    const unsigned long long length = std::strtoull(text.c_str(), &end, 10);
    const bool number =
        !text.empty() && end && *end == '\0' && std::isdigit(static_cast<unsigned char>(text[0]));
    std::int64_t limit = kMaxJsonBodyBytes;
    if (part && number) {
      // Parts are as large as their file's part size, far more than any JSON
      // text; a file without one refuses the part anyway.
      limit = fixedPartSize(ctx, part->uploadId, part->fileId).value_or(kMaxJsonBodyBytes);
    }
    if (!number || length > static_cast<unsigned long long>(limit)) status = 413;
  }
  if (status == 0) return false;
  if (part && part->storage) {
    // Object storage refuses in plain text, naming the error as S3 does.
    answerAndClose(req, status, "text/plain", kPartTooLargeText);
  } else {
    std::string detail = status == 411 ? "请求体需要 Content-Length" : "请求体过大";
    if (part && status == 413) detail = "分片超过分片大小";
    answerAndClose(req, status, "application/json", Json{{"detail", detail}}.dump());
  }
  // httplib finds the connection gone and closes it without answering again.
  res.status = status;
  return true;
}

int findConnectionSocket(const httplib::Request& req) {
  int found = -1;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return found;
  while (const dirent* entry = readdir(dir)) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    const int fd = std::atoi(entry->d_name);
    sockaddr_in local{};
    sockaddr_in peer{};
    socklen_t localLen = sizeof local;
    socklen_t peerLen = sizeof peer;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLen) != 0 || local.sin_family != AF_INET)
      continue;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
    if (ntohs(local.sin_port) == req.local_port && ntohs(peer.sin_port) == req.remote_port) {
      found = fd;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace vantrell::devservice
