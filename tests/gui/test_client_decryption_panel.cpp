/*
 * Runs the panel against a live DevService and reads the result back through object names, as a
 * user would see it. The usual path is setInputs with a folder and a serial, a wait for the check
 * this starts, a forced render, then a click that begins a preview or an export. LivePanel stands
 * in for the two places where the panel needs the outside world: the folder picker and the player
 * window. A preview lasts until its page is deleted, so the tests end one by deleting the page and
 * then waiting for busy() to drop. Texts on screen are read after renderNow wherever the state
 * changed in the background.
 */
#include "gui_fixture.h"
#include "pages/new_job_panel.h"
#include "preview/encrypted_preview.h"
#include "preview/plain_preview.h"
#include "support/devservice.h"
#include "support/sessiongen.h"
#include "views/client_decryption_panel.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

// The one device these tests use: encrypted() registers its key under this serial, so setInputs
// must be given the same one for the service to find the key.
const QString kSerial = "VQ24B0042";
const QString kPermissionPath = "/api/customer-decryption/app-permission";
const QString kPreviewKeyPath = "/api/customer-decryption/app-preview-key";
const QString kPrivateKeyPath = "/api/customer-decryption/app-private-key";

// The panel against the reference service, signed in as the seeded collector,
// with a player page that is a plain widget the test closes.
struct LivePanel {
  // The order of the members matters: f takes its address from the service in its own initializer,
  // and members are destroyed in reverse, so the service outlives the client state that talks to
  // it.
  DevService service;
  GuiFixture f{service.baseUrl(), /*stubVersion=*/false};
  QTemporaryDir tmp;
  std::unique_ptr<ClientDecryptionPanel> panel;
  // Each busyChanged value in the order it came, so {true, false} proves one start and one end
  // with no repeats between.
  QList<bool> busyReports;

  // What the panel handed to the opener. The session and the page are deleted while the tests run,
  // so QPointer is used and turns null when that happens.
  struct Opened {
    QPointer<VideoPreviewSession> session;
    QString title;
    QString folder;
    QPointer<QWidget> page;
  };
  QList<Opened> opened;
  QStringList picks;  // what the destination picker answers, in order
  int pickerCalls = 0;

  // The hooks capture `this`, so the object has to stay where it was built. With `signIn` false
  // the panel starts without an account.
  explicit LivePanel(bool signIn = true) {
    f.restore();
    if (signIn) {
      EXPECT_EQ(runTask(f.state->login("demo", "demo1234")), std::nullopt);
    }
    f.scope->pickFolder = [this](QWidget*, const QString&, const QString&) {
      ++pickerCalls;
      // An empty answer is what a cancelled dialog gives, so a test that queues no pick gets a
      // cancelled export.
      return picks.isEmpty() ? QString() : picks.takeFirst();
    };
    panel = std::make_unique<ClientDecryptionPanel>(*f.scope);
    // The opener has to be set before the first click on the preview button, or the test could not
    // see or close the page.
    panel->setPreviewOpener([this](QWidget*, AppScope*, VideoPreviewSession* session, const QString& title,
                                   const QString& folder) -> QWidget* {
      auto* page = new QWidget;
      opened.append({session, title, folder, page});
      return page;
    });
    QObject::connect(panel.get(), &ClientDecryptionPanel::busyChanged,
                     [this](bool busy) { busyReports << busy; });
    panel->resize(720, 240);
    panel->show();
  }
  ~LivePanel() {
    // Pages go first, because an open page keeps its preview and so busy() alive and the wait
    // below would run its full 10 seconds. Pages a test has already deleted are null here, and
    // deleting null does nothing.
    for (const Opened& each : opened) delete each.page.data();
    spinUntil([&] { return !panel->busy(); }, 10s);
    panel.reset();
    // Gives the event loop a last turn for work the panel left queued, while the service and the
    // fixture still exist.
    spin(50ms);
  }

