/*
 * Takes NewJobFlow from a capture folder on disk to a job in the state's list, with faults
 * injected into the reference service where a test needs them. The flow moves through the source,
 * device and label steps: setFolder() starts a scan that yields a serial, next() looks that serial
 * up and checks the folder's files, the following next() loads the labels, and the last one adds
 * the job. Both setFolder() and next() finish later, so tests spin until scanPending() clears and
 * run the returned task before reading results. The later tests cover stale answers, refusals,
 * sign-outs, resets and folder names that are not UTF-8.
 */
#include "../capture/prep_fixture.h"
#include "flows/device_registration.h"
#include "flows/new_job_flow.h"
#include "util/native_path.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <fcntl.h>
#include <unistd.h>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

using Step = NewJobFlow::Step;

// Keeps the order of the labels, so comparing the result with a list also checks the order in
// which choices are presented.
QStringList namesOf(const QList<SelectableLabel>& labels) {
  QStringList names;
  for (const SelectableLabel& label : labels) names << label.name;
  return names;
}

// A missing name records a non-fatal failure and yields -1, because the fatal ASSERT macros cannot
// be used in a function that returns a value.
qint64 idOf(const QList<SelectableLabel>& labels, const QString& name) {
  for (const SelectableLabel& label : labels)
    if (label.name == name) return label.id;
  ADD_FAILURE() << "no label " << name.toStdString();
  return -1;
}

// The flow over AppState signed in as "demo" against the suite's reference service.
class NewJobFlowTest : public PrepServiceTest {
 protected:
  void SetUp() override {
    // The base fixture comes first because the flow is built on its state.
    PrepServiceTest::SetUp();
    flow = std::make_unique<NewJobFlow>(*state);
  }
  void TearDown() override {
    // The flow goes while the state it was built on still exists.
    flow.reset();
    // Uploads started by a test end with it.
    for (const auto& job : state->fields().jobs) state->pauseJob(job->id);
    // A paused transfer may need a moment to wind down, hence the wait; the 10 s limit keeps a
    // stuck one from hanging the suite.
    spinUntil([&] { return !state->hasActiveTransfers(); }, 10s);
  }

  // Chooses the folder and waits for its serial hint.
  void chooseFolder(const QString& folder) {
    // Returns before the scan has finished, so serial() is not settled until scanPending() turns
    // false.
    flow->setFolder(folder);
    ASSERT_TRUE(spinUntil([&] { return !flow->scanPending(); }, 30s));
  }
  // Runs the step to its end. Tests that need a lookup still in flight call flow->next()
  // themselves and hold on to the task.
  void next() { runTask(flow->next()); }
  // Needs a folder whose device is registered and whose files are complete, since the label step
  // is only reached from a ready preview.
  void toLabels(const QString& folder) {
    chooseFolder(folder);
    next();
    ASSERT_EQ(flow->step(), Step::device);
    ASSERT_TRUE(flow->preview() && flow->preview()->ready)
        << flow->preview()->message.value_or(UiText()).toString().toStdString();
    next();
    ASSERT_EQ(flow->step(), Step::label);
  }

  // Held by pointer so that a test can swap in a fresh flow, for instance after signing in with
  // another account.
  std::unique_ptr<NewJobFlow> flow;
};

}  // namespace

