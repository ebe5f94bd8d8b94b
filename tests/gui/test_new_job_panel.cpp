/*
 * Drives the new-job panel through its widgets, from choosing a session folder over the device
 * lookup to the labels, and compares what it shows with the jobs left in the application state.
 * Most tests talk to a running reference service, so a typical test makes a session folder, enters
 * or drops it, waits for the serial scan, then presses the primary button and waits for the reply.
 * Waiting is done by polling the panel's flags, followed by a forced render before texts are read.
 * The last tests cover the folder pickers, which lead either to the same steps or to a review
 * table with a row for each session.
 */
#include "flows/batch_job_flow.h"
#include "flows/batch_row_model.h"
#include "flows/device_list.h"
#include "gui_fixture.h"
#include "pages/batch_review_panel.h"
#include "pages/new_job_panel.h"
#include "pages/register_device_sheet.h"
#include "support/devservice.h"
#include "support/sessiongen.h"
#include "util/native_path.h"

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace vantrell;
using namespace vantrell::gui;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

// The panel against the reference service, signed in as the seeded collector.
struct LivePanel {
  // The order of these members matters: f reads the service's address while it is constructed, and
  // destruction runs backwards, so the panel, the temporary folder and the fixture are gone before
  // the service stops.
  DevService service;
  GuiFixture f{service.baseUrl(), /*stubVersion=*/false};
  QTemporaryDir tmp;
  std::unique_ptr<NewJobPanel> panel;
  int created = 0;

  explicit LivePanel(const QString& user = "demo", const QString& password = "demo1234") {
    f.restore();
    // A failed login is recorded without stopping, because gtest's ASSERT macros return from the
    // function and can't be used in a constructor.
    EXPECT_EQ(runTask(f.state->login(user, password)), std::nullopt);
    panel = std::make_unique<NewJobPanel>(*f.scope, std::nullopt);
    // The lambda holds this, and the connection lasts as long as the panel. The destructor resets
    // the panel first, so the counter outlives its last signal.
    QObject::connect(panel.get(), &NewJobPanel::created, [this] { ++created; });
    panel->resize(960, 640);
    panel->setActive(true);
    panel->show();
  }
  ~LivePanel() {
    // The panel goes before the jobs are paused, so it can't react to the state changes that
    // follow.
    panel.reset();
    // Uploads started by a test end with it.
    for (const auto& job : f.state->fields().jobs) f.state->pauseJob(job->id);
    // The members are destroyed after this body, so waiting here gives the transfers up to ten
    // seconds to let go of files under tmp before that folder is removed. Running out of time is
    // not reported.
    spinUntil([&] { return !f.state->hasActiveTransfers(); }, 10s);
  }

  QString session(const QStringList& options = {}) { return makePlainSession(tmp.path(), options); }

  // Types the folder as a user would, then waits for its serial hint.
  void chooseFolder(const QString& folder) {
    type(panel.get(), "newJobFolderField", folder);
    // An ASSERT in a helper leaves only the helper. The test itself goes on, so a timeout here is
    // usually followed by further failures in the caller.
    ASSERT_TRUE(spinUntil([&] { return !panel->scanPending(); }, 10s));
    f.scope->renderNow();
  }
  void next() {
    // The same button serves two moves, so the wait covers both: resolving() for the device lookup
    // after the folder step, loadingLabels() after the device step. It relies on the click raising
    // its flag at once. The step reached is not checked here; callers compare step() themselves.
    click(panel.get(), "newJobPrimaryButton");
    ASSERT_TRUE(spinUntil([&] { return !panel->resolving() && !panel->loadingLabels(); }, 15s));
    f.scope->renderNow();
  }
};

void choose(QWidget* root, const QString& name, const QString& text) {
  auto* picker = find<QComboBox>(root, name);
  ASSERT_NE(picker, nullptr);
  // A disabled picker is one a user couldn't open, such as level 2 before level 1 is chosen, so a
  // test must choose from the top down.
  ASSERT_TRUE(picker->isEnabled()) << name.toStdString();
  const int index = picker->findText(text);
  // findText gives -1 for a text that isn't listed, and setting that index would quietly clear the
  // picker instead of failing.
  ASSERT_GE(index, 0) << text.toStdString() << " not in " << name.toStdString();
  picker->setCurrentIndex(index);
  // QComboBox sends activated only for a user's choice, not for setCurrentIndex, so it is sent by
  // hand to imitate one.
  Q_EMIT picker->activated(index);
}