  // An encrypted quad folder whose device key the service knows.
  QString encrypted(const QStringList& options = {}) {
    // `options` come after the fixed kit, so a caller can add to it, as with a second seed for
    // another folder.
    const EncryptedSession session = makeEncryptedSession(tmp.path(), QStringList{"--kit", "quad"} + options);
    service.registerDeviceKey(kSerial, session.privateKeyPem);
    return session.folder;
  }
  // Both flags must be off. Right after setInputs the check may not have begun, and checking()
  // alone would then read as finished.
  bool settled() { return !panel->checkPending() && !panel->checking(); }
  void waitChecked() {
    // A failed ASSERT leaves this helper but not the calling test, which goes on and fails at its
    // own expectations.
    ASSERT_TRUE(spinUntil([&] { return settled(); }, 10s));
    // Draws now, so that the texts and buttons read next belong to the finished check.
    f.scope->renderNow();
  }
  // Counts from the start of the service, so a test that wants the effect of one click compares
  // with a count taken just before it.
  int requests(const QString& path) const { return service.requestCount("POST", path); }
  bool showing(const QString& name) { return shown(panel.get(), name); }
};

}  // namespace

// The remaining time is elapsed * (1 - progress) / progress, rounded up: 25% after 10s gives 10 *
// 0.75 / 0.25 = 30s. The cases sit on both sides of each limit: 50% at 2s is still estimating and
// at 3s is not, while 0.9% gives no estimate even after 40s and 1.0% gives 3 * 0.99 / 0.01 = 297s.
TEST(ClientDecryptionPanel, ExportStatusLineEstimatesOnlyAfterOnePercentAndTwoSeconds) {
  struct Case {
    // Without a value no percentage exists yet, and the line reads "preparing" however many
    // seconds have passed.
    std::optional<double> progress;
    qint64 seconds;
    bool zh;
    QString expected;
  };
  const Case cases[] = {
      {std::nullopt, 0, true, "正在准备导出、获取授权…"},
      {std::nullopt, 9, false, "Preparing export and authorization…"},
      {0.0, 0, true, "已解密 0.0% · 已用 0s · 正在估算剩余时间…"},
      {0.5, 2, true, "已解密 50.0% · 已用 2s · 正在估算剩余时间…"},
      {0.5, 3, true, "已解密 50.0% · 已用 3s · 预计剩余 3s"},
      {0.009, 40, false, "Decrypted 0.9% · Elapsed 40s · Estimating time remaining…"},
      {0.01, 3, false, "Decrypted 1.0% · Elapsed 3s · Estimated remaining 297s"},
      {0.25, 10, false, "Decrypted 25.0% · Elapsed 10s · Estimated remaining 30s"},
      {0.123, 5, true, "已解密 12.3% · 已用 5s · 预计剩余 36s"},  // 35.65… rounds up
      {1.0, 61, true, "已解密 100.0% · 已用 61s · 预计剩余 0s"},
  };
  for (const Case& c : cases) {
    // exportStatusLine takes no language argument, so the language has to be installed before each
    // call.
    installTestLanguage(c.zh);
    // A failing case without progress is printed as -1.
    EXPECT_EQ(exportStatusLine(c.progress, c.seconds), c.expected)
        << (c.progress ? *c.progress : -1) << " " << c.seconds;
  }
}