TEST_F(NewJobFlowTest, FolderDeviceAndLabelEndInAQueuedJob) {
  const QString folder = session({"--kit", "stereo"});
  EXPECT_FALSE(flow->canGoNext());
  chooseFolder(folder);
  EXPECT_EQ(flow->serial(), "VS24A0137");
  EXPECT_EQ(flow->sessionId(), QDir(folder).dirName());
  EXPECT_TRUE(flow->canGoNext());

  // Attached before the lookup so that a suggestion made at any point up to the queued job is
  // counted; the count is checked to be 0 at the end.
  QSignalSpy suggested(flow.get(), &NewJobFlow::registrationSuggested);
  next();
  ASSERT_EQ(flow->step(), Step::device);
  ASSERT_TRUE(flow->preview().has_value());
  EXPECT_TRUE(flow->preview()->ready);
  EXPECT_EQ(flow->preview()->name, "Aper Ego 2");
  EXPECT_EQ(flow->registrationOffer(), std::nullopt);
  EXPECT_TRUE(flow->canGoBack());

  next();
  ASSERT_EQ(flow->step(), Step::label);
  EXPECT_TRUE(flow->labelsLoaded());
  // Loaded labels are not enough to go on: a level 1 and a level 2 choice are both required.
  EXPECT_FALSE(flow->canGoNext());
  EXPECT_EQ(flow->labelGuidance(),
            "请先选择一级标签，再选择二级标签（必选）。三级标签可选，完成后点击“加入队列”。");
  EXPECT_EQ(namesOf(flow->level1Choices()), QStringList({"家务", "户外"}));
  EXPECT_TRUE(flow->level2Choices().isEmpty());
  flow->chooseLevel1(idOf(flow->level1Choices(), "家务"));
  EXPECT_EQ(flow->labelGuidance(), "请选择二级标签（必选），选好后即可加入队列。三级标签可选。");
  EXPECT_EQ(namesOf(flow->level2Choices()), QStringList({"厨房", "清洁"}));
  flow->chooseLevel2(idOf(flow->level2Choices(), "厨房"));
  // labelId() follows the deepest choice made: 厨房 gives 10, 切菜 below it gives 100, and clearing
  // level 3 falls back to 10.
  EXPECT_EQ(flow->labelId(), 10);
  EXPECT_EQ(flow->labelGuidance(), "标签已选择，可以点击“加入队列”。如需更精确分类，也可继续选择三级标签。");
  EXPECT_EQ(namesOf(flow->level3Choices()), QStringList({"切菜", "洗碗"}));
  flow->chooseLevel3(idOf(flow->level3Choices(), "切菜"));
  EXPECT_EQ(flow->labelId(), 100);
  // Nothing optional is left to suggest once a level 3 label is chosen.
  EXPECT_EQ(flow->labelGuidance(), "标签已选择，可以点击“加入队列”。");
  flow->chooseLevel3(std::nullopt);
  EXPECT_EQ(flow->labelId(), 10);
  EXPECT_TRUE(flow->level2Kept());
  // The guidance follows the state's language when it is read again, and with level 3 cleared it
  // is once more the text that mentions the optional level.
  state->setZh(false);
  EXPECT_EQ(flow->labelGuidance(),
            "Labels selected. Click \"Add to queue\", or optionally choose a level 3 label for more detail.");

  // Has to be set before next(), which creates the job with the flag in it.
  flow->setValidateAfterUpload(true);
  QSignalSpy added(flow.get(), &NewJobFlow::jobAdded);
  next();
  ASSERT_EQ(added.size(), 1) << flow->error().value_or("").toStdString();
  EXPECT_EQ(suggested.size(), 0);
  const auto jobs = state->fields().jobs;
  ASSERT_EQ(jobs.size(), 1);
  const UploadJob& job = *jobs.first();
  // The signal's first argument is the id of the new job.
  EXPECT_EQ(job.id, added.first().first().toString());
  EXPECT_EQ(job.labelId, 10);
  // The title joins the names of the chosen levels from the top down, here 家务 and 厨房, while
  // labelId holds only the deepest one.
  EXPECT_EQ(job.labelTitle, "家务 / 厨房");
  EXPECT_EQ(job.serial, "VS24A0137");
  EXPECT_EQ(job.sessionId, QDir(folder).dirName());
  EXPECT_EQ(job.collectorName, "演示采集员");
  EXPECT_EQ(job.folder, folder);
  EXPECT_TRUE(job.validateAfterUpload);
  EXPECT_TRUE(job.missing.isEmpty());
  EXPECT_EQ(job.files.size(), flow->preview()->files.size());

  // A new level 1 choice empties the choice below it.
  flow->chooseLevel1(idOf(flow->level1Choices(), "户外"));
  // The labels stay loaded after a job was added, so choosing again works on the same tree, and 厨房
  // does not survive under a different parent.
  EXPECT_EQ(flow->level2(), std::nullopt);
  EXPECT_EQ(flow->labelId(), std::nullopt);
  EXPECT_FALSE(flow->level2Kept());
  EXPECT_FALSE(flow->canGoNext());
}