// A picker that isn't found gives an empty list, so the comparison in the test fails instead of
// dereferencing null.
QStringList itemsOf(QWidget* root, const QString& name) {
  QStringList items;
  if (auto* picker = find<QComboBox>(root, name))
    for (int i = 0; i < picker->count(); ++i) items << picker->itemText(i);
  return items;
}

// A shown dialog by name: dialogs open inside the window they belong to.
template <typename T = QWidget>
T* topLevel(const QString& name) {
  // The result is null both before a dialog opens and after it is hidden or closed, so callers can
  // poll this function for either event.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // A visible window with the right name but another type ends the search with null, since
    // qobject_cast fails.
    if (window->objectName() == name && window->isVisible()) return qobject_cast<T*>(window);
    // findChildren searches the whole tree below the window. A child counts as visible only if its
    // ancestors are, so dialogs in hidden windows are passed over.
    for (T* child : window->findChildren<T*>(name))
      if (child->isVisible()) return child;
  }
  return nullptr;
}

}  // namespace

TEST(NewJobPanel, CompleteStereoFolderGoesThroughAllStepsAndUploadsNewestFirst) {
  LivePanel live;
  NewJobPanel* panel = live.panel.get();
  const QString folder = live.session({"--kit", "stereo"});

  EXPECT_EQ(textOf(panel, "newJobPrimaryButton"), "下一步");
  // Without a folder there is nothing to look up, so the first step can't be left yet.
  EXPECT_FALSE(find<QPushButton>(panel, "newJobPrimaryButton")->isEnabled());
  EXPECT_FALSE(shown(panel, "newJobBackButton"));
  EXPECT_TRUE(shown(panel, "newJobPreviewSlot"));
  live.chooseFolder(folder);
  EXPECT_EQ(textOf(panel, "newJobSerialField"), "VS24A0137");
  // The session id is filled in from the last part of the folder's path; the user may still change
  // it.
  EXPECT_EQ(textOf(panel, "newJobSessionField"), QDir(folder).dirName());

  live.next();
  // Steps count from 0: the folder, then the device at 1, then the labels at 2.
  ASSERT_EQ(panel->step(), 1);
  ASSERT_TRUE(panel->preview().has_value());
  EXPECT_TRUE(panel->preview()->ready);
  EXPECT_EQ(textOf(panel, "newJobDeviceAlertText"), "设备已绑定，可以上传");
  EXPECT_EQ(textOf(panel, "newJobDeviceSerial"), "VS24A0137");
  EXPECT_EQ(textOf(panel, "newJobDeviceModel"), "Aper Ego 2");
  EXPECT_EQ(textOf(panel, "newJobDeviceCollector"), "演示采集员");
  EXPECT_EQ(textOf(panel, "newJobFilesTitle"), u"识别到的文件（%1）"_qs.arg(panel->preview()->files.size()));
  EXPECT_TRUE(textOf(panel, "newJobFilesList").contains("· camera_left_part1.mp4"));
  EXPECT_FALSE(shown(panel, "newJobMissing"));
  EXPECT_FALSE(shown(panel, "newJobRegisterButton"));
  EXPECT_TRUE(shown(panel, "newJobBackButton"));

  live.next();
  ASSERT_EQ(panel->step(), 2);
  EXPECT_FALSE(shown(panel, "newJobPreviewSlot"));
  EXPECT_EQ(textOf(panel, "newJobPrimaryButton"), "加入队列");
  // The button now submits the job and stays disabled until a level 2 label is chosen.
  EXPECT_FALSE(find<QPushButton>(panel, "newJobPrimaryButton")->isEnabled());
  EXPECT_EQ(textOf(panel, "newJobLabelInfoText"),
            "请先选择一级标签，再选择二级标签（必选）。三级标签可选，完成后点击“加入队列”。");
  EXPECT_FALSE(find<QComboBox>(panel, "newJobLevel2Picker")->isEnabled());
  EXPECT_EQ(find<QComboBox>(panel, "newJobLevel2Picker")->placeholderText(), "请先选择一级标签");
  EXPECT_EQ(itemsOf(panel, "newJobLevel1Picker"), QStringList({"家务", "户外"}));
  choose(panel, "newJobLevel1Picker", "家务");
  EXPECT_EQ(textOf(panel, "newJobLabelInfoText"),
            "请选择二级标签（必选），选好后即可加入队列。三级标签可选。");
  EXPECT_EQ(itemsOf(panel, "newJobLevel2Picker"), QStringList({"厨房", "清洁"}));
  choose(panel, "newJobLevel2Picker", "厨房");
  // Level 2 alone is enough: 厨房 has id 10, and this id is what the job must carry below.
  EXPECT_EQ(panel->labelId(), 10);
  EXPECT_EQ(find<QComboBox>(panel, "newJobLevel3Picker")->placeholderText(), "可选，不选也能加入队列");
  EXPECT_FALSE(find<QCheckBox>(panel, "newJobValidateCheck")->isChecked());
  // Turned on from its unchecked default, so that validateAfterUpload in the job proves the choice
  // was passed on.
  find<QCheckBox>(panel, "newJobValidateCheck")->click();
  click(panel, "newJobPrimaryButton");
  ASSERT_TRUE(spinUntil([&] { return live.created == 1; }, 10s));

  // This is a copy of the list, so the reference to its first job stays valid while the state's
  // own list changes.
  const auto jobs = live.f.state->fields().jobs;
  ASSERT_EQ(jobs.size(), 1);
  const UploadJob& job = *jobs.first();
  EXPECT_EQ(job.labelId, 10);
  // The title joins the chosen levels from the top down, while labelId holds the deepest one
  // alone.
  EXPECT_EQ(job.labelTitle, "家务 / 厨房");
  EXPECT_EQ(job.serial, "VS24A0137");
  EXPECT_EQ(job.sessionId, QDir(folder).dirName());
  EXPECT_EQ(job.collectorName, "演示采集员");
  EXPECT_EQ(job.folder, folder);
  EXPECT_TRUE(job.validateAfterUpload);
  EXPECT_TRUE(job.missing.isEmpty());
  EXPECT_EQ(job.files.size(), panel->preview()->files.size());

  // A second panel, a second folder: the newest job comes first, and both upload.
  const QString second = live.session({"--kit", "stereo", "--seed", "7"});
  // The assignment deletes the first panel, so the local pointer dangles until it is set again
  // below. The first job lives in the application state and keeps uploading without its panel.
  live.panel = std::make_unique<NewJobPanel>(*live.f.scope, std::nullopt);
  // The fixture's own connection belonged to the deleted panel. This one continues the same
  // counter, so the second job brings it from 1 to 2.
  QObject::connect(live.panel.get(), &NewJobPanel::created, [&] { ++live.created; });
  live.panel->setActive(true);
  panel = live.panel.get();
  live.chooseFolder(second);
  live.next();
  live.next();
  choose(panel, "newJobLevel1Picker", "户外");
  choose(panel, "newJobLevel2Picker", "步行");
  click(panel, "newJobPrimaryButton");
  ASSERT_TRUE(spinUntil([&] { return live.created == 2; }, 10s));
  ASSERT_EQ(live.f.state->fields().jobs.size(), 2);
  EXPECT_EQ(live.f.state->fields().jobs.first()->folder, second);
  EXPECT_TRUE(spinUntil(
      [&] {
        // The list is read afresh on each poll. all_of would also be true for an empty list, which
        // the size check above rules out.
        const auto& all = live.f.state->fields().jobs;
        return std::all_of(all.begin(), all.end(),
                           [](const auto& j) { return j->status == JobStatusUi::submitted; });
      },
      30s));
}

