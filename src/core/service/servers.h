#pragma once

#include <QString>
#include <QStringList>

namespace vantrell {

// The service addresses this build knows. Defaults come from the build settings;
// tests construct their own (for example a reference service on an ephemeral port).
struct ServerConfig {
  QString defaultServer;     // the only accepted base URL, e.g. http://127.0.0.1:8006/vantrell
  QString productionServer;  // https URL on the production host, path /vantrell
  // Known service hosts: "host" (any port) or "host:port" (only with that port).
  QStringList knownHosts;

  static ServerConfig build();
  // The same build settings with another default service (tests, demo).
  static ServerConfig withDefault(const QString& defaultServer);

  bool isAcceptedServer(const QString& baseUrl) const { return baseUrl == defaultServer; }
};

// Normalized base URL of a typed address; throws FormatError("invalid_server").
QString normalizeServer(const QString& text, const ServerConfig& config = ServerConfig::build());

// normalizeServer, restricted to the default service and loopback hosts;
// throws FormatError("quellmark_only") otherwise.
QString clientServer(const QString& text, const ServerConfig& config = ServerConfig::build());

// 127.0.0.1, ::1 (as written in a URL host) and localhost.
bool isLoopbackHost(const QString& host);

}  // namespace vantrell
