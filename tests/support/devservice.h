#pragma once

#include "util/json.h"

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

  // Stops the service as SIGTERM does (open connections are cut) and waits
  // for the process to end.
  void stop();
  // Starts it again on the same port with the same data folder (accounts,
  // sessions and uploads kept; faults, counters and configuration are not).
  void restart();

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
    bool afterHandling = false;  // handled as usual, then the answer hangs or breaks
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

  // ---- decryption -------------------------------------------------------
  // Registers (or replaces) a device's RSA private key (PEM) for the
  // decryption endpoints.
  void registerDeviceKey(const QString& serial, const QString& privateKeyPem);
  // Grants or withdraws an account's preview and export permission for a device.
  void setDecryptionPermission(const QString& username, const QString& serial, bool preview,
                               bool exportAllowed);

  // ---- uploads ----------------------------------------------------------
  // Part size fixed at each file's first init, the storage listener that part
  // URLs point at ("plain", "tls" (untrusted certificate) or "none": no URL),
  // and how long a presigned URL stays valid (may be negative: already expired).
  void setUploadConfig(std::optional<qint64> partSize, std::optional<QString> storage = std::nullopt,
                       std::optional<int> presignTtlSeconds = std::nullopt);
  // Ports of the plain and the TLS storage listener.
  quint16 storagePort() const;
  quint16 storageTlsPort() const;
  // Part bytes that reached the storage and the service's part PUT, and those
  // of parts the service already held with that size (a resend).
  struct PartBytes {
    qint64 storage = 0;
    qint64 direct = 0;
    qint64 redundant = 0;
    qint64 total() const { return storage + direct; }
  };
  PartBytes partBytes() const;
  void resetPartBytes();
  // Everything the service keeps about an upload: the create, complete and
  // commit bodies as received (member order kept), parts and digests.
  Json upload(qint64 uploadId) const;
  // Adds a server-made record of kind "derived", listed before the originals.
  qint64 addDerivedFile(qint64 uploadId, const QString& filename, bool complete);
  void setFileFinalizing(qint64 fileId, bool finalizing);

 private:
  void start(quint16 port);

  QTemporaryDir m_dataDir;
  std::unique_ptr<QProcess> m_process;
  quint16 m_port = 0;
  QString m_basePath;
};

}  // namespace vantrell::test