TEST(NewJobPanel, IncompleteFolderShowsTheMissingRolesAndCannotGoOn) {
  LivePanel live;
  NewJobPanel* panel = live.panel.get();
  // The language is set before the lookup, so the message first appears in English and the
  // switches below must translate one that is already shown.
  live.f.state->setZh(false);
  live.chooseFolder(live.session({"--kit", "stereo", "--omit", "imu"}));
  live.next();
  ASSERT_TRUE(panel->preview().has_value());
  EXPECT_FALSE(panel->preview()->ready);
  EXPECT_EQ(textOf(panel, "newJobDeviceAlertText"), "Incomplete kit: imu");
  EXPECT_EQ(textOf(panel, "newJobMissing"), "Missing: imu");
  // The lookup's message reads in the language chosen afterwards.
  live.f.state->setZh(true);
  QCoreApplication::processEvents();  // the widgets' LanguageChange
  EXPECT_EQ(textOf(panel, "newJobDeviceAlertText"), "文件不齐套，缺少：imu");
  // Switching back shows that the message is built again from the lookup's result in both
  // directions, not translated once and kept as text.
  live.f.state->setZh(false);
  QCoreApplication::processEvents();
  EXPECT_EQ(textOf(panel, "newJobDeviceAlertText"), "Incomplete kit: imu");
  // Registering a device can't supply a missing file, so the button isn't offered, and the primary
  // button stays disabled because the preview isn't ready.
  EXPECT_FALSE(shown(panel, "newJobRegisterButton"));
  EXPECT_FALSE(find<QPushButton>(panel, "newJobPrimaryButton")->isEnabled());
  // Back keeps the folder; the preview panel's place is there on the source step again.
  click(panel, "newJobBackButton");
  EXPECT_EQ(panel->step(), 0);
  EXPECT_TRUE(shown(panel, "newJobPreviewSlot"));
}

