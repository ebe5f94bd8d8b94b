// Runs under tests/support/with_keyring.sh: a private D-Bus session with gnome-keyring.
#include "state/app_state.h"
#include "state/credential_store.h"
#include "support/app_state_access.h"
#include "support/devservice.h"
#include "support/run_task.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

using namespace vantrell;
using namespace vantrell::test;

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
