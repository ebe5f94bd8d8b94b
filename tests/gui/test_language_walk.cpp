/*
 * Walks through shown windows and reports visible texts written in the language that is not
 * chosen. The first test pins down the checker itself, findLanguageFaults(), with known good and
 * bad texts; the page tests then rely on it. PagesFixture fills the main window with a signed-in
 * account and sample jobs, and switches the language while each page is open. Names, paths and
 * other user data may be in either language, so they are passed along as exceptions. Plural forms
 * are checked directly against the translations.
 */
#include "app/home_shell.h"
#include "app/main_view.h"
#include "app/startup_view.h"
#include "gui_fixture.h"
#include "language_walk.h"
#include "pages/queue_page.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;

namespace {

// One reported text per line, for the failure messages.
QString joined(const QStringList& faults) {
  return faults.join(QLatin1Char('\n'));
}

}  // namespace

TEST(LanguageWalk, FindsTextsOfTheOtherLanguageOutsideUserData) {
  struct Case {
    QString text;
    bool zh;
    bool fault;
  };
  const Case cases[] = {
      {"Files（14/14）", false, true},  // full-width brackets in English
      {"Ego 2（Stereo）", false, true},
      {"Choose “Add to queue”", false, true},
      {"设备未登记", false, true},
      {"Files (14/14)", false, false},
      {"Collector 演示采集员  ·  SN-1", false, false},  // the name is user data
      {"中文", false, false},                           // the language switch
      {"Upload complete", true, true},
      {"Collector 演示采集员", true, true},  // the name alone is Chinese
      {"采集员 Alice", true, false},
      {"CAM3, 点击放大", true, false},
      {"rad/s", true, false},
      {"1.2 MB/s", true, false},
      {"Walk 1", true, false},  // user data only
      {"Upload failed: retry later.", true, true},
      {"Done.", true, true},
      {"camera_left_part1.mp4 · VS24A0137 · 12.5 MB/s", true, false},  // file, serial, unit
      {"ego_VS24A0137_20260310_093012", true, false},                  // a session id
      {"job-7", true, false},
      {"http://127.0.0.1:8080/vantrell/collect/software?app=uploader", true, false},
      {"/home/collector/VantrellDemo", true, false},
      {"English", true, false},
  };
  // Listed texts do not count for either language. In "Collector 演示采集员" only the word Collector is
  // left to judge: right in English, a fault in Chinese.
  const QStringList userData = {"演示采集员", "Walk 1", "Alice"};
  for (const Case& c : cases) {
    QWidget top;
    auto* label = new QLabel(c.text, &top);
    label->setObjectName("label");
    new QVBoxLayout(&top);
    top.layout()->addWidget(label);
    // Only visible texts are read, so the window must be shown before the check.
    top.show();
    EXPECT_EQ(findLanguageFaults(&top, c.zh, userData).size(), c.fault ? 1 : 0)
        << c.text.toStdString() << (c.zh ? " in Chinese" : " in English");
  }

  // Every kind of text is read; what the user cannot see is not.
  QWidget top;
  auto* layout = new QVBoxLayout(&top);
  auto* button = new QPushButton("Retry", &top);
  button->setToolTip("重试");
  auto* edit = new QLineEdit(&top);
  edit->setPlaceholderText("点击选择");
  // If the typed text were counted, the English check below would find 5 faults instead of 4.
  edit->setText("家务");  // typed by the user: not a text of the window
  auto* combo = new QComboBox(&top);
  combo->addItems({"Light", "深色"});
  auto* named = new QLabel("Name", &top);
  named->setAccessibleName("姓名");
  auto* hidden = new QLabel("隐藏", &top);
  for (QWidget* widget :
       {static_cast<QWidget*>(button), static_cast<QWidget*>(edit), static_cast<QWidget*>(combo),
        static_cast<QWidget*>(named), static_cast<QWidget*>(hidden)})
    layout->addWidget(widget);
  // An explicit hide() keeps the label hidden when its parent is shown.
  hidden->hide();
  top.show();
  // The four are the tooltip, the placeholder, the second combo entry and the accessible name. The
  // combo entry counts although it is not the selected one.
  EXPECT_EQ(findLanguageFaults(&top, false, {}).size(), 4)
      << joined(findLanguageFaults(&top, false, {})).toStdString();
  // The three are Retry, Light and Name.
  EXPECT_EQ(findLanguageFaults(&top, true, {}).size(), 3)
      << joined(findLanguageFaults(&top, true, {})).toStdString();
}