TEST(NewJobPanel, UnknownDeviceIsRegisteredFromTheDeviceStepAndLookedUpAgainInPlace) {
  LivePanel live;
  NewJobPanel* panel = live.panel.get();
  live.chooseFolder(live.session({"--kit", "stereo", "--serial", "VS24Z0001"}));
  // The plain click is used instead of next(), since the event to wait for is the sheet and not
  // the end of the lookup.
  click(panel, "newJobPrimaryButton");

  // A collector gets the registration sheet at once.
  RegisterDeviceSheet* sheet = nullptr;
  // The predicate also stores what it finds, so sheet points to the open dialog once the wait
  // succeeds.
  ASSERT_TRUE(spinUntil(
      [&] { return (sheet = topLevel<RegisterDeviceSheet>("registerDeviceSheet")) != nullptr; }, 10s));
  // The step has advanced although the device is unknown: the sheet lies over the device step,
  // which explains the problem.
  EXPECT_EQ(panel->step(), 1);
  EXPECT_EQ(textOf(panel, "newJobDeviceAlertText"), "设备未登记");
  EXPECT_EQ(textOf(panel, "newJobRegisterButton"), "登记设备");
  EXPECT_EQ(textOf(sheet, "registerDeviceSerialField"), "VS24Z0001");
  choose(sheet, "registerDeviceModelPicker", "Ego 2（双目）");
  click(sheet, "registerDeviceSubmitButton");

  // preview() may be empty, so it is tested before ready is read. Nothing but the sheet's button
  // was pressed, so ready turning true means that the panel repeated the lookup by itself.
  ASSERT_TRUE(spinUntil([&] { return panel->preview() && panel->preview()->ready; }, 10s));
  EXPECT_EQ(panel->step(), 1);
  live.f.scope->renderNow();
  EXPECT_EQ(textOf(panel, "newJobDeviceAlertText"), "设备已绑定，可以上传");
  // The model shown comes from the lookup and is worded differently from the picker's entry, "Ego
  // 2（双目）".
  EXPECT_EQ(textOf(panel, "newJobDeviceModel"), "Aper Ego 2");
  EXPECT_FALSE(shown(panel, "newJobRegisterButton"));
  EXPECT_TRUE(find<QPushButton>(panel, "newJobPrimaryButton")->isEnabled());
  // The account's device list, which the devices page draws, has the new device too.
  const auto listed = [&] {
    const auto& devices = live.f.scope->devices().devices();
    return std::any_of(devices.begin(), devices.end(),
                       [](const BoundDevice& device) { return device.serial == "VS24Z0001"; });
  };
  // The device list is refreshed apart from the panel's lookup, so a ready preview doesn't mean it
  // is up to date yet.
  EXPECT_TRUE(spinUntil(listed, 10s));
}

TEST(NewJobPanel, UnboundDeviceOffersBindingAndAPanelClosedMeanwhileIgnoresTheSheet) {
  DevService service;
  GuiFixture f(service.baseUrl(), /*stubVersion=*/false);
  f.restore();
  ASSERT_EQ(runTask(f.state->login("demo", "demo1234")), std::nullopt);
  QTemporaryDir tmp;
  // The sheet sits on the window, which outlives the panel.
  QWidget window;
  window.resize(960, 640);
  // LivePanel doesn't fit here because the panel needs a parent and must be deleted halfway. The
  // folder given to the constructor starts the lookup without any typing or click.
  auto* panel = new NewJobPanel(
      *f.scope, makePlainSession(tmp.path(), {"--kit", "stereo", "--serial", "VS24A0999"}), &window);
  panel->setActive(true);
  window.show();
  RegisterDeviceSheet* sheet = nullptr;
  ASSERT_TRUE(spinUntil(
      [&] { return (sheet = topLevel<RegisterDeviceSheet>("registerDeviceSheet")) != nullptr; }, 10s));
  f.scope->renderNow();
  // This device is known to the service but has no owner, so the button offers binding, where an
  // unregistered serial gets "登记设备".
  EXPECT_EQ(textOf(panel, "newJobRegisterButton"), "绑定到当前账号");
  EXPECT_EQ(textOf(sheet, "registerDeviceSerialField"), "VS24A0999");

  // Deleting a child takes it out of its parent's list, so the window won't delete it again. The
  // sheet must not be a child of the panel, or the pointer used next would dangle.
  delete panel;
  choose(sheet, "registerDeviceModelPicker", "Ego 2（双目）");
  click(sheet, "registerDeviceSubmitButton");
  ASSERT_TRUE(
      spinUntil([&] { return topLevel<RegisterDeviceSheet>("registerDeviceSheet") == nullptr; }, 10s));
  // Replies meant for the deleted panel get time to arrive, so that a callback still using it
  // would run within this test.
  GuiFixture::settle(300ms);
}

