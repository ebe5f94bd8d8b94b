#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <memory>
#include <optional>
#include <string>

class QProcess;

namespace vantrell::test {

// Runs the reference service (vantrell-devservice) on an ephemeral loopback port
// with a fresh data folder for the lifetime of the object. Control calls
// (faults, counters, configuration) are synchronous and throw std::runtime_error
// when the service does not answer as expected.
class DevService {
 public:
  // Starts the service and waits up to 10 s for it to report readiness.
  DevService();
  ~DevService();
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  // http://127.0.0.1:PORT/vantrell
  QString baseUrl() const;
  quint16 port() const;
  // http://127.0.0.1:PORT
  QString origin() const;

  struct Fault {
    QString method;  // empty: any method
    QString path;    // after the base path; a trailing '*' matches a prefix
    int status = 0;  // 0: answer normally (after delayMs)
    std::optional<QString> retryAfter;
    int count = 1;  // -1: forever
    int delayMs = 0;
    bool hang = false;   // never answer until the client or the service closes
    bool reset = false;  // close the connection without a valid response
    std::optional<std::string> bodyJson;
  };
  void addFault(const Fault& fault);
  void clearFaults();

  void setMinimumVersion(const QString& version);

  // Requests received for method + path (after the base path), counted before
  // faults apply. An empty method counts every method.
  int requestCount(const QString& method, const QString& path) const;
  void resetCounters();

  // Signs in with username/phone + password and returns the bearer token.
  QString signInToken(const QString& user, const QString& password);
  // Requests a verification code for phone + purpose (login|register|reset) and returns it.
  QString smsCode(const QString& phone, const QString& purpose);

 private:
  QTemporaryDir m_dataDir;
  std::unique_ptr<QProcess> m_process;
  quint16 m_port = 0;
  QString m_basePath;
};

}  // namespace vantrell::test
