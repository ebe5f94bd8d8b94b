/*
 * Drives the settings page and the profile editor it opens as real widgets, looked up by object
 * name, and checks both what they show and what they change in the application state. The page
 * tests write the state directly through `access()`, then notify listeners and render at once, so
 * no login is needed. The editor tests run on `LiveSettings`, which logs in to a `DevService`,
 * makes its answers fail or hang, and counts the profile requests it received. After a direct
 * write to the state, a test has to notify or signal before the page can be expected to follow.
 */
#include "gui_fixture.h"
#include "pages/settings_page.h"
#include "support/devservice.h"
#include "support/support_log.h"
#include "views/profile_editor.h"

#include <QClipboard>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

// The cases fill this by position in brace lists, so moving a field changes the meaning of every
// list below without a compile error: all five are strings.
struct Account {
  QString username;
  QString phone;
  QString operatorName;
  QString role;
  QString organization;
};

// Puts an account into the state without a login, then renders at once so that the caller can
// check the page on the next line.
void signInAs(GuiFixture& f, const Account& a) {
  // The handle is held by value, yet assignments to its members must land in the state itself: the
  // page shows them after the notification.
  auto s = access(*f.state);
  s.signedIn = true;
  s.username = a.username;
  s.phone = a.phone;
  s.operatorName = a.operatorName;
  s.role = a.role;
  s.organizationName = a.organization;
  f.state->notifyListeners();
  f.scope->renderNow();
}

// Reads a value row, which is a `QTextEdit` and not a label. A missing widget fails the test but
// yields an empty string, so the remaining checks of the case still run.
QString valueOf(QWidget* root, const QString& name) {
  auto* text = root->findChild<QTextEdit*>(name);
  EXPECT_NE(text, nullptr) << name.toStdString();
  return text ? text->toPlainText() : QString();
}

// The id comes from the session alone ("S1" gives "S1-id"), so two calls with the same session
// stand for the same job, for instance before and after a status change.
std::shared_ptr<UploadJob> job(const QString& sessionId, const QString& folder,
                               std::optional<qint64> uploadId, JobStatusUi status = JobStatusUi::queued) {
  auto j = std::make_shared<UploadJob>();
  j->id = sessionId + "-id";
  j->sessionId = sessionId;
  j->folder = folder;
  j->uploadId = uploadId;
  j->status = status;
  return j;
}

// Types any text, Chinese too, as key presses (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget* root, const QString& name, const QString& text) {
  auto* edit = find<QLineEdit>(root, name);
  if (!edit) return;
  edit->setFocus();
  // Selecting everything and pressing Delete empties the field by key events, so the typed text
  // replaces the old value instead of adding to it.
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  // The line edit inserts the text carried by the event, so the key code can stay unknown. Each
  // event carries one UTF-16 unit, which is enough for the Chinese characters used here.
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The open profile editor of the page, once it is shown.
ProfileEditor* openEditor(SettingsPage& page) {
  // The click returns while the dialog is still open, so the test can go on to drive it. The
  // result may be null; callers assert on it before use.
  click(&page, "settingsEditProfileButton");
  ProfileEditor* editor = page.editor();
  EXPECT_NE(editor, nullptr);
  if (editor) {
    EXPECT_TRUE(editor->isVisible() && editor->isModal());
  }
  return editor;
}

}  // namespace