TEST(NewJobPanel, LevelThreeUseLevelTwoAndAnEmptySessionIdAreHandled) {
  LivePanel live;
  NewJobPanel* panel = live.panel.get();
  live.chooseFolder(live.session({"--kit", "stereo"}));
  live.next();
  live.next();
  choose(panel, "newJobLevel1Picker", "家务");
  choose(panel, "newJobLevel2Picker", "厨房");
  // The first entry is not a label: it takes the choice back to level 2. The id therefore goes
  // from 10 to 100 for 切菜 and back to 10.
  EXPECT_EQ(itemsOf(panel, "newJobLevel3Picker"), QStringList({"使用二级标签", "切菜", "洗碗"}));
  choose(panel, "newJobLevel3Picker", "切菜");
  EXPECT_EQ(panel->labelId(), 100);
  choose(panel, "newJobLevel3Picker", "使用二级标签");
  EXPECT_EQ(panel->labelId(), 10);
  EXPECT_EQ(textOf(panel, "newJobLabelInfoText"),
            "标签已选择，可以点击“加入队列”。如需更精确分类，也可继续选择三级标签。");

  // A new level 1 choice empties the pickers below it.
  choose(panel, "newJobLevel1Picker", "户外");
  EXPECT_EQ(panel->labelId(), std::nullopt);
  EXPECT_EQ(find<QComboBox>(panel, "newJobLevel2Picker")->currentIndex(), -1);
  EXPECT_FALSE(find<QComboBox>(panel, "newJobLevel3Picker")->isEnabled());
  // A valid label is chosen again, so the blank session id is the one thing left to stop the job.
  choose(panel, "newJobLevel2Picker", "步行");

  // Spaces alone count as empty. The button can still be pressed, and the refusal comes as an
  // error with no job created.
  type(panel, "newJobSessionField", "   ");
  click(panel, "newJobPrimaryButton");
  ASSERT_TRUE(spinUntil([&] { return panel->error().has_value(); }, 10s));
  live.f.scope->renderNow();
  EXPECT_EQ(textOf(panel, "newJobError"), "请填写会话 ID");
  EXPECT_EQ(live.created, 0);
  EXPECT_TRUE(live.f.state->fields().jobs.isEmpty());

  // Back keeps the preview; forward again reloads the labels and clears the choice.
  click(panel, "newJobBackButton");
  EXPECT_EQ(panel->step(), 1);
  EXPECT_TRUE(panel->preview().has_value());
  // Going forward from the device step loads the labels afresh, so the earlier label ids are not
  // carried over.
  live.next();
  EXPECT_EQ(panel->step(), 2);
  EXPECT_EQ(panel->labelId(), std::nullopt);
  EXPECT_EQ(find<QComboBox>(panel, "newJobLevel1Picker")->currentIndex(), -1);
}

