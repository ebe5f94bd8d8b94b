/*
 * Drives the batch flow from picked folders to queued upload jobs. The tests generate session
 * folders, start a scan, spin the event loop until the flow is no longer busy and then load the
 * labels. Each folder becomes a row with its device state, its duplicate state and, when it cannot
 * be added, a blocker text. Once labels are chosen, addReady() turns the ready rows into jobs in
 * the shared application state and removes them from the flow, so row numbers must be looked up
 * again after it.
 */
#include "../capture/prep_fixture.h"
#include "flows/batch_job_flow.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTimer>

#include <sys/time.h>
#include <unistd.h>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

using Device = BatchJobFlow::DeviceState;

// Needs the labels to be loaded. An unknown name records a failure without stopping the test and
// returns -1.
qint64 labelNamed(const BatchJobFlow& flow, const QString& name) {
  for (const SelectableLabel& label : flow.labels())
    if (label.name == name) return label.id;
  ADD_FAILURE() << "no label " << name.toStdString();
  return -1;
}

// Finds a row by the last part of its folder path, or returns -1. The index holds until rows are
// added, removed or sorted.
int rowOf(const BatchJobFlow& flow, const QString& name) {
  for (int index = 0; index < flow.rows().size(); ++index)
    if (QDir(flow.rows()[index].shownFolder).dirName() == name) return index;
  return -1;
}

class BatchJobFlowTest : public PrepServiceTest {
 protected:
  void SetUp() override {
    // The base fixture has to run first: `state`, which the flow is built on, is used right after
    // it.
    PrepServiceTest::SetUp();
    // The blocker texts are compared in English below.
    state->setZh(false);
    flow = std::make_unique<BatchJobFlow>(*state);
  }
  void TearDown() override {
    // The flow goes first, while the state it was built on still exists. Then the jobs it added
    // are paused, and the wait gives running transfers up to 10 seconds to end.
    flow.reset();
    state->pauseJobs(state->jobIds());
    spinUntil([&] { return !state->hasActiveTransfers(); }, 10s);
  }
  // A session of the card folder `card`, named `name`.
  QString sessionIn(const QString& card, const QString& name, QStringList options = {}) {
    // Appended last, after the caller's own options. The returned path is the folder that a job
    // made from this session must carry.
    options << "--folder-name" << name;
    return makePlainSession(card, options);
  }
  void scan(const QStringList& paths) {
    // start() returns before the scan is done, so the rows are complete only after the wait.
    flow->start(paths);
    ASSERT_TRUE(spinUntil([&] { return !flow->busy(); }, 60s));
    runTask(flow->loadLabels());
  }

  std::unique_ptr<BatchJobFlow> flow;
};

}  // namespace

