#include "faults.h"

#include "request_limits.h"
#include "service.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace vantrell::devservice {

namespace {

// Faulted requests are re-routed here, so that httplib reads the request body
// first and the connection stays in step for the next request.
constexpr const char* kFaultRoute = "/__devservice_internal/fault";

// The fault picked by the pre-routing handler for the request this thread is
// handling; httplib routes a request on the thread that read it.
thread_local std::optional<Fault> t_pendingFault;
// The fault that spoils the answer of the request this thread handles normally.
thread_local std::optional<Fault> t_answerFault;

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string defaultMessage(int status) {
  switch (status) {
    case 400:
      return "请求无效";
    case 401:
      return "登录已失效，请重新登录";
    case 403:
      return "没有权限";
    case 404:
      return "资源不存在";
    case 408:
      return "请求超时";
    case 409:
      return "请求冲突";
    case 429:
      return "请求过于频繁，请稍后再试";
    case 500:
      return "服务器内部错误";
    case 502:
      return "网关错误";
    case 503:
      return "服务暂不可用，请稍后再试";
    case 504:
      return "网关超时";
    default:
      return "请求失败";
  }
}

bool peerClosed(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Declares a body and then fails to produce it: httplib drops the connection
// after the headers, so the client sees a premature close.
void answerWithBrokenBody(httplib::Response& res, int status) {
  res.status = status > 0 ? status : 200;
  res.set_content_provider(4096, "application/json",
                           [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

void hangUntilReleased(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
  const int fd = findConnectionSocket(req);
  while (!peerClosed(fd) && ctx.sleepFor(std::chrono::milliseconds(50))) {
  }
  // Whoever is still waiting sees the connection end without an answer. The
  // descriptor stays open (httplib closes it), so shutting it down is safe.
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
  answerWithBrokenBody(res, 0);
}

void applyFault(ServiceContext& ctx, const Fault& fault, const httplib::Request& req,
                httplib::Response& res) {
  if (fault.delayMs > 0) ctx.sleepFor(std::chrono::milliseconds(fault.delayMs));
  if (fault.hang) {
    hangUntilReleased(ctx, req, res);
    return;
  }
  if (fault.reset) {
    answerWithBrokenBody(res, fault.status);
    return;
  }
  if (fault.retryAfter) res.set_header("Retry-After", *fault.retryAfter);
  if (fault.body) {
    sendJson(res, *fault.body, fault.status);
  } else {
    sendError(res, fault.status, defaultMessage(fault.status));
  }
}

}  // namespace

bool Fault::matches(const std::string& requestMethod, const std::string& requestPath) const {
  if (!method.empty() && method != requestMethod) return false;
  return prefix ? requestPath.compare(0, path.size(), path) == 0 : requestPath == path;
}

Fault Fault::fromJson(const Json& body) {
  Fault fault;
  fault.method = upper(optionalString(body, "method").value_or(""));
  fault.path = requireString(body, "path");
  if (!fault.path.empty() && fault.path.back() == '*') {
    fault.path.pop_back();
    fault.prefix = true;
  }
  fault.status = static_cast<int>(optionalInt(body, "status").value_or(0));
  if (fault.status != 0 && (fault.status < 100 || fault.status > 599)) {
    throw HttpError(422, std::string("请求参数无效：status"));
  }
  fault.retryAfter = optionalString(body, "retry_after");
  fault.remaining = static_cast<int>(optionalInt(body, "count").value_or(1));
  if (fault.remaining < -1) throw HttpError(422, std::string("请求参数无效：count"));
  fault.delayMs = static_cast<int>(optionalInt(body, "delay_ms").value_or(0));
  if (fault.delayMs < 0) throw HttpError(422, std::string("请求参数无效：delay_ms"));
  for (const auto& [key, target] : {std::pair{"hang", &fault.hang}, std::pair{"reset", &fault.reset},
                                    std::pair{"after_handling", &fault.afterHandling}}) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) continue;
    if (!it->is_boolean()) throw HttpError(422, "请求参数无效：" + std::string(key));
    *target = it->get<bool>();
  }
  if (const auto it = body.find("body"); it != body.end() && !it->is_null()) fault.body = *it;
  if (fault.status == 0 && fault.body) throw HttpError(422, std::string("请求参数无效：body 需要 status"));
  if (fault.afterHandling && !fault.hang && !fault.reset)
    throw HttpError(422, std::string("请求参数无效：after_handling 需要 hang 或 reset"));
  return fault;
}

std::int64_t FaultTable::add(Fault fault) {
  std::lock_guard lock(m_mutex);
  fault.id = m_nextId++;
  m_faults.push_back(std::move(fault));
  return m_faults.back().id;
}

void FaultTable::clear() {
  std::lock_guard lock(m_mutex);
  m_faults.clear();
}

std::optional<Fault> FaultTable::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(m_mutex);
  for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
    if (it->remaining == 0 || !it->matches(method, path)) continue;
    Fault applied = *it;
    if (it->remaining > 0 && --it->remaining == 0) m_faults.erase(it);
    return applied;
  }
  return std::nullopt;
}