// Checks which rows appear for an account and how their values are masked. The phone row goes away
// when the phone is empty or equals the username, the role row when the display name does.
TEST(SettingsPage, AccountRowsFollowTheirRules) {
  struct Case {
    bool zh;
    Account account;
    QString accountText;
    QString phoneText;  // empty: no phone row
    QString roleTitle;  // empty: no role row
    QString roleValue;
    QString organization;
  };
  // Masking puts four stars between the head and the last four digits, whatever the length:
  // 13800138000 becomes 138****8000. Spaces are dropped first and a leading plus is kept, so +44
  // 7911 123456 becomes +4479****3456.
  const Case cases[] = {
      // A collector with a display name of its own: every row.
      {true,
       {"demo", "13800138000", "演示采集员", "collector", "Acme"},
       "demo",
       "138****8000",
       "组织操作员",
       "演示采集员",
       "Acme"},
      // Signed in by phone: the phone is the account, shown once; the name is the account too.
      {true,
       {"13800138000", "13800138000", "13800138000", "system_admin", ""},
       "138****8000",
       "",
       "",
       "",
       "未设置组织"},
      // A display name that looks like a phone number is masked in the role row.
      {false,
       {"ops", "", "+44 7911 123456", "admin", "North"},
       "ops",
       "",
       "Platform administrator",
       "+4479****3456",
       "North"},
      {false,
       {"lead", "", "Lee", "org_admin", ""},
       "lead",
       "",
       "Organization administrator",
       "Lee",
       "No organization assigned"},
      {false, {"", "", "", "", ""}, "—", "", "", "", "No organization assigned"},
  };
  for (const Case& c : cases) {
    // A new fixture for each case keeps the account and language of one case out of the next.
    GuiFixture f;
    f.restore();
    f.state->setZh(c.zh);
    // The page exists before the account is set, so the texts checked below must arrive through
    // the change notification, not through the constructor.
    SettingsPage page(*f.scope);
    signInAs(f, c.account);
    SCOPED_TRACE(c.account.username.toStdString() + "/" + c.account.role.toStdString());
    EXPECT_EQ(valueOf(&page, "settingsAccountValue"), c.accountText);
    // An empty expected text stands for a hidden row, so its value is compared only when the row
    // should be there.
    EXPECT_EQ(shown(&page, "settingsPhoneRow"), !c.phoneText.isEmpty());
    if (!c.phoneText.isEmpty()) {
      EXPECT_EQ(valueOf(&page, "settingsPhoneValue"), c.phoneText);
    }
    EXPECT_EQ(shown(&page, "settingsRoleRow"), !c.roleTitle.isEmpty());
    if (!c.roleTitle.isEmpty()) {
      EXPECT_EQ(textOf(&page, "settingsRoleTitle"), c.roleTitle);
      EXPECT_EQ(valueOf(&page, "settingsRoleValue"), c.roleValue);
    }
    EXPECT_EQ(valueOf(&page, "settingsOrganizationValue"), c.organization);
    EXPECT_EQ(valueOf(&page, "settingsVersionValue"), "1.5.4");
    EXPECT_FALSE(shown(&page, "settingsHistory"));
  }

  // `roleName` is static and follows the installed language, not a page or a state, so the
  // language has to be set before each group of calls.
  installTestLanguage(true);
  EXPECT_EQ(SettingsPage::roleName("system_admin"), "系统管理员");
  EXPECT_EQ(SettingsPage::roleName("admin"), "平台管理员");
  EXPECT_EQ(SettingsPage::roleName("org_admin"), "组织管理员");
  EXPECT_EQ(SettingsPage::roleName("collector"), "组织操作员");
  installTestLanguage(false);
  // The match is case-sensitive: this spelling is not "system_admin" and falls back to the
  // operator's name, the one "collector" gets.
  EXPECT_EQ(SettingsPage::roleName("System_Admin"), "Organization operator");
}