TEST(ClientDecryptionPanel, FolderStatesShowTheirLinesInBothLanguages) {
  LivePanel live;
  ClientDecryptionPanel* panel = live.panel.get();

  // Nothing at all for an empty path.
  panel->setInputs("   ", "", true);
  // A path of blanks counts as empty, and the panel hides at once, with no check to wait for.
  EXPECT_FALSE(panel->cardShown());
  EXPECT_FALSE(panel->isVisible());

  panel->setInputs(live.tmp.filePath("nowhere"), "", true);
  live.waitChecked();
  // A missing folder keeps the card on screen, unlike an empty path, since the user has to be told
  // to choose again.
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(textOf(panel, "clientDecryptionInfo"), "目录不存在或没有读取权限，请点击“选择目录”重新选择。");

  // Encrypted files without batch.key: the card says so and nothing acts.
  const QString folder = live.encrypted();
  ASSERT_TRUE(QFile::remove(QDir(folder).filePath("batch.key")));
  panel->setInputs(folder, kSerial, true);
  live.waitChecked();
  EXPECT_EQ(textOf(panel, "clientDecryptionInfo"), "缺少 batch.key，请选择完整的原始任务目录。");
  // The preview button stays in view but disabled, while the export button is hidden altogether.
  EXPECT_FALSE(find<QPushButton>(panel, "clientDecryptionPreviewButton")->isEnabled());
  EXPECT_FALSE(live.showing("clientDecryptionExportButton"));

  // A folder of other files draws nothing.
  QDir(live.tmp.path()).mkdir("notes");
  QFile note(live.tmp.filePath("notes/readme.txt"));
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.close();
  panel->setInputs(live.tmp.filePath("notes"), "", true);
  live.waitChecked();
  EXPECT_FALSE(panel->isVisible());

  // Inactive: the refresh button is off; the language follows the state.
  const QString encrypted = live.encrypted({"--seed", "2"});
  // The language is switched before setInputs, so the first line drawn for this folder is already
  // English.
  live.f.state->setZh(false);
  panel->setInputs(encrypted, kSerial, false);
  live.waitChecked();
  // An inactive panel stops at this line: the serial is given, yet the device is not asked about,
  // as the request count at the end confirms.
  EXPECT_EQ(panel->info(), "Identifying device…");
  live.f.scope->renderNow();
  EXPECT_EQ(textOf(panel, "clientDecryptionTitle"), "Data preview");
  EXPECT_EQ(textOf(panel, "clientDecryptionPreviewButton"), "Preview videos");
  EXPECT_FALSE(find<QPushButton>(panel, "clientDecryptionRefreshButton")->isEnabled());
  live.f.state->setZh(true);
  live.f.scope->renderNow();
  // The same state in the other language after a redraw, with no new setInputs between.
  EXPECT_EQ(textOf(panel, "clientDecryptionInfo"), "正在识别设备…");
  // Covers the whole test: the folder without batch.key was active and had a serial, and it did
  // not reach the service either.
  EXPECT_EQ(live.requests(kPermissionPath), 0);
}

TEST(ClientDecryptionPanel, PlainFolderPreviewButtonOpensThePlayerAndShowsTheRow) {
  LivePanel live;
  ClientDecryptionPanel* panel = live.panel.get();
  const QString folder = makePlainSession(live.tmp.path(), {"--kit", "quad"});

  // The trailing blank is trimmed and the slash is kept, so the opener gets `folder + "/"` while
  // the title is still the bare folder name.
  panel->setInputs(folder + "/ ", "", true);
  live.waitChecked();
  EXPECT_FALSE(live.showing("clientDecryptionExportButton"));
  EXPECT_FALSE(live.showing("clientDecryptionRefreshButton"));

  click(panel, "clientDecryptionPreviewButton");
  // The opener runs inside the click for a plain folder, so no wait is needed before this check.
  ASSERT_EQ(live.opened.size(), 1);
  // The type of the session shows which way the panel took: a plain folder must not go through the
  // key requests.
  EXPECT_NE(qobject_cast<PlainPreviewSession*>(live.opened[0].session.data()), nullptr);
  EXPECT_EQ(live.opened[0].title, QDir(folder).dirName());
  EXPECT_EQ(live.opened[0].folder, folder + "/");
  EXPECT_EQ(textOf(panel, "clientDecryptionPreviewButton"), "正在预览…");
  EXPECT_FALSE(find<QPushButton>(panel, "clientDecryptionPreviewButton")->isEnabled());
  EXPECT_TRUE(live.showing("clientDecryptionPreviewRow"));
  EXPECT_EQ(textOf(panel, "clientDecryptionPreviewStatus"), "正在读取视频目录…");

  delete live.opened[0].page.data();
  ASSERT_TRUE(spinUntil([&] { return !panel->busy(); }, 5s));
  // By the time busy() drops the session has been deleted, not just closed.
  EXPECT_EQ(live.opened[0].session, nullptr);
  EXPECT_EQ(live.busyReports, (QList<bool>{true, false}));
  EXPECT_FALSE(live.showing("clientDecryptionPreviewRow"));
}

