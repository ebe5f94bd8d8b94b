// Runs under tests/support/with_keyring.sh: a private D-Bus session with gnome-keyring.
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/app_state_access.h"
#include "support/devservice.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace vantrell;
using namespace vantrell::test;

// Each check reads through a store made after the write, so the value has to come from the keyring
// and not from memory. Writing an empty token counts as removing it: the read gives no value, not
// an empty one.
TEST(Keychain, WritesReadsAndDeletesTheToken) {
  KeychainCredentialStore store;
  runTask(store.writeToken("secret-token-1"));
  KeychainCredentialStore fresh;  // no cached knowledge
  EXPECT_EQ(runTask(fresh.readToken()), QStringLiteral("secret-token-1"));
  runTask(fresh.writeToken("secret-token-2"));
  EXPECT_EQ(runTask(KeychainCredentialStore().readToken()), QStringLiteral("secret-token-2"));
  runTask(fresh.writeToken(""));
  EXPECT_EQ(runTask(KeychainCredentialStore().readToken()), std::nullopt);
}

TEST(Keychain, SignedInSessionKeepsTheTokenOutOfTheSettingsFile) {
  DevService service;
  QTemporaryDir dir;
  const QString path = dir.filePath("Uploader.conf");
  // Every state built here has its own stores over the same settings path and keyring, so the
  // second one knows just what the first has persisted.
  auto makeState = [&] {
    AppStateDeps deps;
    deps.api = ApiEnvironment::make(ServerConfig::withDefault(service.baseUrl()));
    deps.openPreferences = SettingsPreferenceStore::factory(path);
    deps.credentials = std::make_shared<KeychainCredentialStore>();
    return std::make_unique<AppState>(std::move(deps));
  };

  auto state = makeState();
  runTask(state->restore());
  ASSERT_EQ(runTask(state->login("demo", "demo1234")), std::nullopt);
  const QString token = access(*state).token;
  ASSERT_FALSE(token.isEmpty());

  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray settings = file.readAll();
  EXPECT_FALSE(settings.contains(token.toUtf8()));
  // The key is still written, but with nothing after the equals sign.
  EXPECT_TRUE(settings.contains("token=\n"));
  EXPECT_EQ(runTask(KeychainCredentialStore().readToken()), token);

  // The next start restores the session from the credential store.
  auto next = makeState();
  runTask(next->restore());
  EXPECT_TRUE(access(*next).signedIn);
  EXPECT_EQ(access(*next).token, token);

  runTask(next->logout());
  EXPECT_EQ(runTask(KeychainCredentialStore().readToken()), std::nullopt);
}

#ifdef VANTRELL_CLI_BIN
// vantrell login keeps the session in the window's keyring item, and a
// program of the window's reads it from there.
TEST(Keychain, CommandLineSignInIsKeptWhereTheWindowKeepsIt) {
  DevService service;
  QTemporaryDir profile;
  // Set before the programs start, since they inherit the environment; it puts their settings
  // under the temporary profile. It stays set in this process afterwards.
  qputenv("XDG_CONFIG_HOME", profile.filePath("config").toUtf8());
  // Runs the program once with the given input and returns its standard output. Closing the write
  // channel gives it the end of input, without which a read to the end would go on waiting. A
  // nonzero exit fails the test, but the output is still returned.
  auto run = [&](const QStringList& arguments, const QByteArray& input) {
    QProcess process;
    process.start(QString::fromUtf8(VANTRELL_CLI_BIN),
                  arguments + QStringList{"--server", service.baseUrl()});
    EXPECT_TRUE(process.waitForStarted(10'000));
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60'000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
  };
  run({"login", "--account", "demo", "--password-stdin"}, "demo1234\n");
  const std::optional<QString> token = runTask(KeychainCredentialStore().readToken());
  ASSERT_TRUE(token && !token->isEmpty());
  QFile settings(profile.filePath("config/Vantrell/Uploader.conf"));
  ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
  EXPECT_FALSE(settings.readAll().contains(token->toUtf8()));
  // No password is passed here, so the name has to come from the session kept by the login run.
  EXPECT_TRUE(run({"whoami"}, {}).contains("demo"));
  run({"logout"}, {});
  EXPECT_EQ(runTask(KeychainCredentialStore().readToken()), std::nullopt);
}
#endif