TEST(NewJobPanel, DropsSelectTheFolderOnlyWhileActiveAndNotBusy) {
  GuiFixture f;
  f.restore();
  NewJobPanel panel(*f.scope, std::nullopt);
  QTemporaryDir dir;
  // The serial expected below stands in this name. The one file inside is empty, so the serial
  // can't come from its contents.
  const QString folder = dir.filePath("ego_VS24A0137_20240901_112158");
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile file(folder + "/camera_left_part1.mp4");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  // The drag events keep a pointer to this object without owning it, so it must outlive them.
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(file.fileName())});
  auto dragEnter = [&] {
    // Each try needs a new event, because an event keeps its accepted state. sendEvent delivers it
    // directly, so the answer can be read at once.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &enter);
    return enter.isAccepted();
  };
  EXPECT_FALSE(dragEnter());  // not the shown tab
  panel.setActive(true);
  panel.setPreviewBusy(true);
  EXPECT_FALSE(dragEnter());  // the preview panel is working
  panel.setPreviewBusy(false);
  EXPECT_TRUE(dragEnter());
  EXPECT_TRUE(panel.dragging());
  EXPECT_TRUE(find<QWidget>(&panel, "newJobDropZone")->property("active").toBool());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&panel, &drop);
  EXPECT_FALSE(panel.dragging());
  // A dropped file selects its folder, which is applied at once.
  EXPECT_EQ(textOf(&panel, "newJobFolderField"), folder);
  EXPECT_EQ(textOf(&panel, "newJobSessionField"), "ego_VS24A0137_20240901_112158");
  ASSERT_TRUE(spinUntil([&] { return !panel.scanPending(); }, 10s));
  EXPECT_EQ(textOf(&panel, "newJobSerialField"), "VS24A0137");

  // Neither a path that doesn't exist nor an empty one is a folder. The drop is refused with a
  // message, and the folder chosen before stays.
  panel.acceptDroppedPaths({dir.filePath("missing"), ""});
  f.scope->renderNow();
  EXPECT_EQ(textOf(&panel, "newJobError"), "请拖入文件夹");
  EXPECT_EQ(textOf(&panel, "newJobFolderField"), folder);

  // Emptying the path: no session id, and the reason.
  type(&panel, "newJobFolderField", "x");
  // A real key press makes QLineEdit send textEdited, which setText does not, so the field is
  // emptied the way a user would do it.
  QTest::keyClick(find<QLineEdit>(&panel, "newJobFolderField"), Qt::Key_Backspace);
  EXPECT_EQ(textOf(&panel, "newJobSessionField"), "");
  EXPECT_EQ(textOf(&panel, "newJobError"), "请选择采集文件夹");
  EXPECT_FALSE(find<QPushButton>(&panel, "newJobPrimaryButton")->isEnabled());

  // The folder picker fills and applies the folder too.
  f.scope->pickFolder = [&](QWidget*, const QString&, const QString&) { return folder; };
  click(&panel, "newJobChooseFolderButton");
  EXPECT_EQ(textOf(&panel, "newJobFolderField"), folder);
  // Applying a valid folder also clears the error left by the emptied path.
  EXPECT_FALSE(shown(&panel, "newJobError"));
  panel.setPreviewBusy(true);
  EXPECT_FALSE(find<QWidget>(&panel, "newJobChooseFolderButton")->isEnabled());
  EXPECT_FALSE(find<QWidget>(&panel, "newJobFolderField")->isEnabled());
  EXPECT_FALSE(find<QWidget>(&panel, "newJobPrimaryButton")->isEnabled());
}

TEST(NewJobPanel, OpenedWithADroppedFolderLooksItsDeviceUpAtOnce) {
  DevService service;
  GuiFixture f(service.baseUrl(), false);
  f.restore();
  ASSERT_EQ(runTask(f.state->login("demo", "demo1234")), std::nullopt);
  QTemporaryDir tmp;
  const QString folder = makePlainSession(tmp.path(), {"--kit", "quad"});
  // The panel is never shown here: the constructor fills the field, and the lookup needs only the
  // panel to be active.
  NewJobPanel panel(*f.scope, folder);
  panel.setActive(true);
  EXPECT_EQ(textOf(&panel, "newJobFolderField"), folder);
  // Step 1 is reached without pressing the button, so a folder given at construction goes through
  // both the scan and the lookup.
  ASSERT_TRUE(spinUntil([&] { return panel.step() == 1 && panel.preview().has_value(); }, 10s));
  EXPECT_TRUE(panel.preview()->ready);
  EXPECT_EQ(textOf(&panel, "newJobSerialField"), "VQ24B0042");
}

