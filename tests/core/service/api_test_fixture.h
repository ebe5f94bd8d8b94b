#pragma once

#include "service/api.h"
#include "support/devservice.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotimer.h>
#include <QCoreApplication>
#include <QEvent>

#include <chrono>
#include <memory>
#include <vector>

namespace vantrell::test {

// One reference service per suite; every test starts without faults or counts.
// Waits between attempts are recorded and shortened to a few milliseconds, and
// the jitter is fixed, so back-off is checked exactly without waiting for it.
class ServiceTest : public ::testing::Test {
 protected:
  static constexpr int kJitterMs = 7;

  static void SetUpTestSuite() { s_service = new DevService(); }
  static void TearDownTestSuite() {
    // Closed clients release their managers (and keep-alive connections) through
    // deleteLater; without this the service waits for those idle connections.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete s_service;
    s_service = nullptr;
  }

  void SetUp() override {
    service().clearFaults();
    service().resetCounters();
    _waits->clear();
    auto environment = ApiEnvironment::make(ServerConfig::withDefault(service().baseUrl()));
    environment->sleep = [waits = _waits](std::chrono::milliseconds duration) {
      waits->push_back(duration);
      return QCoro::sleepFor(std::chrono::milliseconds(3));
    };
    environment->jitterMs = [] { return kJitterMs; };
    _env = environment;
  }

  static DevService& service() { return *s_service; }
  const std::shared_ptr<const ApiEnvironment>& env() const { return _env; }
  const std::vector<std::chrono::milliseconds>& waits() const { return *_waits; }

  std::shared_ptr<VantrellApi> client(std::chrono::milliseconds timeout = std::chrono::seconds(10),
                                      const QString& token = {}) const {
    return VantrellApi::create(service().baseUrl(), token, timeout, _env);
  }

 private:
  static inline DevService* s_service = nullptr;
  std::shared_ptr<std::vector<std::chrono::milliseconds>> _waits =
      std::make_shared<std::vector<std::chrono::milliseconds>>();
  std::shared_ptr<const ApiEnvironment> _env;
};

// The ApiException that `call` throws; status 0 when it throws none.
template <typename Call>
ApiException apiErrorOf(Call call) {
  try {
    call();
  } catch (const ApiException& error) {
    return error;
  }
  return ApiException(0, QStringLiteral("<no ApiException>"));
}

}  // namespace vantrell::test