// Parked queues are keyed by service and user. Those under another service than the current
// default make up the history, and the section stays hidden while there are none.
TEST(SettingsPage, PreviousServiceHistoryListsParkedJobsOnly) {
  GuiFixture f;
  f.restore();
  signInAs(f, {"demo", "", "demo", "collector", ""});
  // A queue parked for the current default service is not history.
  access(*f.state)._savedQueues.put(AppState::_scopeKey(kTestDefaultServer, "user:9"),
                                    {job("current", "/data/current", 5)});
  SettingsPage page(*f.scope);
  page.resize(960, 640);
  page.show();
  EXPECT_FALSE(shown(&page, "settingsHistory"));

  access(*f.state)._savedQueues.put(AppState::_scopeKey("https://old.example.com/vantrell", "user:1"),
                                    {job("S-2024-01", "/data/very/long/path/S-2024-01", 1234),
                                     job("S-2024-02", "/data/S-2024-02", std::nullopt)});
  // Queues are parked only when the account or the service changes.
  Q_EMIT f.state->sessionChanged();
  // No render call is needed here: the page rereads the parked queues directly on
  // `sessionChanged`. Storing the queue alone sends no signal.
  ASSERT_TRUE(shown(&page, "settingsHistory"));
  EXPECT_EQ(textOf(&page, "settingsHistoryTitle"), "旧服务作业历史（仅本地）");
  EXPECT_EQ(textOf(&page, "settingsHistorySubtitle"),
            "不会在 Quellmark 自动续传；需要上传时请重新创建作业并选择标签。");
  // Collapsed until opened, by the button or the keyboard.
  EXPECT_FALSE(shown(&page, "settingsHistoryList"));
  click(&page, "settingsHistoryToggle");
  EXPECT_TRUE(shown(&page, "settingsHistoryList"));
  // Entry widgets are numbered from 0 in the order of the parked queue.
  EXPECT_EQ(valueOf(&page, "settingsHistoryEntryTitle0"), "S-2024-01");
  EXPECT_EQ(valueOf(&page, "settingsHistoryEntrySubtitle0"),
            "/data/very/long/path/S-2024-01\n旧服务数据编号: 1234");
  // A job without an upload id keeps its second line and shows a dash in place of the number.
  EXPECT_EQ(valueOf(&page, "settingsHistoryEntrySubtitle1"), "/data/S-2024-02\n旧服务数据编号: —");
  auto* title = page.findChild<QTextEdit*>("settingsHistoryEntryTitle0");
  ASSERT_NE(title, nullptr);
  // Read-only but selectable by mouse and keyboard, so that a user can copy the text without being
  // able to alter it.
  EXPECT_TRUE(title->isReadOnly());
  EXPECT_TRUE(title->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_TRUE(title->textInteractionFlags() & Qt::TextSelectableByKeyboard);

  f.state->setZh(false);
  f.scope->renderNow();
  EXPECT_EQ(textOf(&page, "settingsHistoryTitle"), "Previous service history (local only)");
  EXPECT_EQ(valueOf(&page, "settingsHistoryEntrySubtitle0"),
            "/data/very/long/path/S-2024-01\nPrevious remote ID: 1234");
}

// An uploading job locks the sign-out button and shows a hint; a paused one does not count as a
// running transfer.
TEST(SettingsPage, SignOutIsRefusedWhileATransferRuns) {
  GuiFixture f;
  f.restore();
  signInAs(f, {"demo", "13800138000", "演示采集员", "collector", ""});
  auto uploading = job("S1", "/data/S1", 7, JobStatusUi::uploading);
  access(*f.state).jobs = {uploading};
  f.state->notifyListeners();
  SettingsPage page(*f.scope);
  page.show();

  auto* signOut = find<QPushButton>(&page, "settingsSignOutButton");
  ASSERT_NE(signOut, nullptr);
  EXPECT_EQ(signOut->text(), "退出");
  EXPECT_FALSE(signOut->isEnabled());
  EXPECT_TRUE(shown(&page, "settingsTransferHint"));
  EXPECT_EQ(textOf(&page, "settingsTransferHintText"), "请先暂停上传，等待传输停止后再退出。");
  signOut->click();  // a disabled button does nothing
  // Gives a sign-out that was started by mistake time to take effect before the state is checked.
  f.settle(50ms);
  EXPECT_TRUE(f.state->fields().signedIn);

  // Once the transfer stopped, signing out works.
  access(*f.state).jobs = {job("S1", "/data/S1", 7, JobStatusUi::paused)};
  f.state->notifyListeners();
  f.scope->renderNow();
  EXPECT_FALSE(shown(&page, "settingsTransferHint"));
  click(&page, "settingsSignOutButton");
  // Signing out finishes asynchronously, so the events have to run until the state shows it, for
  // two seconds at most.
  EXPECT_TRUE(runEventsUntil([&] { return !f.state->fields().signedIn; }, QDeadlineTimer(2000)));
  EXPECT_TRUE(f.state->fields().username.isEmpty());
  f.settle(50ms);
}

// Overwrites the page's texts with a marker and looks at which markers survive each change. A
// surviving marker proves that the page did not write that text again.
TEST(SettingsPage, EachChangeRefreshesOnlyItsOwnPart) {
  GuiFixture f;
  f.restore();
  signInAs(f, {"demo", "", "demo", "collector", ""});
  // The job is there from the start, so the next step changes its status and not the number of
  // jobs.
  access(*f.state).jobs = {job("S1", "/data/S1", 7, JobStatusUi::paused)};
  f.state->notifyListeners();
  SettingsPage page(*f.scope);
  page.show();
  auto* title = find<QLabel>(&page, "settingsTitle");
  auto* account = page.findChild<QTextEdit*>("settingsAccountValue");
  ASSERT_TRUE(title && account);
  // Marks in place of what the page wrote: whatever re-sets a text shows.
  const auto mark = [&] {
    title->setText("mark");
    account->setPlainText("mark");
  };
  mark();

  // A transfer starts: sign-out locks, the texts stay untouched.
  access(*f.state).jobs = {job("S1", "/data/S1", 7, JobStatusUi::uploading)};
  f.state->notifyListeners();
  f.scope->renderNow();
  // Waits for two render intervals, so that a delayed render would also have had time to overwrite
  // the markers.
  f.settle(2 * AppScope::kRenderInterval);
  EXPECT_FALSE(find<QPushButton>(&page, "settingsSignOutButton")->isEnabled());
  EXPECT_TRUE(shown(&page, "settingsTransferHint"));
  EXPECT_EQ(title->text(), "mark");
  EXPECT_EQ(account->toPlainText(), "mark");

  // The account's details change: only the account card follows.
  access(*f.state).username = "other";
  f.state->notifyListeners();
  f.scope->renderNow();
  EXPECT_EQ(title->text(), "mark");
  // The account text is rewritten while the title keeps its marker, which shows that the two are
  // refreshed separately.
  EXPECT_NE(account->toPlainText(), "mark");

  // The language changes every text.
  mark();
  f.state->setZh(false);
  // Checked without a render call: `setZh` itself has to bring the new language to the page.
  EXPECT_EQ(title->text(), "Settings");
  EXPECT_NE(account->toPlainText(), "mark");
  f.settle(50ms);
}

TEST(SettingsPage, AppearanceAndLanguageChoicesChangeTheState) {
  GuiFixture f;
  f.restore();
  signInAs(f, {"demo", "", "demo", "collector", ""});
  // Fixes the starting entry, because the key presses below count from it: system, one Down to
  // light, another to dark.
  access(*f.state).themeMode = ThemeMode::system;
  SettingsPage page(*f.scope);
  page.show();
  f.scope->renderNow();

  auto* theme = find<QComboBox>(&page, "settingsThemeCombo");
  auto* language = find<QComboBox>(&page, "settingsLanguageCombo");
  ASSERT_TRUE(theme && language);
  EXPECT_EQ(theme->currentText(), "跟随系统");
  EXPECT_EQ(theme->accessibleName(), "外观");
  EXPECT_EQ(language->currentText(), "中文");

  // Keyboard only: arrow keys pick the next entry.
  theme->setFocus();
  // A closed combo box with the focus takes Down as "next entry", so the choice is made without
  // opening its list. The state must follow before the next line.
  QTest::keyClick(theme, Qt::Key_Down);
  EXPECT_EQ(f.state->fields().themeMode, ThemeMode::light);
  QTest::keyClick(theme, Qt::Key_Down);
  EXPECT_EQ(f.state->fields().themeMode, ThemeMode::dark);

  language->setFocus();
  QTest::keyClick(language, Qt::Key_Down);
  EXPECT_FALSE(f.state->fields().zh);
  f.scope->renderNow();
  EXPECT_EQ(textOf(&page, "settingsTitle"), "Settings");
  // The entries are renamed in the new language while the selection stays put: the theme picked
  // above is still the current one, now under its English name.
  EXPECT_EQ(theme->currentText(), "Dark");
  EXPECT_EQ(language->currentText(), "English");
  EXPECT_EQ(textOf(&page, "settingsSignOutButton"), "Sign out");
  EXPECT_EQ(textOf(&page, "settingsEditProfileButton"), "Edit profile");
  f.settle(50ms);
}

// Points the log folder at a temporary directory, then checks that one button opens it and the
// other puts a diagnostic text with the recent log on the clipboard.
TEST(SettingsPage, SupportButtonsOpenTheLogFolderAndCopyDiagnostics) {
  QTemporaryDir state;
  const QByteArray savedState = qgetenv("XDG_STATE_HOME");
  // Set before the fixture and the page are built, so that the log path resolves inside the
  // temporary directory. That directory is declared first and so outlives them both.
  qputenv("XDG_STATE_HOME", QFile::encodeName(state.path()));
  GuiFixture f;
  f.restore();
  signInAs(f, {"demo", "", "demo", "collector", ""});
  SettingsPage page(*f.scope);
  page.show();
  f.scope->renderNow();
  auto* openFolder = find<QPushButton>(&page, "settingsOpenLogFolderButton");
  auto* copy = find<QPushButton>(&page, "settingsCopyDiagnosticsButton");
  ASSERT_TRUE(openFolder && copy);
  EXPECT_FALSE(openFolder->accessibleName().isEmpty());
  EXPECT_FALSE(copy->accessibleName().isEmpty());

  openFolder->click();
  const QString folder = state.path() + "/vantrell/log";
  // The fixture records the URL in place of a file manager. This has to be an ASSERT, since
  // `first()` on an empty list is not allowed.
  ASSERT_EQ(f.openedUrls.size(), 1);
  EXPECT_EQ(f.openedUrls.first(), QUrl::fromLocalFile(folder));
  // Opened even before anything was logged into it.
  EXPECT_TRUE(QFileInfo(folder).isDir());
  // No file manager: the page says so instead of doing nothing.
  f.openSucceeds = false;
  openFolder->click();
  ASSERT_EQ(f.messages.size(), 1);
  EXPECT_TRUE(f.messages.first().contains(folder)) << f.messages.first().toStdString();

  QFile log(folder + "/vantrell_uploader.log");
  ASSERT_TRUE(log.open(QIODevice::WriteOnly));
  log.write("2026-12-18T09:00:00.000Z W vantrell.upload: Job j1 waits 30 s for the service\n");
  log.close();
  // Emptied first, so that text left over from earlier cannot satisfy the checks below.
  QGuiApplication::clipboard()->clear();
  copy->click();
  const QString text = QGuiApplication::clipboard()->text();
  EXPECT_TRUE(text.startsWith("Vantrell Upload ")) << text.toStdString();
  EXPECT_TRUE(text.contains("Service: " + f.state->fields().server)) << text.toStdString();
  // Only the prefix is compared, because the version that follows depends on the installed
  // library.
  EXPECT_TRUE(text.contains("libmpv: client API ")) << text.toStdString();
  // Ties the test to Qt's offscreen platform plugin; on another platform this line of the
  // diagnostics would differ.
  EXPECT_TRUE(text.contains("Window platform: offscreen")) << text.toStdString();
  EXPECT_TRUE(text.contains("Job j1 waits 30 s for the service")) << text.toStdString();
  // One message from the failed folder opening and one from the copy.
  EXPECT_EQ(f.messages.size(), 2);

  // `qgetenv` returns a null array for an unset variable, so unset and empty can be told apart and
  // the environment gets back exactly what it had.
  if (savedState.isNull())
    qunsetenv("XDG_STATE_HOME");
  else
    qputenv("XDG_STATE_HOME", savedState);
  f.settle(50ms);
}

// ---- profile editor against the reference service ---------------------

namespace {

// Signs in to a running service and shows the page. The member order matters: the fixture is built
// from the service's URL, so the service must be constructed before it and destroyed after it.
struct LiveSettings {
  DevService service;
  GuiFixture f{service.baseUrl(), /*stubVersion=*/false};
  std::unique_ptr<SettingsPage> page;

  LiveSettings() {
    f.restore();
    // No value means that the login succeeded. EXPECT is used because a constructor cannot hold a
    // fatal googletest assertion.
    EXPECT_EQ(runTask(f.state->login("demo", "demo1234")), std::nullopt);
    page = std::make_unique<SettingsPage>(*f.scope);
    page->show();
    f.scope->renderNow();
  }
  ~LiveSettings() {
    // The page goes first, while the state it listens to still exists; the events left over then
    // run with the fixture and the service alive.
    page.reset();
    f.settle(20ms);
  }
  int profileRequests() const { return service.requestCount("PATCH", "/api/auth/profile"); }
};

}  // namespace

TEST(ProfileEditor, ValidatesBeforeSendingAndSavesUpTo64Characters) {
  LiveSettings live;
  ProfileEditor* editor = openEditor(*live.page);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(textOf(editor, "profileTitle"), "编辑资料");
  EXPECT_EQ(textOf(editor, "profileNameField"), "演示采集员");
  // The counter shows characters used out of 64; the name above has five.
  EXPECT_EQ(textOf(editor, "profileNameCounter"), "5/64");
  EXPECT_EQ(textOf(editor, "profileOrganization"), "Vantrell Demo");
  EXPECT_EQ(textOf(editor, "profileOrganizationNote"), "注册后如需变更组织，请联系系统管理员。");
  EXPECT_FALSE(shown(editor, "profileError"));
  // From here on `profileRequests()` counts only what this test causes, which the checks for zero
  // and one rely on.
  live.service.resetCounters();

  // Blanks only: refused without a request, by Enter as by the button.
  test::type(editor, "profileNameField", "   ");
  QTest::keyClick(find<QLineEdit>(editor, "profileNameField"), Qt::Key_Return);
  EXPECT_EQ(textOf(editor, "profileError"), "姓名须为 1～64 字符");
  EXPECT_TRUE(shown(editor, "profileError"));
  EXPECT_FALSE(editor->isSaving());
  EXPECT_EQ(live.profileRequests(), 0);

  // Typing stops at 64 characters; exactly 64 are saved.
  const QString name64 = QString(60, 'n') + "名字测试";
  // 67 characters are typed and the last three must be dropped. Key presses are needed, as the
  // limit applies to what the user enters.
  typeText(editor, "profileNameField", name64 + "xyz");
  EXPECT_EQ(textOf(editor, "profileNameField"), name64);
  EXPECT_EQ(textOf(editor, "profileNameCounter"), "64/64");
  // The dialog deletes itself after closing, so the raw pointer must not be used once the save is
  // through; this guard turns null instead.
  QPointer<ProfileEditor> guard(editor);
  int result = -1;
  // Connected before the click, so the signal cannot be missed. The start value -1 is neither
  // Accepted (1) nor Rejected (0).
  QObject::connect(editor, &QDialog::finished, [&](int r) { result = r; });
  click(editor, "profileSaveButton");
  EXPECT_TRUE(runEventsUntil([&] { return result != -1; }, QDeadlineTimer(5000)));
  EXPECT_EQ(result, QDialog::Accepted);
  EXPECT_EQ(live.profileRequests(), 1);
  EXPECT_EQ(live.f.state->fields().operatorName, name64);
  live.f.scope->renderNow();
  EXPECT_EQ(valueOf(live.page.get(), "settingsRoleValue"), name64);
  EXPECT_TRUE(runEventsUntil([&] { return guard.isNull(); }, QDeadlineTimer(1000)));  // closed and gone
}

// Each kind of failure must leave the dialog open and editable with a fitting message, and the
// stored name unchanged, until a later attempt succeeds.
TEST(ProfileEditor, FailedSavesKeepTheDialogOpenForARetry) {
  LiveSettings live;
  live.f.state->setZh(false);
  ProfileEditor* editor = openEditor(*live.page);
  ASSERT_NE(editor, nullptr);

  struct Case {
    const char* what;
    DevService::Fault fault;
    QString message;
  };
  // A message sent by the service is shown as it came, even with the English interface. A 404 has
  // its own text. A dropped connection and a 200 whose body is an array share the general one.
  const Case cases[] = {
      {"service message",
       {.method = "PATCH",
        .path = "/api/auth/profile",
        .status = 400,
        .bodyJson = R"({"detail": "名称包含不允许的字符"})"},
       "名称包含不允许的字符"},
      {"no profile endpoint",
       {.method = "PATCH", .path = "/api/auth/profile", .status = 404},
       "This service needs an update before profiles can be edited."},
      {"dropped connection",
       {.method = "PATCH", .path = "/api/auth/profile", .reset = true},
       "Unable to save. Check your connection and retry."},
      {"garbage answer",
       {.method = "PATCH", .path = "/api/auth/profile", .status = 200, .bodyJson = R"([1, 2, 3])"},
       "Unable to save. Check your connection and retry."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fault serves one request, so each round adds its own and the final retry meets a working
    // service.
    live.service.addFault(c.fault);
    test::type(editor, "profileNameField", "Renamed");
    click(editor, "profileSaveButton");
    EXPECT_TRUE(runEventsUntil([&] { return !editor->isSaving(); }, QDeadlineTimer(10000)));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(textOf(editor, "profileError"), c.message);
    EXPECT_TRUE(find<QLineEdit>(editor, "profileNameField")->isEnabled());
    EXPECT_TRUE(find<QPushButton>(editor, "profileSaveButton")->isEnabled());
    EXPECT_EQ(textOf(editor, "profileSaveButton"), "Save");
    // The state takes over the new name only after a successful answer, not when the request is
    // sent.
    EXPECT_EQ(live.f.state->fields().operatorName, "演示采集员");
  }

  // The retry goes through.
  click(editor, "profileSaveButton");
  // The field still holds the name from the last round, so pressing Save again is enough.
  EXPECT_TRUE(runEventsUntil([&] { return editor->result() == QDialog::Accepted; }, QDeadlineTimer(5000)));
  EXPECT_EQ(live.f.state->fields().operatorName, "Renamed");
}

TEST(ProfileEditor, AHangingSaveHoldsTheDialogUntilTheAccountChanges) {
  LiveSettings live;
  ProfileEditor* editor = openEditor(*live.page);
  ASSERT_NE(editor, nullptr);
  live.service.addFault({.method = "PATCH", .path = "/api/auth/profile", .hang = true});
  typeText(editor, "profileNameField", "新名字");
  click(editor, "profileSaveButton");
  ASSERT_TRUE(editor->isSaving());
  EXPECT_EQ(textOf(editor, "profileSaveButton"), "保存中…");
  // Input, Save and Cancel are all locked while the call runs, so the name cannot change under it
  // and no second request can start.
  EXPECT_FALSE(find<QLineEdit>(editor, "profileNameField")->isEnabled());
  EXPECT_FALSE(find<QPushButton>(editor, "profileSaveButton")->isEnabled());
  EXPECT_FALSE(find<QPushButton>(editor, "profileCancelButton")->isEnabled());
  // Neither Escape nor closing the window dismisses it while saving.
  QTest::keyClick(editor, Qt::Key_Escape);
  editor->close();
  live.f.settle(100ms);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_TRUE(editor->isSaving());

  // Signing out elsewhere closes the session client under the hanging call.
  runTask(live.f.state->logout());
  // Signing out ends the hanging call, and the editor leaves its saving state. It reports the
  // account change instead of a connection error and can be cancelled again.
  EXPECT_TRUE(runEventsUntil([&] { return !editor->isSaving(); }, QDeadlineTimer(5000)));
  EXPECT_EQ(textOf(editor, "profileError"), "账号已切换，请重新打开编辑页面");
  EXPECT_TRUE(find<QPushButton>(editor, "profileCancelButton")->isEnabled());
  click(editor, "profileCancelButton");
  EXPECT_EQ(editor->result(), QDialog::Rejected);
  // The hanging request is the only one: the editor does not send the name again after the
  // sign-out.
  EXPECT_EQ(live.profileRequests(), 1);
}

// Deletes the dialog in the middle of a save and then lets the call end, which must not reach the
// deleted object.
TEST(ProfileEditor, ASaveThatEndsAfterTheDialogIsGoneTouchesNothing) {
  LiveSettings live;
  ProfileEditor* editor = openEditor(*live.page);
  ASSERT_NE(editor, nullptr);
  live.service.addFault({.method = "PATCH", .path = "/api/auth/profile", .hang = true});
  typeText(editor, "profileNameField", "新名字");
  click(editor, "profileSaveButton");
  ASSERT_TRUE(editor->isSaving());
  // Waits until the service has received the request, so that the dialog is deleted with the call
  // under way and not before it was sent.
  ASSERT_TRUE(runEventsUntil([&] { return live.profileRequests() == 1; }, QDeadlineTimer(5000)));
  delete editor;
  // The page must drop its pointer as soon as the dialog is destroyed, even when the page did not
  // close it itself.
  EXPECT_EQ(live.page->editor(), nullptr);

  // The hanging call ends under the sign-out; its answer has no dialog left to reach.
  runTask(live.f.state->logout());
  // Leaves time for the code waiting on the call to resume, which is where a use of the deleted
  // dialog would happen.
  live.f.settle(200ms);
  EXPECT_EQ(live.page->editor(), nullptr);
}
