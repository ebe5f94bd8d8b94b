/*
 * Turns server text into one canonical URL string or throws FormatError. normalizeServer checks
 * both the raw text and the parsed QUrl, then rebuilds the address from scheme, host, port and
 * path. clientServer runs it first and accepts only the configured default or a loopback host.
 * ServerConfig supplies that default and the known hosts.
 */
#include "service/servers.h"

#include "util/errors.h"
#include "vantrell/build_config.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace vantrell {

namespace {

[[noreturn]] void invalidServer() {
  throw FormatError(u"invalid_server"_s);
}

int defaultPort(const QString& scheme) {
  return scheme == u"https"_s ? 443 : 80;
}

// "host" matches any port, "host:port" only that port (the scheme's default when none is written).
bool isKnownHost(const QString& host, int port, const QStringList& knownHosts) {
  for (const QString& entry : knownHosts) {
    const qsizetype colon = entry.lastIndexOf(u':');
    if (colon < 0) {
      if (entry.toLower() == host) return true;
      continue;
    }
    // An entry whose port is not a number matches nothing.
    bool ok = false;
    const int entryPort = entry.mid(colon + 1).toInt(&ok);
    if (ok && entry.left(colon).toLower() == host && entryPort == port) return true;
  }
  return false;
}

// Decodes before splitting, so /a/%2E%2E/b is caught just like /a/../b.
bool hasDotSegment(const QString& trimmed) {
  const QString decoded = QUrl::fromPercentEncoding(trimmed.toUtf8());
  const QStringList segments = decoded.split(u'/');
  for (const QString& segment : segments)
    if (segment == u"."_s || segment == u".."_s) return true;
  return false;
}

}  // namespace

ServerConfig ServerConfig::build() {
  ServerConfig config;
  config.defaultServer = QString::fromUtf8(build::kDefaultServer);
  config.productionServer = QString::fromUtf8(build::kProductionServer);
  const QStringList hosts = QString::fromUtf8(build::kKnownHosts).split(u';', Qt::SkipEmptyParts);
  for (const QString& host : hosts) {
    const QString entry = host.trimmed();
    if (!entry.isEmpty()) config.knownHosts.append(entry);
  }
  return config;
}

ServerConfig ServerConfig::withDefault(const QString& defaultServer) {
  ServerConfig config = build();
  config.defaultServer = defaultServer;
  return config;
}

bool isLoopbackHost(const QString& host) {
  const QString lower = host.toLower();
  return lower == u"127.0.0.1"_s || lower == u"::1"_s || lower == u"[::1]"_s || lower == u"localhost"_s;
}

QString normalizeServer(const QString& text, const ServerConfig& config) {
  const QString trimmed = text.trimmed();
  for (QChar c : trimmed)
    if (c.isSpace() || c == u'\\') invalidServer();

  const QUrl url(trimmed, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative()) invalidServer();

  const QString scheme = url.scheme().toLower();
  if (scheme != u"http"_s && scheme != u"https"_s) invalidServer();

  // QUrl cannot tell "http://@host" from "http://host": look at the written authority.
  const qsizetype authorityStart = trimmed.indexOf(u"://"_s);
  if (authorityStart < 0) invalidServer();
  // Without a slash after the authority, the length -1 makes mid take the rest of the text.
  const qsizetype pathStart = trimmed.indexOf(u'/', authorityStart + 3);
  const QString authority =
      trimmed.mid(authorityStart + 3, pathStart < 0 ? -1 : pathStart - authorityStart - 3);
  const QString host = url.host().toLower();
  if (host.isEmpty() || authority.contains(u'@') || !url.userInfo().isEmpty()) invalidServer();

  const int port = url.port();
  // -1 means no port was written; a written 0 is rejected.
  if (port != -1 && (port < 1 || port > 65535)) invalidServer();
  if (url.hasQuery() || url.hasFragment()) invalidServer();
  if (hasDotSegment(trimmed)) invalidServer();

  QString path = url.path(QUrl::FullyEncoded);
  while (path.endsWith(u'/')) path.chop(1);
  // Trailing slashes had to go first: /vantrell/api/ becomes /vantrell/api and then /vantrell. An
  // /api/ still left in the middle is refused below.
  if (path.endsWith(u"/api"_s)) path.chop(4);
  if (path.contains(u"/api/"_s)) invalidServer();

  const int effectivePort = port == -1 ? defaultPort(scheme) : port;
  if (path.isEmpty() && isKnownHost(host, effectivePort, config.knownHosts)) path = u"/vantrell"_s;

  QUrl result;
  result.setScheme(scheme);
  result.setHost(host);
  if (port != -1 && port != defaultPort(scheme)) result.setPort(port);
  result.setPath(path, QUrl::TolerantMode);
  if (!result.isValid()) invalidServer();
  return result.toString(QUrl::FullyEncoded);
}

QString clientServer(const QString& text, const ServerConfig& config) {
  const QString normalized = normalizeServer(text, config);
  // defaultServer is compared as it stands, so it must already be in normalized form: one with a
  // trailing slash would never match.
  if (normalized == config.defaultServer || isLoopbackHost(QUrl(normalized).host())) return normalized;
  throw FormatError(u"quellmark_only"_s);
}

}  // namespace vantrell