void RequestLog::record(const std::string& method, const std::string& path) {
  std::lock_guard lock(m_mutex);
  ++m_counts[{method, path}];
}

int RequestLog::count(const std::string& method, const std::string& path) const {
  std::lock_guard lock(m_mutex);
  int total = 0;
  for (const auto& [key, n] : m_counts) {
    if (key.second == path && (method.empty() || key.first == method)) total += n;
  }
  return total;
}

Json RequestLog::snapshot() const {
  std::lock_guard lock(m_mutex);
  Json list = Json::array();
  for (const auto& [key, n] : m_counts)
    list.push_back({{"method", key.first}, {"path", key.second}, {"count", n}});
  return list;
}

void RequestLog::reset() {
  std::lock_guard lock(m_mutex);
  m_counts.clear();
}

void installFaultHandling(httplib::Server& server, ServiceContext& ctx) {
  // httplib hands the mutable request in as const; adjusting it here is how
  // the handler steers what httplib does next.
  server.set_pre_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
    t_pendingFault.reset();
    t_answerFault.reset();
    if (refuseOversizedBody(req, res, ctx)) return httplib::Server::HandlerResponse::Handled;
    // A request without Content-Length or chunked encoding has no body, but
    // httplib would read POST/PUT/PATCH/DELETE bodies until the connection closes.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      const_cast<httplib::Request&>(req).set_header("Content-Length", "0");
    }
    const std::string& base = ctx.basePath;
    if (req.path.compare(0, base.size(), base) != 0 || req.path.rfind("/__dev", 0) == 0) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    std::string subPath = req.path.substr(base.size());
    if (!subPath.empty() && subPath.front() != '/') return httplib::Server::HandlerResponse::Unhandled;

    ctx.requests.record(req.method, subPath);
    std::optional<Fault> fault = ctx.faults.take(req.method, subPath);
    if (!fault) return httplib::Server::HandlerResponse::Unhandled;
    if (fault->afterHandling) {
      t_answerFault = std::move(fault);
      return httplib::Server::HandlerResponse::Unhandled;
    }
    if (fault->status == 0 && !fault->hang && !fault->reset) {
      // A plain delay: answer normally afterwards.
      ctx.sleepFor(std::chrono::milliseconds(fault->delayMs));
      return httplib::Server::HandlerResponse::Unhandled;
    }
    t_pendingFault = std::move(fault);
    const_cast<httplib::Request&>(req).path = kFaultRoute;
    return httplib::Server::HandlerResponse::Unhandled;
  });

  // Runs once the route has answered; a lost answer replaces what it said.
  server.set_post_routing_handler([&ctx](const httplib::Request& req, httplib::Response& res) {
    std::optional<Fault> fault = std::exchange(t_answerFault, std::nullopt);
    if (!fault) return;
    res.body.clear();
    res.headers.clear();
    if (fault->hang) {
      hangUntilReleased(ctx, req, res);
    } else {
      answerWithBrokenBody(res, res.status);
    }
    // httplib has set the length of an answer by now; the promise must stand.
    res.set_header("Content-Length", std::to_string(res.content_length_));
  });

  const auto handler = [&ctx](const httplib::Request& req, httplib::Response& res) {
    std::optional<Fault> fault = std::exchange(t_pendingFault, std::nullopt);
    if (!fault) {
      sendError(res, 404, "Not Found");
      return;
    }
    applyFault(ctx, *fault, req, res);
  };
  server.Get(kFaultRoute, handler);
  server.Post(kFaultRoute, handler);
  server.Put(kFaultRoute, handler);
  server.Patch(kFaultRoute, handler);
  server.Delete(kFaultRoute, handler);
  server.Options(kFaultRoute, handler);
}

}  // namespace vantrell::devservice
