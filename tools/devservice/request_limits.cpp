#include "request_limits.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <regex>

namespace vantrell::devservice {

namespace {

bool isPartPut(const httplib::Request& req) {
  static const std::regex kPartPath(R"(.*/api/collect/uploads/\d+/files/\d+/parts/\d+)");
  return req.method == "PUT" && std::regex_match(req.path, kPartPath);
}

}  // namespace

bool refuseOversizedBody(const httplib::Request& req, httplib::Response& res) {
  if (isPartPut(req)) return false;
  int status = 0;
  if (req.has_header("Transfer-Encoding")) {
    status = 411;
  } else if (req.has_header("Content-Length")) {
    const std::string text = req.get_header_value("Content-Length");
    char* end = nullptr;
    const unsigned long long length = std::strtoull(text.c_str(), &end, 10);
    const bool number =
        !text.empty() && end && *end == '\0' && std::isdigit(static_cast<unsigned char>(text[0]));
    if (!number || length > static_cast<unsigned long long>(kMaxJsonBodyBytes)) status = 413;
  }
  if (status == 0) return false;
  // The answer is written here, straight to the socket, and the connection is
  // then closed for both directions: httplib would otherwise take the unread
  // body for the next request and read it whole looking for its first line.
  const std::string reason = status == 411 ? "Length Required" : "Payload Too Large";
  const std::string body =
      Json{{"detail", status == 411 ? "请求体需要 Content-Length" : "请求体过大"}}.dump();
  const std::string answer =
      "HTTP/1.1 " + std::to_string(status) + " " + reason +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\nConnection: close\r\n\r\n" + body;
  const int fd = findConnectionSocket(req);
  if (fd >= 0) {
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
