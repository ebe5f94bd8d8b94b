/*
 * Tests how a typed server address is turned into its one normalized form and which addresses the
 * client may then use. normalizeServer trims, lowers and rebuilds an address or throws
 * FormatError; clientServer builds on the same form and also refuses hosts that are not allowed.
 * Errors are compared by their message codes, "invalid_server" and "quellmark_only". The address
 * tests use a fixed configuration, while the last test checks the settings of the build itself.
 */
#include "service/servers.h"
#include "util/errors.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrell {
namespace {

// A known host listed without a port matches on any port; one listed with a port matches on that
// port only.
ServerConfig testConfig() {
  ServerConfig config;
  config.defaultServer = u"http://127.0.0.1:8006/vantrell"_s;
  config.productionServer = u"https://collect.quellmark.com/vantrell"_s;
  config.knownHosts = {u"collect.quellmark.com"_s, u"collect-a.quellmark.lan:8006"_s,
                       u"collect-b.quellmark.lan:8006"_s};
  return config;
}

// Returns the message of the FormatError, or a marker that equals no real code when the call
// succeeds. Other exception types pass through and fail the test.
QString formatErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const FormatError& error) {
    return error.message();
  }
  return u"<no error>"_s;
}

struct Accepted {
  const char16_t* typed;
  const char16_t* normalized;
};

TEST(ServersNormalize, AcceptedAddressesAreRebuilt) {
  // In the first case the spaces go, scheme and host become lower case, port 443 is dropped as the
  // https default, and the closing "/api/" is removed, leaving "/base". A port is dropped only
  // with its own scheme, so http with 443 keeps it. The case and percent escapes of the path stay
  // as typed.
  const Accepted cases[] = {
      {u"  HTTPS://Collect.Example.COM:443/base/api/  ", u"https://collect.example.com/base"},
      {u"https://collect.example.com:8443/base/api/", u"https://collect.example.com:8443/base"},
      {u"HTTP://Host:80/x///", u"http://host/x"},
      {u"http://host:443/x", u"http://host:443/x"},
      {u"https://host:80/x", u"https://host:80/x"},
      {u"http://host", u"http://host"},
      {u"http://host/api", u"http://host"},
      {u"http://host/api/", u"http://host"},
      {u"http://host/Mixed/Case", u"http://host/Mixed/Case"},
      {u"http://host/a%20b", u"http://host/a%20b"},
      {u"http://127.0.0.1:8006/vantrell/", u"http://127.0.0.1:8006/vantrell"},
      {u"http://[::1]:8006/vantrell", u"http://[::1]:8006/vantrell"},
      // Known hosts without a path get the service path.
      {u"https://collect.quellmark.com", u"https://collect.quellmark.com/vantrell"},
      {u"https://COLLECT.quellmark.com:443/", u"https://collect.quellmark.com/vantrell"},
      {u"http://collect.quellmark.com:9000/api", u"http://collect.quellmark.com:9000/vantrell"},
      {u"https://collect.quellmark.com/custom", u"https://collect.quellmark.com/custom"},
      {u"http://collect-a.quellmark.lan:8006", u"http://collect-a.quellmark.lan:8006/vantrell"},
      {u"http://collect-b.quellmark.lan:8006/", u"http://collect-b.quellmark.lan:8006/vantrell"},
      // The two extra hosts count only with port 8006.
      {u"http://collect-a.quellmark.lan:8007", u"http://collect-a.quellmark.lan:8007"},
      {u"http://collect-a.quellmark.lan", u"http://collect-a.quellmark.lan"},
  };
  for (const Accepted& c : cases) {
    const QString typed = QString::fromUtf16(c.typed);
    QString result;
    // If normalizing throws, result stays empty, so the comparison below fails as well and names
    // the address.
    EXPECT_NO_THROW(result = normalizeServer(typed, testConfig())) << typed.toStdString();
    EXPECT_EQ(result, QString::fromUtf16(c.normalized)) << typed.toStdString();
  }
}