TEST(ClientDecryptionPanel, CheckRowThenButtonsOfAPermittedDevice) {
  LivePanel live;
  ClientDecryptionPanel* panel = live.panel.get();
  const QString folder = live.encrypted();

  panel->setInputs(folder, kSerial, true);
  // The check has to be caught while it runs, because its row is gone again once it settles.
  ASSERT_TRUE(spinUntil([&] { return panel->checking(); }, 5s));
  live.f.scope->renderNow();
  EXPECT_TRUE(live.showing("clientDecryptionCheckRow"));
  EXPECT_EQ(textOf(panel, "clientDecryptionCheckText"), "正在检查设备预览权限…");
  EXPECT_FALSE(live.showing("clientDecryptionRefreshButton"));
  live.waitChecked();
  EXPECT_TRUE(live.showing("clientDecryptionExportButton"));
  EXPECT_EQ(textOf(panel, "clientDecryptionExportButton"), "解密导出");
  EXPECT_FALSE(live.showing("clientDecryptionRefreshButton"));
  EXPECT_FALSE(live.showing("clientDecryptionCheckRow"));
  EXPECT_TRUE(find<QPushButton>(panel, "clientDecryptionPreviewButton")->isEnabled());

  click(panel, "clientDecryptionPreviewButton");
  EXPECT_EQ(textOf(panel, "clientDecryptionPreviewStatus"), "正在获取预览授权…");
  // Also stops when the panel gives up, so a refusal ends the wait early and the next line prints
  // its error instead of a bare timeout.
  ASSERT_TRUE(spinUntil([&] { return !live.opened.isEmpty() || !panel->busy(); }, 20s));
  ASSERT_EQ(live.opened.size(), 1) << panel->error().value_or("").toStdString();
  EXPECT_NE(qobject_cast<EncryptedPreviewSession*>(live.opened[0].session.data()), nullptr);
  // The panel and the player share one session object, not two with the same content.
  EXPECT_EQ(panel->session(), live.opened[0].session.data());
  EXPECT_EQ(live.opened[0].title, QDir(folder).dirName());
  delete live.opened[0].page.data();
  ASSERT_TRUE(spinUntil([&] { return !panel->busy(); }, 10s));

  // An org_admin never sees the export button.
  access(*live.f.state).role = "org_admin";
  // The role was written straight into the state with no notifyListeners after it, so the redraw
  // is forced here.
  live.f.scope->renderNow();
  EXPECT_FALSE(live.showing("clientDecryptionExportButton"));

  // Preview withdrawn: the refresh button asks again.
  live.service.setDecryptionPermission("demo", kSerial, false, false);
  // Changing the permission in the service tells the panel nothing; it keeps its old answer until
  // it is made to ask again.
  panel->reevaluate();
  live.waitChecked();
  // Taken after the check from reevaluate has settled, so the one extra request below belongs to
  // the click.
  const int before = live.requests(kPermissionPath);
  EXPECT_TRUE(live.showing("clientDecryptionRefreshButton"));
  EXPECT_EQ(textOf(panel, "clientDecryptionInfo"), "此设备暂不可预览，请检查设备状态及设备密钥。");
  click(panel, "clientDecryptionRefreshButton");
  live.waitChecked();
  EXPECT_EQ(live.requests(kPermissionPath), before + 1);
}

TEST(ClientDecryptionPanel, RefusalsShowTheirErrorLines) {
  LivePanel live;
  ClientDecryptionPanel* panel = live.panel.get();
  panel->setInputs(live.encrypted(), kSerial, true);
  live.waitChecked();
  // The first check must have allowed the export, or the refusals below would not be the service's
  // answer to a click.
  ASSERT_TRUE(panel->exportAllowed());

  // Withdrawn after the check, so the panel still offers both buttons and learns of the refusal
  // when it acts.
  live.service.setDecryptionPermission("demo", kSerial, false, false);
  click(panel, "clientDecryptionPreviewButton");
  ASSERT_TRUE(spinUntil([&] { return !panel->busy(); }, 10s));
  live.f.scope->renderNow();
  EXPECT_TRUE(live.showing("clientDecryptionError"));
  EXPECT_EQ(textOf(panel, "clientDecryptionError"), "此设备暂不可预览，请检查设备状态");
  EXPECT_FALSE(find<QPushButton>(panel, "clientDecryptionPreviewButton")->isEnabled());

  // Without a queued pick the export would count as cancelled, and no error line would follow.
  live.picks << live.tmp.filePath("out");
  click(panel, "clientDecryptionExportButton");
  ASSERT_TRUE(spinUntil([&] { return !panel->busy(); }, 10s));
  // The export's refusal replaces the preview's line, and the button it was started from
  // disappears.
  EXPECT_EQ(textOf(panel, "clientDecryptionError"), "当前账号无此设备的解密导出权限");
  EXPECT_FALSE(live.showing("clientDecryptionExportButton"));

  // The error follows the language without a new attempt, so what the panel keeps cannot be a
  // finished Chinese sentence alone.
  live.f.state->setZh(false);
  live.f.scope->renderNow();
  EXPECT_EQ(textOf(panel, "clientDecryptionError"),
            "Your account does not have decrypted export permission for this device.");
}

