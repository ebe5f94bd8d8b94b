/*
 * Pins down the two decisions behind an automatic retry: which failures count as an unreachable
 * service, and how long to wait before the next try. The first is checked from a table whose rows
 * each throw one error; the error is caught as an exception pointer and handed to
 * isServiceUnreachable. The second feeds every wait nextRetryDelay returns into the next call.
 * Neither needs a server or an event loop.
 */
#include "service/api_exception.h"
#include "upload/pause_requested.h"
#include "upload/service_outage.h"
#include "upload/worker_file.h"
#include "util/errors.h"

#include <gtest/gtest.h>

#include <functional>

using namespace vantrell;
using namespace std::chrono_literals;

TEST(ServiceOutage, OnlyAnUnreachableServiceMakesAJobWait) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    bool unreachable;
  };
  // Returns a closure, so building the table throws nothing; the error is raised when its row
  // runs.
  const auto transport = [](QNetworkReply::NetworkError code) {
    return [code] { throw TransportError(code, "transport"); };
  };
  const auto status = [](int code) { return [code] { throw ApiException(code, "answer"); }; };
  // The split does not follow the status class: 502, 503 and 504 make a job wait but 500 does not,
  // and of the 4xx statuses 408 alone does.
  const std::vector<Case> cases = {
      {"connection refused", transport(QNetworkReply::ConnectionRefusedError), true},
      {"connection reset or closed", transport(QNetworkReply::RemoteHostClosedError), true},
      {"name not resolved", transport(QNetworkReply::HostNotFoundError), true},
      {"socket time-out", transport(QNetworkReply::TimeoutError), true},
      {"network down", transport(QNetworkReply::UnknownNetworkError), true},
      {"network session lost", transport(QNetworkReply::TemporaryNetworkFailureError), true},
      {"proxy refused", transport(QNetworkReply::ProxyConnectionRefusedError), true},
      {"request timed out locally", status(408), true},
      {"bad gateway after the retries", status(502), true},
      {"unavailable after the retries", status(503), true},
      {"gateway time-out after the retries", status(504), true},
      {"client closed", transport(QNetworkReply::OperationCanceledError), false},
      {"untrusted certificate", transport(QNetworkReply::SslHandshakeFailedError), false},
      {"garbled answer", transport(QNetworkReply::ProtocolFailure), false},
      {"refused request or incomplete folder", status(400), false},
      {"signed out", status(401), false},
      {"forbidden", status(403), false},
      {"upload gone", status(404), false},
      {"validation", status(422), false},
      {"throttled", status(429), false},
      {"paused", status(499), false},
      {"service error", status(500), false},
      {"file unreadable", [] { throw FileReadError(UiText::verbatim(QStringLiteral("gone"))); }, false},
      {"malformed answer", [] { throw FormatError("shape"); }, false},
      {"stop on request", [] { throw PauseRequested(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::exception_ptr error;
    try {
      c.raise();
    } catch (...) {
      // Must be taken inside the handler; the pointer then keeps the exception alive after the
      // handler ends.
      error = std::current_exception();
    }
    EXPECT_EQ(isServiceUnreachable(error), c.unreachable);
  }
  // A null pointer, meaning no error at all, is a valid argument.
  EXPECT_FALSE(isServiceUnreachable(nullptr));
}

TEST(ServiceOutage, WaitsDoubleFromFiveSecondsToFiveMinutes) {
  std::vector<std::chrono::seconds> waits;
  std::chrono::seconds wait{0};
  // The assignment yields the new wait, so each call gets the previous result: 0 s gives 5 s, 160
  // s gives 300 s instead of 320 s, and 300 s stays.
  for (int i = 0; i < 9; ++i) waits.push_back(wait = nextRetryDelay(wait));
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{5s, 10s, 20s, 40s, 80s, 160s, 300s, 300s, 300s}));
}