TEST(NewJobPanel, DroppedFolderWhoseNameIsNotUtf8IsUsedAndShownAsPeopleKnowIt) {
  LivePanel live;
  NewJobPanel* panel = live.panel.get();
  const QString made = live.session({"--kit", "stereo"});
  // The byte 0xFF can't occur in valid UTF-8, so this name has no exact QString form. It is
  // handled as bytes, and ::rename takes it unchanged.
  const QByteArray raw = QFile::encodeName(made) + "-\xff";
  ASSERT_EQ(::rename(QFile::encodeName(made).constData(), raw.constData()), 0);
  // Renamed back at the end, so that the temporary folder can be removed.
  struct RenameBack {
    QByteArray from, to;
    // live was declared earlier and is destroyed later, so the old name is back before tmp is
    // removed, even when an ASSERT leaves the test early.
    ~RenameBack() { ::rename(from.constData(), to.constData()); }
  } renameBack{raw, QFile::encodeName(made)};
  // The readable form has U+FFFD in place of the bad byte. It can't be turned back into the real
  // name, so it serves for display and not for opening files.
  const QString shownFolder = made + QStringLiteral(u"-\uFFFD");

  QMimeData mime;
  // Percent-encoding carries the byte through the URL as %FF, while the slashes are kept as
  // separators.
  mime.setUrls({QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"))});
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(panel, &drop);
  ASSERT_TRUE(spinUntil([&] { return !panel->scanPending(); }, 10s));
  live.f.scope->renderNow();
  EXPECT_EQ(textOf(panel, "newJobFolderField"), shownFolder);
  EXPECT_EQ(textOf(panel, "newJobSessionField"), QDir(shownFolder).dirName());
  EXPECT_EQ(textOf(panel, "newJobSerialField"), "VS24A0137");
  // The panel keeps a second form of the path that converts back to the exact bytes, unlike the
  // text in the field.
  EXPECT_EQ(nativeFromCorePath(panel->folderText()), raw);

  live.next();
  ASSERT_EQ(panel->step(), 1) << textOf(panel, "newJobError").toStdString();
  ASSERT_TRUE(panel->preview().has_value());
  EXPECT_TRUE(panel->preview()->ready);
  EXPECT_TRUE(textOf(panel, "newJobFilesList").contains("· camera_left_part1.mp4"));

  live.next();
  ASSERT_EQ(panel->step(), 2);
  choose(panel, "newJobLevel1Picker", "家务");
  choose(panel, "newJobLevel2Picker", "厨房");
  click(panel, "newJobPrimaryButton");
  ASSERT_TRUE(spinUntil([&] { return live.created == 1; }, 10s));
  const auto jobs = live.f.state->fields().jobs;
  ASSERT_EQ(jobs.size(), 1);
  // The job needs both forms: the exact path to read the files and the readable one for people,
  // which also supplies the session id.
  EXPECT_EQ(nativeFromCorePath(jobs.first()->folder), raw);
  EXPECT_EQ(jobs.first()->shownFolder(), shownFolder);
  EXPECT_EQ(jobs.first()->sessionId, QDir(shownFolder).dirName());
}

TEST(NewJobPanel, SeveralSessionsChosenInThePickerOpenTheReviewTableWithEveryOne) {
  LivePanel live;
  NewJobPanel* panel = live.panel.get();
  const QString first = live.session({"--kit", "stereo", "--folder-name", "first"});
  const QString second = live.session({"--kit", "quad", "--folder-name", "second"});
  const QString made = live.session({"--kit", "stereo", "--folder-name", "odd"});
  const QByteArray raw = QFile::encodeName(made) + "-\xff";
  ASSERT_EQ(::rename(QFile::encodeName(made).constData(), raw.constData()), 0);
  struct RenameBack {
    QByteArray from, to;
    ~RenameBack() { ::rename(from.constData(), to.constData()); }
  } renameBack{raw, QFile::encodeName(made)};
  // The picker must hand over the reversible form of the path; the readable one would name a
  // folder that doesn't exist.
  const std::optional<QString> odd = corePathFromNative(raw);
  ASSERT_TRUE(odd.has_value());
  const QString gone = live.tmp.filePath("gone");  // chosen, then removed before the scan

  // The picker starts beside the session in the field.
  live.chooseFolder(first);
  QString startedAt;
  live.f.scope->pickFolders = [&](QWidget*, const QString&, const QString& start) {
    startedAt = start;
    return QStringList{first, second, *odd, gone};
  };
  click(panel, "newJobChooseSeveralButton");
  // The field holds a session inside tmp, so the picker opens at its parent, where the
  // neighbouring sessions are.
  EXPECT_EQ(startedAt, live.tmp.path());
  BatchReviewPanel* batch = panel->batchPanel();
  ASSERT_NE(batch, nullptr);
  EXPECT_TRUE(batch->isVisible());
  // Each chosen folder is scanned in the background, and the rows are complete only when the flow
  // is no longer busy.
  ASSERT_TRUE(spinUntil([&] { return !batch->flow().busy(); }, 60s));

  const auto& rows = batch->flow().rows();
  ASSERT_EQ(rows.size(), 4);
  QAbstractItemModel* table = batch->table()->model();
  ASSERT_EQ(table->rowCount(), 4);
  QStringList listed;
  for (int row = 0; row < table->rowCount(); ++row)
    listed << table->index(row, BatchRowModel::folder).data().toString();
  // Sorting makes the comparison independent of the table's row order.
  listed.sort();
  EXPECT_EQ(listed, QStringList({"first", "gone", QStringLiteral(u"odd-\uFFFD"), "second"}));
  for (int row = 0; row < rows.size(); ++row) {
    SCOPED_TRACE(rows[row].shownFolder.toStdString());
    // The bytes are compared because several different broken names can share one readable form.
    if (nativeFromCorePath(rows[row].folder) == raw) {
      // The odd name's own bytes were scanned, not a look-alike.
      EXPECT_FALSE(rows[row].readError.has_value());
      EXPECT_EQ(rows[row].serial, "VS24A0137");
    }
    if (rows[row].folder == gone) {
      ASSERT_TRUE(rows[row].readError.has_value());
      // This relies on row n of the table showing entry n of rows(). A folder that can't be read
      // keeps its row, with the reason as its status, instead of being dropped.
      EXPECT_EQ(table->index(row, BatchRowModel::status).data().toString(), *rows[row].readError);
    } else {
      EXPECT_FALSE(rows[row].readError.has_value());
      EXPECT_GT(rows[row].fileCount, 3);
    }
  }
  // The steps below stay as they were.
  EXPECT_EQ(panel->step(), 0);
  EXPECT_EQ(textOf(panel, "newJobFolderField"), first);
}

TEST(NewJobPanel, OneFolderFromEitherPickerGoesToTheStepsAndACardsFolderToTheTable) {
  LivePanel live;
  NewJobPanel* panel = live.panel.get();
  // This folder is not a session itself but holds two, which is what should send it to the table
  // from either picker.
  const QString card = live.tmp.filePath("card");
  ASSERT_TRUE(QDir().mkpath(card));
  const QString inCard = makePlainSession(card, {"--kit", "stereo", "--folder-name", "take1"});
  makePlainSession(card, {"--kit", "stereo", "--folder-name", "take2"});
  const QString single = live.session({"--kit", "stereo", "--folder-name", "single"});

  // The pickers capture these two variables by reference, so each case sets its answer just before
  // the click.
  QStringList answer;
  live.f.scope->pickFolders = [&](QWidget*, const QString&, const QString&) { return answer; };
  QString picked;
  live.f.scope->pickFolder = [&](QWidget*, const QString&, const QString&) { return picked; };

  struct Case {
    const char* name;
    const char* button;
    QStringList several;
    QString one;
    bool table;       // the review table opens
    QString inField;  // else the folder field shows this
  };
  // The cases share one panel and depend on their order. The field starts empty, the second case
  // puts single there, and the next two still expect single because a card's folder goes to the
  // table and leaves the field alone. The last case replaces it with inCard.
  const Case cases[] = {
      {"cancelled: nothing changes", "newJobChooseSeveralButton", {}, {}, false, ""},
      {"one session", "newJobChooseSeveralButton", {single}, {}, false, single},
      {"a card's folder", "newJobChooseSeveralButton", {card}, {}, true, single},
      {"a card's folder in the one-folder picker", "newJobChooseFolderButton", {}, card, true, single},
      {"one session in the one-folder picker", "newJobChooseFolderButton", {}, inCard, false, inCard},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer = c.several;
    picked = c.one;
    click(panel, c.button);
    live.f.scope->renderNow();
    // The choice is handled within the click, so the table's presence can be checked at once; null
    // means that the steps were used.
    BatchReviewPanel* batch = panel->batchPanel();
    EXPECT_EQ(batch != nullptr, c.table);
    if (batch) {
      ASSERT_TRUE(spinUntil([&] { return !batch->flow().busy(); }, 60s));
      // The two rows are take1 and take2; the card's folder gets no row of its own.
      EXPECT_EQ(batch->flow().rows().size(), 2);
      click(batch, "batchReviewBackButton");
      // The table must be gone before the next case, or its panel would be mistaken for one opened
      // by that case.
      ASSERT_TRUE(spinUntil([&] { return panel->batchPanel() == nullptr; }, 5s));
    }
    EXPECT_EQ(panel->step(), 0);
    EXPECT_EQ(textOf(panel, "newJobFolderField"), c.inField);
  }
  // Disabled like the other picker while the preview works.
  panel->setPreviewBusy(true);
  EXPECT_FALSE(find<QWidget>(panel, "newJobChooseSeveralButton")->isEnabled());
}