TEST_F(NewJobFlowTest, FolderSerialReplacesAnEarlierOneButNeverOneTypedAfterwards) {
  const QString folder = session({"--kit", "stereo"});
  flow->setSerial("TYPED-FIRST");
  chooseFolder(folder);
  EXPECT_EQ(flow->serial(), "VS24A0137");

  // Typed after the folder: used for the lookup (the quad device; stereo files miss its channels).
  flow->setFolder(folder);
  // Typed after setFolder() and before its scan is waited for, so the scan's VS24A0137 must not
  // overwrite it.
  flow->setSerial("VQ24B0042");
  // Without this wait the next check could pass simply because the scan had not reported yet.
  ASSERT_TRUE(spinUntil([&] { return !flow->scanPending(); }, 10s));
  EXPECT_EQ(flow->serial(), "VQ24B0042");
  next();
  ASSERT_TRUE(flow->preview().has_value());
  EXPECT_EQ(flow->preview()->serialNumber, "VQ24B0042");
  EXPECT_FALSE(flow->preview()->ready);
  // The entries are joined so that a substring is enough, whatever else an entry contains.
  EXPECT_TRUE(flow->preview()->missing.join(",").contains("video_ch0"));
  EXPECT_FALSE(flow->canGoNext());

  // A serial emptied by hand is filled in from the device the folder names.
  flow->back();
  EXPECT_EQ(flow->step(), Step::source);
  // An empty serial does not block next(): the lookup uses the one the folder names, and the flow
  // then shows it in serial().
  flow->setSerial("");
  next();
  ASSERT_TRUE(flow->preview() && flow->preview()->ready);
  EXPECT_EQ(flow->serial(), "VS24A0137");
}

