/*
 * Drives the preview from the panel's button to the player page and back, against a local service
 * and a generated encrypted session. The session's private key is registered under the same serial
 * the panel is given, which ties the folder to the permission check. Each step waits for the panel
 * or page to settle before the next, and the panel's error text is printed when an early step
 * fails.
 */
#include "gui/gui_fixture.h"
#include "pages/encrypted_preview_page.h"
#include "player/player_test_support.h"
#include "preview/encrypted_preview.h"
#include "support/devservice.h"
#include "support/sessiongen.h"
#include "views/client_decryption_panel.h"

#include <gtest/gtest.h>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;

// The whole road from the data preview card: permission from the reference
// service, the content key, the real player page over the window, and back.
TEST(PreviewFromDecryptionPanel, PermittedEncryptedFolderPlaysAndLeavingClosesTheSession) {
  DevService service;
  GuiFixture f{service.baseUrl(), /*stubVersion=*/false};
  f.restore();
  ASSERT_EQ(runTask(f.state->login("demo", "demo1234")), std::nullopt);
  QTemporaryDir tmp;
  const EncryptedSession made = makeEncryptedSession(
      tmp.path(), {"--kit", "quad", "--video", "real", "--parts", "1", "--duration-s", "4"});
  service.registerDeviceKey("VQ24B0042", made.privateKeyPem);

  QMainWindow window;
  window.resize(1280, 720);
  // The panel uses the fixture's scope, so the fixture is declared before the window and outlives
  // it.
  auto* panel = new ClientDecryptionPanel(*f.scope);
  window.setCentralWidget(panel);
  window.show();
  panel->setInputs(made.folder, "VQ24B0042", true);
  ASSERT_TRUE(spinUntil([&] { return !panel->checkPending() && !panel->checking(); }, 10s));
  ASSERT_TRUE(panel->previewAllowed()) << panel->error().value_or("").toStdString();
  f.scope->renderNow();

  click(panel, "clientDecryptionPreviewButton");
  QPointer<EncryptedPreviewPage> page;
  // The wait also ends when the panel stops being busy, so a refused preview fails at once with
  // its error instead of using up the 30 s; the null check below tells the two outcomes apart.
  ASSERT_TRUE(
      spinUntil([&] { return (page = window.findChild<EncryptedPreviewPage*>()) || !panel->busy(); }, 30s))
      << panel->error().value_or("").toStdString();
  ASSERT_FALSE(page.isNull()) << panel->error().value_or("").toStdString();
  // QPointer turns null when the object is deleted, which lets the end of the test prove the
  // session is gone without owning it.
  QPointer<VideoPreviewSession> session = panel->session();
  ASSERT_NE(qobject_cast<EncryptedPreviewSession*>(session.data()), nullptr);
  EXPECT_TRUE(page->isVisible());
  EXPECT_EQ(page->size(), window.size());
  ASSERT_TRUE(spinUntil([&] { return !page->opening() && page->readyChannels() == 4; }, 30s))
      << page->error().value_or("").toStdString();
  for (int key = 0; key < 4; ++key) {
    MpvVideoView* view = page->videoView(key);
    EXPECT_TRUE(spinUntil([&] { return hasPicture(view); }, 10s)) << "channel " << key;
  }
  EXPECT_TRUE(panel->busy());

  click(page, "previewBackButton");
  // Waits for the page to be deleted, not just hidden, and for the panel to be free again.
  ASSERT_TRUE(spinUntil([&] { return page.isNull() && !panel->busy(); }, 10s));
  EXPECT_EQ(panel->session(), nullptr);
  EXPECT_TRUE(session.isNull());  // closed and released by the panel
  EXPECT_EQ(panel->error(), std::nullopt);
  EXPECT_TRUE(find<QPushButton>(panel, "clientDecryptionPreviewButton")->isEnabled());
}