namespace {

// Builds a job whose names, label and folder are Chinese whatever the chosen language, as user
// data can be. Files that are not done have 400 of 1000 bytes sent, so partial progress shows on
// the pages.
std::shared_ptr<UploadJob> job(const QString& id, JobStatusUi status, int files, int done) {
  auto made = std::make_shared<UploadJob>();
  made->id = id;
  made->sessionId = "S-" + id;
  made->labelTitle = "家务 / 厨房 / 切菜";
  made->collectorName = "演示采集员";
  made->operatorName = "演示采集员";
  made->serial = "VQ24B00" + id;
  made->folder = "/data/采集/S-" + id;
  made->status = status;
  for (int i = 0; i < files; ++i) {
    LocalAsset file;
    file.filename = QString("camera_%1.mp4").arg(i + 1);
    file.sizeBytes = 1000;
    file.complete = i < done;
    file.bytesSent = i < done ? 1000 : 400;
    made->files.append(file);
  }
  return made;
}

// The window's main pages in both languages, switched while they are open.
struct PagesFixture : GuiFixture {
  // Whatever signIn() and job() put on the pages in a fixed language has to be covered here, or
  // the walk reports it as a fault. The folder is listed by its common start, which fits all the
  // jobs.
  QStringList userData = {"家务 / 厨房 / 切菜", "演示采集员", "/data/采集/S-", "分片不完整：camera_2.mp4",
                          "演示组织"};
  // Built after the base class, whose scope it needs, and destroyed before it.
  MainView view{*scope};

  PagesFixture() {
    restore();
    userData << state->uploaderDownloadUrl();
    // 14 is the largest number of files in signIn(). Counting down puts VQ24B0014 ahead of
    // VQ24B001, the shorter serial it begins with.
    for (int i = 14; i >= 1; --i) userData << QString("camera_%1.mp4").arg(i) << QString("VQ24B00%1").arg(i);
    view.resize(1280, 720);
    view.show();
  }

  // Writes the account straight into the state, with no service involved. The jobs cover
  // uploading, submitted, failed with an error text, and paused, so the pages show different texts
  // for each.
  void signIn() {
    access(*state).signedIn = true;
    access(*state).username = "13800000000";
    access(*state).operatorName = "演示采集员";
    access(*state).organizationName = "演示组织";
    access(*state).role = "collector";
    auto failed = job("3", JobStatusUi::failed, 2, 1);
    failed->error = "分片不完整：camera_2.mp4";
    access(*state).jobs = {job("1", JobStatusUi::uploading, 14, 3), job("2", JobStatusUi::submitted, 14, 14),
                           failed, job("4", JobStatusUi::paused, 1, 0)};
    state->notifyListeners();
    scope->renderNow();
  }

  // Chinese first (the default), then English, then Chinese again: each
  // switch reaches the pages that are open.
  void expectOneLanguage(const std::string& where) {
    // The third pass catches texts that change to English but not back.
    for (const bool zh : {true, false, true}) {
      state->setZh(zh);
      // Language change events are handled first, then the render fills in texts that come from
      // the state.
      settle();
      scope->renderNow();
      const QStringList faults = findLanguageFaults(&view, zh, userData);
      EXPECT_TRUE(faults.isEmpty()) << where << (zh ? " in Chinese:\n" : " in English:\n")
                                    << joined(faults).toStdString();
    }
  }
};

}  // namespace