TEST(ClientDecryptionPanel, ExportShowsItsProgressLineAndWhereItWent) {
  LivePanel live;
  ClientDecryptionPanel* panel = live.panel.get();
  panel->setInputs(live.encrypted(), kSerial, true);
  live.waitChecked();
  ASSERT_TRUE(panel->exportAllowed());

  // Cancelled destination: the picker was asked, nothing is said.
  click(panel, "clientDecryptionExportButton");
  // The picker is asked inside the click, before any wait.
  EXPECT_EQ(live.pickerCalls, 1);
  ASSERT_TRUE(spinUntil([&] { return !panel->busy(); }, 5s));
  EXPECT_EQ(panel->error(), std::nullopt);
  // Choosing a destination already counts as busy, so even a cancelled export reports a start and
  // an end.
  EXPECT_EQ(live.busyReports, (QList<bool>{true, false}));

  // A slow key: the line reads "preparing" until the first progress value.
  const QString out = live.tmp.filePath("out");
  live.picks << out;
  // Without the delay the export could leave the preparing stage before it is drawn and read.
  live.service.addFault({.method = "POST", .path = kPrivateKeyPath, .delayMs = 400});
  click(panel, "clientDecryptionExportButton");
  EXPECT_TRUE(panel->exporting());
  live.f.scope->renderNow();
  EXPECT_TRUE(live.showing("clientDecryptionExportRow"));
  EXPECT_EQ(textOf(panel, "clientDecryptionExportStatus"), "正在准备导出、获取授权…");
  // The preview button carries the export's wording, since the two actions shut each other out.
  EXPECT_EQ(textOf(panel, "clientDecryptionPreviewButton"), "正在导出…");
  EXPECT_FALSE(find<QPushButton>(panel, "clientDecryptionExportButton")->isEnabled());
  EXPECT_TRUE(find<QPushButton>(panel, "clientDecryptionCancelExportButton")->isEnabled());
  // Stays empty when the export ends before a poll sees a progress value; the line is then not
  // checked, which keeps a fast machine from failing the test.
  std::optional<QString> progressLine;
  ASSERT_TRUE(spinUntil(
      [&] {
        // Keeps the first line seen and goes on polling until the export has ended.
        if (panel->exportProgress() && !progressLine)
          progressLine = textOf(panel, "clientDecryptionExportStatus");
        return !panel->busy();
      },
      30s));
  EXPECT_EQ(panel->error(), std::nullopt);
  ASSERT_TRUE(panel->exportedPath().has_value());
  if (progressLine) {
    EXPECT_TRUE(progressLine->startsWith("已解密 ")) << progressLine->toStdString();
  }
  live.f.scope->renderNow();
  // Built from the panel's own path and not from `out`, so the test does not fix where below the
  // chosen folder the files land.
  EXPECT_EQ(textOf(panel, "clientDecryptionExportedPath"), "已导出至: " + *panel->exportedPath());
  EXPECT_FALSE(live.showing("clientDecryptionExportRow"));
}