TEST_F(BatchJobFlowTest, ACardFolderGivesOneRowPerSessionAndOnlyReadyRowsAreAdded) {
  const QString card = scratch("card");
  QDir().mkpath(card);
  const QString ready = sessionIn(card, "ready", {"--kit", "stereo"});
  sessionIn(card, "incomplete", {"--kit", "stereo", "--omit", "imu"});
  sessionIn(card, "unregistered", {"--kit", "stereo", "--serial", "VS24D1001"});
  sessionIn(card, "uploaded", {"--kit", "stereo"});
  sessionIn(card, "nobody", {"--kit", "stereo", "--serial", "VS24A0999"});
  // An entry that cannot be opened: a link onto itself.
  const QString broken = card + "/broken";
  // Opening such a link fails for every user, root included, whereas a folder without read
  // permission would still open for root.
  ASSERT_EQ(::symlink(QFile::encodeName(broken).constData(), QFile::encodeName(broken).constData()), 0);
  // The same session id was uploaded before under this account.
  auto earlier = std::make_shared<UploadJob>();
  earlier->id = "earlier";
  earlier->sessionId = "uploaded";
  // A different folder on purpose, so the session id is all this job shares with the scanned one.
  earlier->folder = "/elsewhere/uploaded";
  earlier->status = JobStatusUi::submitted;
  access(*state).jobs.append(earlier);

  EXPECT_TRUE(BatchJobFlow::isBatch({card}));
  EXPECT_FALSE(BatchJobFlow::isBatch({ready}));  // one session: the single steps
  EXPECT_TRUE(BatchJobFlow::isBatch({ready, card + "/incomplete"}));

  scan({card});
  // Five sessions and the broken link: an entry that cannot be read still gets a row, and done()
  // counts it too.
  ASSERT_EQ(flow->rows().size(), 6);
  EXPECT_EQ(flow->done(), 6);
  const qint64 chopping = labelNamed(*flow, "切菜");
  // Set before the rows are checked, because a missing label would keep the good row from being
  // ready as well.
  flow->setCommonLabel(chopping);

  struct Expect {
    const char* name;
    Device device;
    bool ready;
    const char* because;  // part of the blocker's text
  };
  // `uploaded` has a bound device and a full set of files, so its duplicate is the one thing in
  // its way. `unregistered` and `nobody` share a device state and differ in the registration
  // offered further down.
  const Expect expected[] = {
      {"ready", Device::bound, true, ""},
      {"incomplete", Device::bound, false, "imu"},
      {"unregistered", Device::unregistered, false, "register"},
      {"uploaded", Device::bound, false, "already"},
      {"nobody", Device::unregistered, false, "register"},
      {"broken", Device::failed, false, "Cannot read"},
  };
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.name);
    const int index = rowOf(*flow, e.name);
    ASSERT_GE(index, 0);
    const auto& row = flow->rows()[index];
    EXPECT_EQ(row.device, e.device);
    EXPECT_EQ(flow->ready(index), e.ready) << flow->blocker(index).value_or("").toStdString();
    if (!e.ready) {
      EXPECT_TRUE(flow->blocker(index)->contains(QString::fromUtf8(e.because)))
          << flow->blocker(index)->toStdString();
    }
  }
  const auto& readyRow = flow->rows()[rowOf(*flow, "ready")];
  EXPECT_EQ(readyRow.serial, "VS24A0137");
  EXPECT_EQ(readyRow.sessionId, "ready");
  EXPECT_GT(readyRow.fileCount, 3);
  EXPECT_GT(readyRow.bytes, 0);
  EXPECT_TRUE(flow->rows()[rowOf(*flow, "incomplete")].missing().join(",").contains("imu"));
  // Registering is offered for the unknown and the unbound device.
  EXPECT_TRUE(flow->registrationOffer(rowOf(*flow, "unregistered")));
  EXPECT_TRUE(flow->registrationOffer(rowOf(*flow, "nobody"))->binds());
  EXPECT_FALSE(flow->registrationOffer(rowOf(*flow, "ready")));
  EXPECT_EQ(flow->rows()[rowOf(*flow, "uploaded")].duplicate, BatchJobFlow::Duplicate::sameSessionId);

  // Only the ready row goes in; the others stay with their reasons.
  QStringList added = flow->addReady();
  ASSERT_EQ(added.size(), 1);
  EXPECT_EQ(state->job(added[0])->folder, ready);
  EXPECT_EQ(state->job(added[0])->labelId, chopping);
  // 6 - 1 = 5: the added row has left the flow.
  EXPECT_EQ(flow->rows().size(), 5);
  EXPECT_EQ(rowOf(*flow, "ready"), -1);

  // The same card again: the added session is flagged as queued, not added twice.
  scan({card});
  flow->setCommonLabel(chopping);
  const int again = rowOf(*flow, "ready");
  // The queued job now matches in both folder and session id, and the folder match is the one
  // reported.
  EXPECT_EQ(flow->rows()[again].duplicate, BatchJobFlow::Duplicate::sameFolder);
  EXPECT_FALSE(flow->ready(again));
  EXPECT_TRUE(flow->addReady().isEmpty());
  // Unless the user says so.
  flow->setAddAnyway(rowOf(*flow, "uploaded"), true);
  added = flow->addReady();
  // The override applies to its own row: `ready` is still a duplicate and stays out.
  ASSERT_EQ(added.size(), 1);
  EXPECT_EQ(state->job(added[0])->sessionId, "uploaded");
}

TEST_F(BatchJobFlowTest, OneLabelForAllOrOnePerRowAndTheNewestEndsInFront) {
  const QString card = scratch("card");
  QDir().mkpath(card);
  const QString older = sessionIn(card, "older", {"--kit", "stereo"});
  const QString newer = sessionIn(card, "newer", {"--kit", "stereo"});
  const QString third = sessionIn(card, "third", {"--kit", "quad"});
  // Newest by the folders' times.
  const time_t base = QDateTime::currentDateTime().addDays(-1).toSecsSinceEpoch();
  // Creating files changes a folder's modification time, so the times are set after all sessions
  // are written. They lie 0, 5 and 10 minutes after the base, which makes the order newer, third,
  // older, unlike the order in which the folders are picked.
  for (const auto& [folder, minutes] : {std::pair{older, 0}, std::pair{third, 5}, std::pair{newer, 10}}) {
    const timeval times[2] = {{base + 60 * minutes, 0}, {base + 60 * minutes, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(folder).constData(), times), 0);
  }
  // Several folders picked at once.
  scan({older, newer, third});
  ASSERT_EQ(flow->rows().size(), 3);
  EXPECT_EQ(rowOf(*flow, "newer"), 0);
  EXPECT_EQ(rowOf(*flow, "older"), 2);

  const qint64 chopping = labelNamed(*flow, "切菜");
  const qint64 walking = labelNamed(*flow, "过马路");
  EXPECT_EQ(flow->readyCount(), 0);  // no label yet
  flow->setCommonLabel(chopping);
  // A label set on a row takes precedence over the common one.
  flow->setRowLabel(rowOf(*flow, "third"), walking);
  flow->setSessionId(rowOf(*flow, "older"), "older-renamed");
  EXPECT_EQ(flow->readyCount(), 3);
  // A level 1 label is not one a job is filed under.
  flow->setRowLabel(rowOf(*flow, "newer"), labelNamed(*flow, "家务"));
  EXPECT_EQ(flow->readyCount(), 2);
  // Clearing the row's own label brings the common one back, as the label of the first job shows
  // below.
  flow->setRowLabel(rowOf(*flow, "newer"), std::nullopt);

  QSignalSpy inserted(state.get(), &AppState::jobsInserted);
  const QStringList added = flow->addReady();
  ASSERT_EQ(added.size(), 3);
  ASSERT_EQ(inserted.size(), 1);  // one notification for all of them
  // The signal's first argument is the list of added ids.
  EXPECT_EQ(inserted[0][0].toStringList().size(), 3);
  const JobList& jobs = state->fields().jobs;
  ASSERT_GE(jobs.size(), 3);
  // The new jobs stand at the front of the list in row order, newest folder first.
  EXPECT_EQ(jobs[0]->folder, newer);
  EXPECT_EQ(jobs[1]->folder, third);
  EXPECT_EQ(jobs[2]->folder, older);
  EXPECT_EQ(jobs[0]->labelId, chopping);
  EXPECT_EQ(jobs[1]->labelId, walking);
  EXPECT_EQ(jobs[2]->labelId, chopping);
  EXPECT_EQ(jobs[2]->sessionId, "older-renamed");
  EXPECT_TRUE(flow->rows().isEmpty());
}