TEST(ServersNormalize, MalformedAddressesAreInvalid) {
  // Grouped by cause: missing or foreign scheme, empty host, query or fragment (even an empty
  // query), user info (even an empty one), inner whitespace or backslash, dot segments (also
  // percent-encoded), ports outside 1 to 65535, and "api" followed by further segments.
  const char16_t* cases[] = {
      u"",
      u"   ",
      u"host/vantrell",
      u"ftp://host/vantrell",
      u"http://",
      u"http:///vantrell",
      u"http:host/vantrell",
      u"http://host/x?a=1",
      u"http://host/x?",
      u"http://host/x#top",
      u"http://user:pw@host/x",
      u"http://user@host/x",
      u"http://@host/x",
      u"http://ho st/x",
      u"http://host/a b",
      u"http://host/a\tb",
      u"http://host\\x",
      u"http://host/x\\y",
      u"http://host/./x",
      u"http://host/a/../x",
      u"http://host/a/..",
      u"http://host/a/%2e%2E/x",
      u"http://host/a/%2E",
      u"http://host:0/x",
      u"http://host:70000/x",
      u"http://host:-1/x",
      u"http://host/api/x",
      u"http://host/base/api/v1/",
  };
  for (const char16_t* c : cases) {
    const QString typed = QString::fromUtf16(c);
    EXPECT_EQ(formatErrorOf([&] { normalizeServer(typed, testConfig()); }), u"invalid_server"_s)
        << typed.toStdString();
  }
}

TEST(ServersClient, OnlyTheDefaultServiceAndLoopbackHostsAreClients) {
  const ServerConfig config = testConfig();
  EXPECT_EQ(clientServer(u"http://127.0.0.1:8006/vantrell/"_s, config), u"http://127.0.0.1:8006/vantrell"_s);
  EXPECT_EQ(clientServer(u"http://LOCALHOST:9000/svc"_s, config), u"http://localhost:9000/svc"_s);
  EXPECT_EQ(clientServer(u"http://[::1]:9000"_s, config), u"http://[::1]:9000"_s);

  // With this default the bare host passes, because normalizing adds the service path before the
  // comparison.
  ServerConfig remoteDefault = config;
  remoteDefault.defaultServer = u"https://collect.quellmark.com/vantrell"_s;
  EXPECT_EQ(clientServer(u"https://collect.quellmark.com"_s, remoteDefault),
            u"https://collect.quellmark.com/vantrell"_s);

  // Being a known host or the production server is not enough: the same address is refused while
  // the default is a loopback one.
  EXPECT_EQ(formatErrorOf([&] { clientServer(u"https://collect.quellmark.com"_s, config); }),
            u"quellmark_only"_s);
  EXPECT_EQ(formatErrorOf([&] { clientServer(u"http://127.0.0.2:8006/vantrell"_s, config); }),
            u"quellmark_only"_s);
  EXPECT_EQ(formatErrorOf([&] { clientServer(u"http://localhost.example.com/x"_s, config); }),
            u"quellmark_only"_s);
  // Malformed input keeps its own error.
  EXPECT_EQ(formatErrorOf([&] { clientServer(u"http://127.0.0.1/x?y"_s, config); }), u"invalid_server"_s);
}

TEST(ServersConfig, BuildSettingsAreWellFormed) {
  const ServerConfig config = ServerConfig::build();
  ASSERT_FALSE(config.defaultServer.isEmpty());
  // The default service is already normalized, so isAcceptedServer matches what users type.
  EXPECT_EQ(normalizeServer(config.defaultServer, config), config.defaultServer);
  EXPECT_TRUE(config.isAcceptedServer(config.defaultServer));
  EXPECT_TRUE(config.productionServer.startsWith(u"https://"_s));
  // Normalizing must leave the configured address unchanged, or it would differ from the
  // normalized form of the same address typed by a user.
  EXPECT_EQ(normalizeServer(config.productionServer, config), config.productionServer);
  for (const QString& host : config.knownHosts) EXPECT_FALSE(host.contains(u';')) << host.toStdString();

  // Only the default is replaced. The old default is then no longer accepted, which holds as long
  // as the build's default differs from this address.
  const ServerConfig other = ServerConfig::withDefault(u"http://127.0.0.1:1234/vantrell"_s);
  EXPECT_EQ(other.defaultServer, u"http://127.0.0.1:1234/vantrell"_s);
  EXPECT_EQ(other.knownHosts, config.knownHosts);
  EXPECT_FALSE(other.isAcceptedServer(config.defaultServer));
}

}  // namespace
}  // namespace vantrell