TEST(ClientDecryptionPanel, DisposedPanelStopsTheFlowAndDrawsNoMore) {
  LivePanel live;
  ClientDecryptionPanel* panel = live.panel.get();
  panel->setInputs(live.encrypted(), kSerial, true);
  live.waitChecked();
  click(panel, "clientDecryptionPreviewButton");
  ASSERT_TRUE(spinUntil([&] { return !live.opened.isEmpty(); }, 20s));
  auto* session = qobject_cast<EncryptedPreviewSession*>(live.opened[0].session.data());
  ASSERT_NE(session, nullptr);
  // dispose() has to raise this counter, so the value before it is kept for comparison.
  const int generation = panel->generation();
  panel->dispose();
  EXPECT_GT(panel->generation(), generation);
  // The panel lets go of the session at once, while closing it may take some turns of the event
  // loop.
  EXPECT_EQ(panel->session(), nullptr);
  // The QPointer is asked first because `session` is a raw pointer: once the object is deleted,
  // isClosed() must not be called on it.
  ASSERT_TRUE(spinUntil([&] { return live.opened[0].session.isNull() || session->isClosed(); }, 5s));
  delete live.opened[0].page.data();
  // With the page gone too, nothing may keep the session alive.
  ASSERT_TRUE(spinUntil([&] { return live.opened[0].session.isNull(); }, 5s));
}

TEST(ClientDecryptionPanel, SitsUnderTheFirstStepsOfTheNewJobPanelAndFreezesIt) {
  DevService service;
  GuiFixture f{service.baseUrl(), /*stubVersion=*/false};
  f.restore();
  ASSERT_EQ(runTask(f.state->login("demo", "demo1234")), std::nullopt);
  QTemporaryDir tmp;
  // Declared before jobPanel, so the list the opener captures by reference outlives the panel that
  // holds the opener.
  QList<QPointer<QWidget>> pages;
  NewJobPanel jobPanel(*f.scope, std::nullopt);
  jobPanel.resize(960, 640);
  jobPanel.setActive(true);
  jobPanel.show();
  ClientDecryptionPanel* panel = jobPanel.decryptionPanel();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->parentWidget(), jobPanel.previewSlot());
  EXPECT_FALSE(panel->isVisible());
  panel->setPreviewOpener(
      [&](QWidget*, AppScope*, VideoPreviewSession*, const QString&, const QString&) -> QWidget* {
        auto* page = new QWidget;
        pages.append(page);
        return page;
      });

  const QString folder = makePlainSession(tmp.path(), {"--kit", "stereo"});
  type(&jobPanel, "newJobFolderField", folder);
  // One typed folder starts two jobs, the scan of the new job panel and the check of the
  // decryption panel, and both must end before the state is read.
  ASSERT_TRUE(spinUntil([&] { return !jobPanel.scanPending() && !panel->checkPending(); }, 10s));
  f.scope->renderNow();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(panel->plainFolder());
  click(&jobPanel, "clientDecryptionPreviewButton");
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(jobPanel.busy());
  // A running preview locks the step button and the folder field, so the folder cannot change
  // under it.
  EXPECT_FALSE(find<QPushButton>(&jobPanel, "newJobPrimaryButton")->isEnabled());
  EXPECT_FALSE(find<QWidget>(&jobPanel, "newJobFolderField")->isEnabled());
  delete pages[0].data();
  ASSERT_TRUE(spinUntil([&] { return !jobPanel.busy(); }, 5s));
  EXPECT_TRUE(find<QPushButton>(&jobPanel, "newJobPrimaryButton")->isEnabled());

  // Inactive tab: nothing acts.
  jobPanel.setActive(false);
  // setActive reaches the embedded panel at once, without a render.
  EXPECT_FALSE(find<QPushButton>(&jobPanel, "clientDecryptionPreviewButton")->isEnabled());
  jobPanel.setActive(true);

  // Gone on the label step.
  click(&jobPanel, "newJobPrimaryButton");
  ASSERT_TRUE(spinUntil([&] { return !jobPanel.resolving(); }, 15s));
  f.scope->renderNow();
  // The next click means something else on another step, so the test stops here if the first did
  // not lead to step 1.
  ASSERT_EQ(jobPanel.step(), 1);
  EXPECT_TRUE(shown(&jobPanel, "clientDecryptionPanel"));
  click(&jobPanel, "newJobPrimaryButton");
  ASSERT_TRUE(spinUntil([&] { return !jobPanel.loadingLabels(); }, 15s));
  f.scope->renderNow();
  EXPECT_FALSE(shown(&jobPanel, "clientDecryptionPanel"));
}