TEST_F(BatchJobFlowTest, FortyFoldersScanOnThePoolWithProgressAndCanBeCancelled) {
  // One generated session copied forty times (same serial, different names).
  const QString source = session({"--kit", "stereo"});
  const QString card = scratch("card40");
  QDir().mkpath(card);
  const QStringList files = QDir(source).entryList(QDir::Files);
  for (int n = 0; n < 40; ++n) {
    // Two digits with a leading zero: s00 to s39.
    const QString target = card + QString("/s%1").arg(n, 2, 10, QChar('0'));
    ASSERT_TRUE(QDir().mkpath(target));
    // Symbolic links, so the forty folders share one set of file contents.
    for (const QString& file : files) ASSERT_TRUE(QFile::link(source + "/" + file, target + "/" + file));
  }

  QList<int> progress;
  QObject::connect(flow.get(), &BatchJobFlow::progressChanged, [&] { progress.append(flow->done()); });
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
  // Fires whenever the event loop gets a turn, so the count shows whether the scan left this
  // thread free.
  tick.start(1);
  flow->start({card});
  EXPECT_TRUE(flow->busy());
  EXPECT_EQ(flow->done(), 0);  // nothing was scanned on this thread before returning
  ASSERT_TRUE(spinUntil([&] { return !flow->busy(); }, 60s));
  tick.stop();
  EXPECT_EQ(flow->rows().size(), 40);
  EXPECT_EQ(flow->done(), 40);
  // Rows came in one by one while the loop kept turning.
  EXPECT_GT(std::count_if(progress.cbegin(), progress.cend(), [](int done) { return done > 0 && done < 40; }),
            10);
  // Would still be 0 if the scan had blocked the event loop until its end.
  EXPECT_GT(ticks, 0);
  // One lookup for the one serial.
  for (const auto& row : flow->rows()) EXPECT_EQ(row.device, Device::bound);

  // Cancelled after the first rows: it stops, keeps what it has and reports no more.
  QSignalSpy changed(flow.get(), &BatchJobFlow::rowChanged);
  flow->start({card});
  // Also stops when the scan ends first, so a very quick scan cannot leave the test waiting here.
  ASSERT_TRUE(spinUntil([&] { return flow->done() > 0 || !flow->busy(); }, 60s));
  flow->cancel();
  EXPECT_FALSE(flow->busy());
  const int seen = static_cast<int>(changed.size());
  // The condition is never true, so this spins for the full 300 ms and gives late results from the
  // pool time to arrive.
  spinUntil([] { return false; }, 300ms);
  EXPECT_EQ(changed.size(), seen);
}

TEST_F(BatchJobFlowTest, PickedFoldersThatAreGoneKeepARowThatSaysWhy) {
  const QString card = scratch("picked");
  QDir().mkpath(card);
  const QString kept = sessionIn(card, "kept", {"--kit", "stereo"});
  const QString gone = sessionIn(card, "gone", {"--kit", "stereo"});
  // Removed between the picker's answer and the scan.
  ASSERT_TRUE(QDir(gone).removeRecursively());

  scan({kept, gone});
  ASSERT_EQ(flow->rows().size(), 2);
  const int goneRow = rowOf(*flow, "gone");
  // A folder that has vanished is not dropped silently: the row keeps its name and carries the
  // reason.
  ASSERT_GE(goneRow, 0);
  EXPECT_EQ(flow->rows()[goneRow].device, Device::failed);
  EXPECT_TRUE(flow->blocker(goneRow)->contains("Cannot read the folder"))
      << flow->blocker(goneRow)->toStdString();
  // The failure stays with its own row, and the other folder is scanned as usual.
  EXPECT_EQ(flow->rows()[rowOf(*flow, "kept")].device, Device::bound);
}