TEST_F(NewJobFlowTest, OnlyTheNewestFolderScanReportsWhileALargeFolderIsStillScanned) {
  const QString large = scratch("ego_VBIG0001_20240101_000000");
  const QString small = scratch("ego_VSMALL02_20240101_000000");
  ASSERT_TRUE(QDir().mkpath(large));
  ASSERT_TRUE(QDir().mkpath(small));
  // The number of files keeps the first scan busy while the second folder is chosen. The index is
  // padded to five digits, so 42 becomes lidar_part00042.pcd.
  for (int i = 0; i < 50000; ++i) {
    const QByteArray path = QFile::encodeName(large + QString("/lidar_part%1.pcd").arg(i, 5, 10, QChar('0')));
    const int fd = ::open(path.constData(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  QStringList serials;
  // Records the serial at every change rather than only the last one, so a late VBIG0001 would
  // show up as an extra entry.
  QObject::connect(flow.get(), &NewJobFlow::serialChanged, [&] { serials << flow->serial(); });

  flow->setFolder(large);
  // The call returned while the scan of 50 000 files runs on the pool.
  EXPECT_TRUE(flow->scanPending());
  flow->setFolder(small);
  // The session id comes from the folder's name and is there at once, without waiting for the
  // scan.
  EXPECT_EQ(flow->sessionId(), "ego_VSMALL02_20240101_000000");
  ASSERT_TRUE(spinUntil([&] { return !flow->scanPending(); }, 30s));
  // The large folder's late result is dropped; give it time to arrive, too.
  spin(300ms);
  EXPECT_EQ(serials, QStringList({"VSMALL02"}));
}

TEST_F(NewJobFlowTest, DroppedPathsAndAnEmptyFolderGiveTheirReason) {
  const QString folder = scratch("ego_VS24A0137_20240901_112158");
  ASSERT_TRUE(QDir().mkpath(folder));
  QFile file(folder + "/camera_left_part1.mp4");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();

  // A dropped file selects its folder.
  EXPECT_TRUE(flow->dropPaths({file.fileName()}));
  EXPECT_EQ(flow->folder(), folder);
  EXPECT_EQ(flow->sessionId(), "ego_VS24A0137_20240901_112158");
  ASSERT_TRUE(spinUntil([&] { return !flow->scanPending(); }, 10s));
  EXPECT_EQ(flow->serial(), "VS24A0137");

  // Neither a path that does not exist nor an empty one names a folder, so the drop is refused and
  // the folder chosen before stays.
  EXPECT_FALSE(flow->dropPaths({scratch("missing"), ""}));
  EXPECT_EQ(flow->error(), "请拖入文件夹");
  EXPECT_EQ(flow->folder(), folder);

  // No folder: no session id, the reason, and nothing to go on with.
  flow->setFolder("");
  EXPECT_EQ(flow->sessionId(), "");
  EXPECT_EQ(flow->error(), "请选择采集文件夹");
  EXPECT_FALSE(flow->canGoNext());
  // The next folder clears a reason the folder gave.
  flow->setFolder(folder);
  EXPECT_EQ(flow->error(), std::nullopt);
}

TEST_F(NewJobFlowTest, RegistrationIsOfferedByTheKindOfFailureNeverByItsWording) {
  struct Case {
    const char* what;
    QStringList sessionOptions;
    // The kind of failure the offer must carry, or empty where no offer may be made.
    std::optional<ApiErrorKind> offered;
  };
  const std::vector<Case> cases = {
      {"unknown serial", {"--kit", "stereo", "--serial", "VS24Z0001"}, ApiErrorKind::unregisteredDevice},
      {"device without collector",
       {"--kit", "stereo", "--serial", "VS24A0999"},
       ApiErrorKind::deviceWithoutCollector},
      {"incomplete folder", {"--kit", "stereo", "--omit", "imu"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new flow for each case, so no serial, preview or offer carries over from the one before.
    flow = std::make_unique<NewJobFlow>(*state);
    QSignalSpy suggested(flow.get(), &NewJobFlow::registrationSuggested);
    chooseFolder(session(c.sessionOptions));
    next();
    ASSERT_EQ(flow->step(), Step::device);
    ASSERT_TRUE(flow->preview().has_value());
    EXPECT_FALSE(flow->preview()->ready);
    const auto offer = flow->registrationOffer();
    // Fatal on purpose: the checks on the offer's fields below dereference it and rely on it being
    // present when one is expected.
    ASSERT_EQ(offer.has_value(), c.offered.has_value());
    // Asked once, after the result is there.
    EXPECT_EQ(suggested.size(), 0);
    // The signal arrives through the event loop after next() has ended, so the count goes from 0
    // to 1 here. For the incomplete folder the same wait shows that none follows.
    spin(50ms);
    EXPECT_EQ(suggested.size(), c.offered ? 1 : 0);
    if (!c.offered) continue;
    EXPECT_EQ(offer->reason, *c.offered);
    // binds() tells the two offers apart: true for VS24A0999, which is known but has no collector,
    // and false for VS24Z0001, which is not registered.
    EXPECT_EQ(offer->binds(), c.offered == ApiErrorKind::deviceWithoutCollector);
    EXPECT_EQ(offer->serial, flow->preview()->serialNumber);
  }

  // The service's refusal that merely reads like an unknown device offers nothing.
  service().addFault({.method = "GET",
                      .path = "/api/collect/devices/lookup",
                      .status = 400,
                      .bodyJson = std::string(R"({"detail": "设备未登记"})")});
  flow = std::make_unique<NewJobFlow>(*state);
  chooseFolder(session({"--kit", "stereo"}));
  next();
  ASSERT_TRUE(flow->preview().has_value());
  // The service's text is passed on unchanged as the message, yet the offer depends on the error
  // kind, so the same wording leads to none.
  EXPECT_EQ(flow->preview()->message, "设备未登记");
  EXPECT_EQ(flow->registrationOffer(), std::nullopt);
}

TEST_F(NewJobFlowTest, RegisteredDeviceIsLookedUpAgainInPlaceUnlessTheFlowMovedOn) {
  chooseFolder(session({"--kit", "stereo", "--serial", "VS24Z0002"}));
  next();
  const auto offer = flow->registrationOffer();
  ASSERT_TRUE(offer.has_value());
  EXPECT_EQ(offer->serial, "VS24Z0002");
  // A stereo folder yields no kit suggestion, whereas the quad folder further down yields "quad".
  EXPECT_EQ(offer->suggestedKit, std::nullopt);

  DeviceRegistration registration;
  registration.name = "Ego 2";
  registration.serialNumber = offer->serial;
  // Registers through the API and not through the flow, which therefore learns of it only from a
  // new lookup or from deviceRegistered().
  runTask(access(*state).api->createDevice(registration.toJson()));

  // An offer of an earlier lookup is stale.
  flow->back();
  // This new lookup already finds the registered device and leaves the offer held above outdated;
  // passing that offer in must not disturb the ready preview.
  next();
  runTask(flow->deviceRegistered(*offer));
  EXPECT_EQ(flow->step(), Step::device);
  ASSERT_TRUE(flow->preview().has_value());
  EXPECT_TRUE(flow->preview()->ready);

  flow->back();
  chooseFolder(session({"--kit", "quad", "--serial", "VQ24Z0003"}));
  next();
  const auto quad = flow->registrationOffer();
  ASSERT_TRUE(quad.has_value());
  EXPECT_EQ(quad->suggestedKit, "quad");
  registration.name = "Ego 4";
  registration.serialNumber = quad->serial;
  runTask(access(*state).api->createDevice(registration.toJson()));
  // This offer belongs to the current lookup, so the device is looked up again and the preview
  // becomes ready without Back and Next.
  runTask(flow->deviceRegistered(*quad));
  EXPECT_EQ(flow->step(), Step::device);
  ASSERT_TRUE(flow->preview().has_value());
  EXPECT_TRUE(flow->preview()->ready);
  // Registered as "Ego 4", the device is shown as "Aper Ego 4".
  EXPECT_EQ(flow->preview()->name, "Aper Ego 4");
  EXPECT_EQ(flow->registrationOffer(), std::nullopt);
}

TEST_F(NewJobFlowTest, AnAccountThatMayNotRegisterIsNeverOffered) {
  runTask(state->logout());
  // login() returns an error if there is one, so an empty result means success.
  ASSERT_EQ(runTask(state->login("viewer", "viewer1234")), std::nullopt);
  flow = std::make_unique<NewJobFlow>(*state);
  QSignalSpy suggested(flow.get(), &NewJobFlow::registrationSuggested);
  chooseFolder(session({"--kit", "stereo", "--serial", "VS24Z0004"}));
  next();
  ASSERT_TRUE(flow->preview().has_value());
  // The device problem is still reported to this account; only the offer to register is withheld.
  EXPECT_EQ(flow->preview()->deviceProblem, ApiErrorKind::unregisteredDevice);
  EXPECT_EQ(flow->registrationOffer(), std::nullopt);
  spin(50ms);
  EXPECT_EQ(suggested.size(), 0);
}

TEST_F(NewJobFlowTest, LabelStepChecksTheSessionIdAndGoingBackAndOnReloadsTheTree) {
  toLabels(session({"--kit", "stereo"}));
  flow->chooseLevel1(idOf(flow->level1Choices(), "户外"));
  flow->chooseLevel2(idOf(flow->level2Choices(), "步行"));
  // Blanks alone count as an empty session id, and the flow stays on the label step without adding
  // a job.
  flow->setSessionId("   ");
  next();
  EXPECT_EQ(flow->error(), "请填写会话 ID");
  EXPECT_TRUE(state->fields().jobs.isEmpty());

  // Back keeps the device; forward again reloads the labels and clears the choice.
  flow->back();
  EXPECT_EQ(flow->step(), Step::device);
  EXPECT_EQ(flow->error(), std::nullopt);
  EXPECT_TRUE(flow->preview().has_value());
  next();
  EXPECT_EQ(flow->step(), Step::label);
  EXPECT_EQ(flow->labelId(), std::nullopt);
  EXPECT_EQ(flow->level1(), std::nullopt);
  EXPECT_FALSE(flow->labels().isEmpty());
}

TEST_F(NewJobFlowTest, BadAnswersAndVanishedFoldersLeaveTheFlowUsable) {
  const QString folder = session({"--kit", "stereo"});

  // A device object of the wrong shape: back to the source step with the reason.
  service().addFault({.method = "GET",
                      .path = "/api/collect/devices/lookup",
                      .status = 200,
                      .bodyJson = std::string(R"({"serial_number": "VS24A0137", "kit": 5})")});
  chooseFolder(folder);
  next();
  // An answer that cannot be read leaves no preview to show, so the flow returns to the source
  // step, where next() can simply be tried again.
  EXPECT_EQ(flow->step(), Step::source);
  EXPECT_FALSE(flow->error().value_or("").isEmpty());
  EXPECT_TRUE(flow->canGoNext());

  // Labels of the wrong shape: the reason, nothing to choose, Back usable.
  service().addFault({.method = "GET",
                      .path = "/api/collect/labels",
                      .status = 200,
                      .bodyJson = std::string(R"([{"id": "one", "level": 1}])")});
  // The faulty lookup answer was used up by the first try, so the same folder now reaches the
  // device step.
  next();
  ASSERT_EQ(flow->step(), Step::device);
  next();
  // Unlike a lookup that fails this way, unreadable labels do not hold the flow back a step: it
  // shows the label step with the reason and no choices.
  ASSERT_EQ(flow->step(), Step::label);
  EXPECT_TRUE(flow->error().has_value());
  EXPECT_TRUE(flow->labels().isEmpty());
  EXPECT_FALSE(flow->labelsLoaded());
  EXPECT_TRUE(flow->canGoBack());
  EXPECT_FALSE(flow->canGoNext());
  flow->back();
  // Going forward again is the retry, because entering the label step requests the labels anew.
  next();
  ASSERT_FALSE(flow->labels().isEmpty());

  // The folder vanishes before the job is added: nothing is queued.
  flow->chooseLevel1(idOf(flow->level1Choices(), "家务"));
  flow->chooseLevel2(idOf(flow->level2Choices(), "清洁"));
  // Removed after the preview has listed its files, so the refusal below shows that adding a job
  // reads the folder again instead of relying on that list.
  ASSERT_TRUE(QDir(folder).removeRecursively());
  QSignalSpy added(flow.get(), &NewJobFlow::jobAdded);
  next();
  EXPECT_EQ(flow->error(), "目录里没有可识别文件");
  EXPECT_EQ(added.size(), 0);
  EXPECT_TRUE(state->fields().jobs.isEmpty());

  // A symbolic-link loop as the folder: an ordinary "no files" outcome.
  flow->back();
  flow->back();
  const QString loop = scratch("loop");
  // The link points to itself, so resolving it fails in the file system although the name exists.
  // The session id still comes from the name.
  ASSERT_EQ(::symlink(QFile::encodeName(loop).constData(), QFile::encodeName(loop).constData()), 0);
  chooseFolder(loop);
  EXPECT_EQ(flow->sessionId(), "loop");
  next();
  ASSERT_TRUE(flow->preview().has_value());
  EXPECT_FALSE(flow->preview()->ready);
}

TEST_F(NewJobFlowTest, ASessionChangeDropsWhatTheFlowLearntAndLateAnswers) {
  // On the label step: a sign-out sends the flow back to the start.
  toLabels(session({"--kit", "stereo"}));
  flow->chooseLevel1(idOf(flow->level1Choices(), "家务"));
  runTask(state->logout());
  // The sign-out itself resets the flow; the test makes no call on it.
  EXPECT_EQ(flow->step(), Step::source);
  EXPECT_FALSE(flow->preview().has_value());
  EXPECT_TRUE(flow->labels().isEmpty());
  EXPECT_EQ(flow->level1(), std::nullopt);

  // A lookup still running when the session ends is dropped.
  ASSERT_EQ(runTask(state->login("demo", "demo1234")), std::nullopt);
  service().addFault({.method = "GET", .path = "/api/collect/devices/lookup", .delayMs = 400});
  // The lookup is under way as soon as next() is called, and the 400 ms delay leaves time to sign
  // out before the answer. The task is kept so that it can be finished later.
  auto lookup = flow->next();
  ASSERT_TRUE(flow->resolving());
  runTask(state->logout());
  EXPECT_EQ(flow->step(), Step::source);
  EXPECT_FALSE(flow->resolving());
  // The old task has to run to its end, since only then has the late answer had its chance to
  // bring back a preview or move the step.
  runTask(std::move(lookup));
  spin(200ms);
  EXPECT_FALSE(flow->preview().has_value());
  EXPECT_EQ(flow->step(), Step::source);
}

TEST_F(NewJobFlowTest, AResetStartsAfreshAndSilencesWhatTheLastPanelStarted) {
  const QString first = session({"--kit", "stereo"});
  toLabels(first);
  flow->chooseLevel1(idOf(flow->level1Choices(), "家务"));
  flow->reset();
  EXPECT_EQ(flow->step(), Step::source);
  EXPECT_TRUE(flow->folder().isEmpty());
  EXPECT_TRUE(flow->serial().isEmpty());
  EXPECT_TRUE(flow->sessionId().isEmpty());
  EXPECT_TRUE(flow->labels().isEmpty());
  EXPECT_EQ(flow->level1(), std::nullopt);

  // A lookup of the previous panel that answers after the reset changes nothing.
  chooseFolder(first);
  service().addFault({.method = "GET", .path = "/api/collect/devices/lookup", .delayMs = 400});
  auto lookup = flow->next();
  ASSERT_TRUE(flow->resolving());
  flow->reset();
  // The flow is free again at once; reset() does not wait for the delayed answer, which is then
  // let in below to show that it is ignored.
  EXPECT_FALSE(flow->resolving());
  runTask(std::move(lookup));
  spin(200ms);
  EXPECT_EQ(flow->step(), Step::source);
  EXPECT_FALSE(flow->preview().has_value());

  // And the flow goes all the way again.
  toLabels(first);
}

TEST_F(NewJobFlowTest, AFolderWhoseNameIsNotUtf8IsQueuedUnderItsOwnBytes) {
  const QString made = session({"--kit", "stereo"});
  // The byte 0xFF cannot occur in valid UTF-8, so this name has no exact ordinary text form.
  const QByteArray raw = QFile::encodeName(made) + "-\xff";
  ASSERT_EQ(::rename(QFile::encodeName(made).constData(), raw.constData()), 0);
  struct RenameBack {
    QByteArray from, to;
    // Runs on every way out of the test, including a failed assertion, so the folder gets back the
    // name that session() gave it.
    ~RenameBack() { ::rename(from.constData(), to.constData()); }
  } renameBack{raw, QFile::encodeName(made)};
  // For display the stray byte becomes U+FFFD, so a name ending in "-" and 0xFF is shown ending in
  // "-" and the replacement character.
  const QString shownFolder = made + QStringLiteral(u"-\uFFFD");
  // If the conversion fails, the empty path is refused by dropPaths() and the test stops here.
  ASSERT_TRUE(flow->dropPaths({corePathFromNative(raw).value_or(QString())}));
  ASSERT_TRUE(spinUntil([&] { return !flow->scanPending(); }, 10s));
  EXPECT_EQ(flow->sessionId(), QDir(shownFolder).dirName());
  EXPECT_EQ(flow->serial(), "VS24A0137");
  next();
  ASSERT_TRUE(flow->preview() && flow->preview()->ready);
  next();
  flow->chooseLevel1(idOf(flow->level1Choices(), "家务"));
  flow->chooseLevel2(idOf(flow->level2Choices(), "厨房"));
  next();
  const auto jobs = state->fields().jobs;
  ASSERT_EQ(jobs.size(), 1);
  // The job's folder converts back to the exact bytes on disk, while its session id keeps the
  // replacement character, from which 0xFF could not be recovered.
  EXPECT_EQ(nativeFromCorePath(jobs.first()->folder), raw);
  EXPECT_EQ(jobs.first()->sessionId, QDir(shownFolder).dirName());
}
