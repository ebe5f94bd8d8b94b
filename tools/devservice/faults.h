#pragma once

#include "http_util.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrell::devservice {

struct ServiceContext;

// One injected misbehaviour for requests that match method + path.
struct Fault {
  std::int64_t id = 0;
  std::string method;  // empty: any method
  std::string path;    // after the base path; `prefix` when it was given with a trailing '*'
  bool prefix = false;
  int status = 0;  // 0: no status of its own (delay, hang or reset only)
  std::optional<std::string> retryAfter;
  int remaining = 1;  // -1: forever
  int delayMs = 0;
  bool hang = false;
  bool reset = false;
  // The request is handled as usual first; only its answer goes wrong (hang or
  // reset): what a client sees when a reply is lost after the service acted.
  bool afterHandling = false;
  std::optional<Json> body;

  bool matches(const std::string& requestMethod, const std::string& requestPath) const;
  // Parses the body of POST /__dev/faults; HttpError 422 on bad members.
  static Fault fromJson(const Json& body);
};

// Queued faults; the first matching one with uses left applies.
class FaultTable {
 public:
  std::int64_t add(Fault fault);
  void clear();
  std::optional<Fault> take(const std::string& method, const std::string& path);

 private:
  std::mutex m_mutex;
  std::vector<Fault> m_faults;
  std::int64_t m_nextId = 1;
};

// How many requests arrived per method + path (after the base path).
class RequestLog {
 public:
  void record(const std::string& method, const std::string& path);
  // An empty method counts all methods.
  int count(const std::string& method, const std::string& path) const;
  Json snapshot() const;
  void reset();

 private:
  mutable std::mutex m_mutex;
  std::map<std::pair<std::string, std::string>, int> m_counts;
};

// Counts every request under the base path and applies the matching fault
// before routing, so every endpoint gets both without doing anything itself.
void installFaultHandling(httplib::Server& server, ServiceContext& ctx);

}  // namespace vantrell::devservice