TEST(LanguageWalk, EveryMainPageSpeaksTheChosenLanguage) {
  PagesFixture f;
  f.expectOneLanguage("sign-in page");

  for (const VersionStatus status :
       {VersionStatus::checking, VersionStatus::upgradeRequired, VersionStatus::unavailable}) {
    access(*f.state).versionStatus = status;
    access(*f.state).minimumVersion = "2.0.0";
    f.state->notifyListeners();
    f.scope->renderNow();
    // Fatal, because on another page the walk would pass without having read the version page.
    ASSERT_EQ(f.view.top(), MainView::Top::versionGate);
    f.expectOneLanguage("version page " + std::to_string(int(status)));
  }
  // The version page stays on top of a signed-in state until the version is accepted, so this has
  // to come before the check for the home page.
  access(*f.state).versionStatus = VersionStatus::allowed;
  f.signIn();
  ASSERT_EQ(f.view.top(), MainView::Top::home);
  HomeShell* shell = f.view.homeShell();
  ASSERT_NE(shell, nullptr);
  f.expectOneLanguage("jobs");

  auto* queue = shell->findChild<QueuePage*>();
  ASSERT_NE(queue, nullptr);
  for (const QString id : {"1", "2", "3"}) {
    queue->openDetail(id);
    f.expectOneLanguage("job detail " + id.toStdString());
    queue->closeDetail();
  }

  for (const int tab : {HomeShell::newJobTab, HomeShell::devicesTab, HomeShell::settingsTab}) {
    // Tab pages are created on their first visit, so each tab is selected before its texts can be
    // walked.
    shell->_selectTab(tab);
    f.settle();
    f.expectOneLanguage("tab " + std::to_string(tab));
  }
}

// English is the source language, yet "%n files" must read "1 file": its plural
// forms come from a catalogue of their own.
TEST(LanguageWalk, CountsReadWithTheirLanguagesPluralForms) {
  struct Case {
    // Context and source together are the lookup key and must match the translated class and text
    // exactly; otherwise translate() falls back to the source text.
    const char* context;
    const char* source;
    int n;
    QString english;
    QString chinese;
  };
  // translate() fills in %n but leaves %1 for a later arg(), so %1 remains in the expected texts.
  // Zero takes the English plural, and Chinese uses one form for all counts.
  const QList<Case> cases{
      {"vantrell::gui::NewJobPanel", "%n files · %1", 1, u"1 file · %1"_s, u"1 个文件 · %1"_s},
      {"vantrell::gui::NewJobPanel", "%n files · %1", 14, u"14 files · %1"_s, u"14 个文件 · %1"_s},
      {"vantrell::gui::BatchReviewPanel", "Add %n session(s)", 1, u"Add 1 session"_s, u"添加 1 个会话"_s},
      {"vantrell::gui::BatchReviewPanel", "Add %n session(s)", 40, u"Add 40 sessions"_s, u"添加 40 个会话"_s},
      {"vantrell::gui::BatchReviewPanel", "%n session(s) ready", 0, u"0 sessions ready"_s,
       u"0 个会话可添加"_s},
  };
  for (const Language language : {Language::english, Language::chinese}) {
    // Translations apply to the whole application and outlast the loop, which ends on Chinese.
    installLanguage(language);
    for (const Case& c : cases)
      EXPECT_EQ(QCoreApplication::translate(c.context, c.source, nullptr, c.n),
                language == Language::english ? c.english : c.chinese)
          << c.source << " " << c.n;
  }
}

TEST(LanguageWalk, StartupSpeaksTheChosenLanguage) {
  GuiFixture f;
  // This view is given the state without a scope, so settling is enough and no render is forced.
  StartupView view(*f.state);
  view.show();
  for (const bool zh : {true, false, true}) {
    f.state->setZh(zh);
    f.settle();
    // No exceptions are passed: the startup window has no user data to excuse a text in the other
    // language.
    const QStringList faults = findLanguageFaults(&view, zh, {});
    EXPECT_TRUE(faults.isEmpty()) << joined(faults).toStdString();
  }
}
