/*
 * Drives the flow that decides whether a capture folder may be previewed or exported decrypted,
 * and then carries out either action, against a running reference service. Apart from one test of
 * the export job alone and one of the remaining-time arithmetic, the tests build a Live, pass
 * folder, serial and an active flag to setInputs, and wait in settle before reading the notice and
 * both permissions. A started preview or export advances on the event loop, so the tests spin
 * until busy falls. Delayed faults hold an answer back while inputs, session or front-end change,
 * and request counts show what was asked.
 */
#include "flows/decryption_access.h"
#include "flows/decryption_export_job.h"
#include "preview/encrypted_preview.h"
#include "preview/plain_preview.h"
#include "service/api.h"
#include "support/app_harness.h"
#include "support/devservice.h"
#include "support/run_task.h"
#include "support/sessiongen.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

using namespace vantrell;
using namespace vantrell::test;
using namespace std::chrono_literals;

namespace {

using Notice = DecryptionAccess::Notice;
using Failure = DecryptionAccess::Failure;

const QString kSerial = "VQ24B0042";
const QString kPermissionPath = "/api/customer-decryption/app-permission";
const QString kPreviewKeyPath = "/api/customer-decryption/app-preview-key";
const QString kPrivateKeyPath = "/api/customer-decryption/app-private-key";

// The flow over an AppState signed in to the reference service as the seeded
// collector; a shown preview is a plain object the test destroys.
struct Live {
  // Members are destroyed in reverse order, so the service, the harness and the state outlive the
  // flow that was built on them.
  DevService service;
  AppHarness harness;
  std::unique_ptr<AppState> state;
  std::unique_ptr<DecryptionAccess> flow;
  QTemporaryDir tmp;
  QObject window;  // the front-end the preview belongs to
  // Holds the busyChanged values in order; one complete operation must leave exactly true, false.
  QList<bool> busyReports;

  struct Shown {
    // QPointer turns null when its object is destroyed, so a test can watch the session being
    // released without touching a dead pointer.
    QPointer<VideoPreviewSession> session;
    QString folder;
    QPointer<QObject> page;
  };
  QList<Shown> shown;

  explicit Live(bool signIn = true) {
    state = harness.make(service.baseUrl(), /*stubVersion=*/false);
    runTask(state->restore());
    if (signIn) {
      // EXPECT is used because the ASSERT macros return from the function, which a constructor
      // does not allow; a failed login is recorded and the test carries on.
      EXPECT_EQ(runTask(state->login("demo", "demo1234")), std::nullopt);
    }
    flow = std::make_unique<DecryptionAccess>(*state);
    // The connection has no context object and lasts until the flow is destroyed. Its lambda
    // writes to busyReports, so the flow has to go first, which the destructor sees to.
    QObject::connect(flow.get(), &DecryptionAccess::busyChanged, [this](bool busy) { busyReports << busy; });
  }
  ~Live() {
    // Ends previews a test left open. Pages the test already deleted read as null here, and
    // deleting null does nothing.
    for (const Shown& each : shown) delete each.page.data();
    spinUntil([&] { return !flow->busy(); }, 30s);
    // Reset by hand: busyReports is declared after the flow and would otherwise be gone while the
    // flow could still report to it.
    flow.reset();
    spin(50ms);
  }

  // The page has no parent and stays owned by the test. Deleting it is how a test closes the
  // preview, because the flow keeps the preview running as long as the returned object exists.
  DecryptionAccess::Presenter presenter() {
    return [this](VideoPreviewSession* session, const QString& folder) -> QObject* {
      auto* page = new QObject;
      shown.append({session, folder, page});
      return page;
    };
  }
  void preview() { flow->startPreview(&window, presenter()); }
  void exportTo(const QString& destination) {
    // The flow asks for the destination through a callback, and an empty string counts as
    // declined. The lambda keeps its own copy of the string, so it does not depend on the caller's
    // variable.
    flow->startExport([destination] { return destination; });
  }

  // An encrypted quad folder whose device key the service knows.
  QString encrypted(const QStringList& options = {}) {
    const EncryptedSession session = makeEncryptedSession(tmp.path(), QStringList{"--kit", "quad"} + options);
    // The key is registered under kSerial whatever the options say, so folders made with another
    // seed or name still belong to the same device.
    service.registerDeviceKey(kSerial, session.privateKeyPem);
    return session.folder;
  }
  void settle() {
    // A timeout ends only this helper, since ASSERT returns from the function it stands in; the
    // calling test continues with its own expectations.
    ASSERT_TRUE(spinUntil([&] { return !flow->checkPending() && !flow->checking(); }, 10s));
  }
  void checked(const QString& folder, const QString& serial = kSerial) {
    flow->setInputs(folder, serial, true);
    settle();
  }
  int requests(const QString& path) const { return service.requestCount("POST", path); }
};

QStringList entriesOf(const QString& folder) {
  // Hidden entries count too, so a leftover dot file would show up as written output.
  return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

}  // namespace

TEST(DecryptionAccess, FolderIsReadOffTheThreadAndDecidesWhatIsOfferedBeforeAnyServiceCall) {
  Live live;
  DecryptionAccess& flow = *live.flow;

  // A path of blanks is the same as no folder: nothing to show and no check waiting.
  flow.setInputs("   ", "", true);
  EXPECT_FALSE(flow.shown());
  EXPECT_FALSE(flow.checkPending());

  // The answer comes from the pool, not from inside setInputs.
  flow.setInputs(live.tmp.filePath("nowhere"), "", true);
  EXPECT_TRUE(flow.looking());
  live.settle();
  EXPECT_TRUE(flow.shown());
  EXPECT_EQ(flow.notice(), Notice::folderMissing);

  const QString withoutKey = live.encrypted();
  // Without batch.key the folder is still recognised as a capture, but neither action can be
  // offered.
  ASSERT_TRUE(QFile::remove(QDir(withoutKey).filePath("batch.key")));
  live.checked(withoutKey);
  EXPECT_EQ(flow.notice(), Notice::keyMissing);
  EXPECT_FALSE(flow.previewAllowed());
  EXPECT_FALSE(flow.exportAllowed());

  QDir(live.tmp.path()).mkdir("notes");
  QFile note(live.tmp.filePath("notes/readme.txt"));
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.close();
  live.checked(live.tmp.filePath("notes"), "");
  // An existing folder with just a text file is no capture and shows nothing, whereas the missing
  // folder above earns a notice.
  EXPECT_FALSE(flow.shown());

  // Not active: the device is still being identified and nothing is asked.
  const QString encrypted = live.encrypted({"--seed", "2"});
  flow.setInputs(encrypted, kSerial, false);
  live.settle();
  EXPECT_EQ(flow.notice(), Notice::identifyingDevice);
  // Waits past the check delay with 200 ms to spare, so a check started by mistake would have
  // arrived. The count covers the whole test, so it also shows that the active folder without a
  // key asked nothing.
  spin(DecryptionAccess::kCheckDelay + 200ms);
  EXPECT_EQ(live.requests(kPermissionPath), 0);

  // While the folder is read again the lines stay; nothing flickers per keystroke.
  // (The look may already be over when a fast pool answers at once.)
  flow.setInputs(encrypted, kSerial + "x", false);
  EXPECT_EQ(flow.notice(), Notice::identifyingDevice);
  live.settle();
}

TEST(DecryptionAccess, PlainFolderPreviewsWithoutAnyServiceCall) {
  Live live;
  DecryptionAccess& flow = *live.flow;
  const QString folder = makePlainSession(live.tmp.path(), {"--kit", "quad"});
  live.service.resetCounters();

  // The input ends in a slash and a space. Only the space is trimmed: the presenter below receives
  // the folder with its slash.
  live.checked(folder + "/ ", "");
  EXPECT_TRUE(flow.plain());
  EXPECT_TRUE(flow.previewAllowed());
  EXPECT_FALSE(flow.exportAllowed());

  live.preview();
  // There is no spin before this line: for a plain folder the presenter is called inside
  // startPreview, as no key has to be fetched.
  ASSERT_EQ(live.shown.size(), 1);
  EXPECT_NE(qobject_cast<PlainPreviewSession*>(live.shown[0].session.data()), nullptr);
  EXPECT_EQ(live.shown[0].folder, folder + "/");
  EXPECT_TRUE(flow.busy());
  EXPECT_EQ(flow.previewStage(), DecryptionAccess::PreviewStage::reading);

  delete live.shown[0].page.data();
  // Busy falls only some time after the page is gone, because the session is closed first.
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 5s));
  EXPECT_EQ(live.shown[0].session, nullptr);  // closed and released
  EXPECT_EQ(flow.session(), nullptr);
  EXPECT_EQ(flow.previewStage(), DecryptionAccess::PreviewStage::none);
  EXPECT_EQ(live.busyReports, (QList<bool>{true, false}));
  for (const QString& path : {kPermissionPath, kPreviewKeyPath, kPrivateKeyPath})
    EXPECT_EQ(live.requests(path), 0) << path.toStdString();
}

TEST(DecryptionAccess, TypingRestartsTheWaitThenOneCheckAllowsThePreviewOfThatDevice) {
  Live live;
  DecryptionAccess& flow = *live.flow;
  const QString folder = live.encrypted();
  live.service.resetCounters();

  flow.setInputs(folder, "VQ", true);
  spin(200ms);
  flow.setInputs(folder, "VQ24", true);
  spin(200ms);
  // Lower case and padding are accepted in the typed serial; the spelling kept afterwards is the
  // one the service answers with.
  flow.setInputs(folder, " vq24b0042 ", true);
  spin(250ms);  // 650 ms since the first keystroke, 250 since the last
  EXPECT_EQ(live.requests(kPermissionPath), 0);
  // checking() is already true during the wait, before any request exists, so settle also covers
  // the delay.
  EXPECT_TRUE(flow.checking());
  live.settle();
  // Three inputs lead to one request: each change restarts the wait and replaces the evaluation
  // before it.
  EXPECT_EQ(live.requests(kPermissionPath), 1);
  EXPECT_EQ(flow.permissionChecks(), 1);
  EXPECT_TRUE(flow.previewAllowed());
  EXPECT_TRUE(flow.exportAllowed());
  EXPECT_EQ(flow.confirmedSerial(), kSerial);  // the service's spelling
  EXPECT_EQ(flow.notice(), Notice::none);

  live.preview();
  EXPECT_EQ(flow.previewStage(), DecryptionAccess::PreviewStage::authorizing);
  // Waits for either outcome. If the preview is refused, the flow stops being busy and the next
  // line fails at once with the failure code, instead of after 20 seconds.
  ASSERT_TRUE(spinUntil([&] { return !live.shown.isEmpty() || !flow.busy(); }, 20s));
  ASSERT_EQ(live.shown.size(), 1) << int(flow.failure());
  auto* session = qobject_cast<EncryptedPreviewSession*>(live.shown[0].session.data());
  ASSERT_NE(session, nullptr);
  EXPECT_FALSE(session->isClosed());
  EXPECT_EQ(flow.session(), session);
  EXPECT_EQ(live.requests(kPreviewKeyPath), 1);

  // The preview lasts as long as what shows it.
  spin(100ms);
  EXPECT_TRUE(flow.busy());
  delete live.shown[0].page.data();
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 10s));
  EXPECT_EQ(live.shown[0].session, nullptr);
  EXPECT_EQ(flow.failure(), Failure::none);
  EXPECT_EQ(live.busyReports, (QList<bool>{true, false}));
}

TEST(DecryptionAccess, PreviewForAFrontEndThatWentAwayOpensNothing) {
  Live live;
  DecryptionAccess& flow = *live.flow;
  live.checked(live.encrypted());
  ASSERT_TRUE(flow.previewAllowed());
  // Half a second of delay keeps the key answer out until the front-end is deleted below.
  live.service.addFault({.method = "POST", .path = kPreviewKeyPath, .delayMs = 500});
  auto* front = new QObject;
  flow.startPreview(front, live.presenter());
  delete front;
  // The flow must still return to idle, although the presenter is never called and no page exists
  // whose end it could follow.
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 20s));
  EXPECT_TRUE(live.shown.isEmpty());
  EXPECT_EQ(flow.session(), nullptr);
}

TEST(DecryptionAccess, EachPermissionAloneAndAFailingCheck) {
  Live live;
  DecryptionAccess& flow = *live.flow;
  const QString folder = live.encrypted();

  // The two flags are preview and export, in that order, for this user and device.
  live.service.setDecryptionPermission("demo", kSerial, true, false);
  live.checked(folder);
  EXPECT_TRUE(flow.previewAllowed());
  EXPECT_FALSE(flow.exportAllowed());

  // Export alone: nothing can start without a confirmed serial.
  live.service.setDecryptionPermission("demo", kSerial, false, true);
  // The inputs have not changed, so a new check has to be requested; the flow does not notice a
  // change made on the service by itself.
  flow.reevaluate();
  live.settle();
  EXPECT_FALSE(flow.previewAllowed());
  EXPECT_TRUE(flow.exportAllowed());
  EXPECT_EQ(flow.confirmedSerial(), std::nullopt);
  EXPECT_EQ(flow.notice(), Notice::previewUnavailable);
  bool asked = false;
  // The export counts as allowed, yet the check confirmed no serial. startExport returns before
  // asking for a destination, so the user is not made to choose one in vain.
  flow.startExport([&] {
    asked = true;
    return live.tmp.filePath("out");
  });
  EXPECT_FALSE(asked);
  EXPECT_FALSE(flow.busy());

  live.service.setDecryptionPermission("demo", kSerial, false, false);
  // Compared with a count taken just before, since earlier evaluations already added theirs. One
  // more request proves that reevaluate does not reuse the last answer.
  const int before = live.requests(kPermissionPath);
  flow.reevaluate();
  live.settle();
  EXPECT_EQ(live.requests(kPermissionPath), before + 1);
  EXPECT_FALSE(flow.exportAllowed());
  EXPECT_EQ(flow.notice(), Notice::previewUnavailable);

  live.service.addFault({.method = "POST", .path = kPermissionPath, .status = 500});
  flow.reevaluate();
  live.settle();
  // A check that fails differs from one that answers no: the user reads checkFailed and not
  // previewUnavailable.
  EXPECT_EQ(flow.notice(), Notice::checkFailed);
}

TEST(DecryptionAccess, RefusalsWithdrawThatPermissionAndOtherAnswersKeepTheServiceMessage) {
  Live live;
  DecryptionAccess& flow = *live.flow;
  live.checked(live.encrypted());
  ASSERT_TRUE(flow.previewAllowed());
  ASSERT_TRUE(flow.exportAllowed());

  // The service withdrew both meanwhile.
  live.service.setDecryptionPermission("demo", kSerial, false, false);
  // The flow still holds the earlier yes, so the preview starts, and the refusal arrives only with
  // the key request.
  live.preview();
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 10s));
  EXPECT_TRUE(live.shown.isEmpty());
  EXPECT_EQ(flow.failure(), Failure::previewRefused);
  EXPECT_FALSE(flow.previewAllowed());

  const QString out = live.tmp.filePath("out");
  // The refused preview withdrew just its own permission. The export still starts and meets a
  // refusal of its own.
  live.exportTo(out);
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 10s));
  EXPECT_EQ(flow.failure(), Failure::exportRefused);
  EXPECT_FALSE(flow.exportAllowed());
  // Refused before the destination is created, so no empty folder stays behind.
  EXPECT_FALSE(QDir(out).exists());

  live.service.setDecryptionPermission("demo", kSerial, true, true);
  flow.reevaluate();
  live.settle();
  // A 409 is not a refusal of rights: its detail becomes the failure text and the preview stays
  // allowed for another try.
  live.service.addFault(
      {.method = "POST", .path = kPreviewKeyPath, .status = 409, .bodyJson = R"({"detail": "busy device"})"});
  live.preview();
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 10s));
  EXPECT_EQ(flow.failure(), Failure::service);
  EXPECT_EQ(flow.failureText(), "busy device");
  EXPECT_TRUE(flow.previewAllowed());

  // A key the service cannot hand out fails the export in general terms.
  live.service.addFault({.method = "POST", .path = kPrivateKeyPath, .status = 503});
  live.exportTo(out);
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 10s));
  EXPECT_EQ(flow.failure(), Failure::service);
  EXPECT_TRUE(flow.exportAllowed());
}

// A large capture (four channels of 80 MB): the decryption reports progress in
// hundreds of small steps, far more often than the job passes them on.
TEST(DecryptionAccess, ExportOfALargeCaptureReportsAtMostTenTimesASecondAndEndsOnce) {
  Live live;
  DecryptionAccess& flow = *live.flow;
  // One part of 80,000,000 bytes for each of four channels makes about 320 MB, enough work for
  // several progress updates.
  const QString folder = live.encrypted({"--parts", "1", "--video-bytes", "80000000"});
  live.checked(folder);
  ASSERT_TRUE(flow.exportAllowed());

  // A declined destination ends quietly, without asking the service for the key.
  live.exportTo(QString());
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 5s));
  EXPECT_EQ(flow.failure(), Failure::none);
  EXPECT_EQ(live.requests(kPrivateKeyPath), 0);
  // Declining still runs through busy once, so a front-end that follows the signal returns to
  // idle.
  EXPECT_EQ(live.busyReports, (QList<bool>{true, false}));

  const QString out = live.tmp.filePath("out");
  QList<double> values;
  QList<qint64> times;
  QElapsedTimer clock;
  clock.start();
  int results = 0;
  std::optional<qint64> estimate;
  // The job exists only once an export starts, so its signals are connected here. The connection
  // stays for the cancelled export further down, whose result is counted as well.
  QObject::connect(&flow, &DecryptionAccess::exportStarted, [&](DecryptionExportJob* job) {
    // job is captured by value because it is a parameter of the outer lambda, which has returned
    // by the time progress arrives.
    QObject::connect(job, &DecryptionExportJob::progressChanged, [&, job](double value) {
      values << value;
      times << clock.elapsed();
      // Keeps the last estimate given. A fast machine may finish before there is one, hence the
      // condition on the check below.
      if (job->secondsLeft()) estimate = job->secondsLeft();
    });
    QObject::connect(job, &DecryptionExportJob::result, [&results] { ++results; });
  });
  live.exportTo(out);
  // The destination callback is answered inside startExport, so the job is there as soon as the
  // call returns.
  ASSERT_NE(flow.exportJob(), nullptr);
  EXPECT_TRUE(flow.exporting());
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 120s));
  EXPECT_EQ(flow.failure(), Failure::none) << flow.failureText().toStdString();
  ASSERT_TRUE(flow.exportedPath().has_value());
  EXPECT_TRUE(flow.exportedPath()->startsWith(out + "/"));
  EXPECT_TRUE(QFileInfo(*flow.exportedPath()).isDir());
  EXPECT_EQ(results, 1);
  ASSERT_FALSE(values.isEmpty());
  for (qsizetype i = 1; i < values.size(); ++i) {
    EXPECT_GE(values[i], values[i - 1]);
    // Ten updates a second means 100 ms apart. One millisecond of slack is left because the times
    // are read from the test's own whole-millisecond clock.
    EXPECT_GE(times[i] - times[i - 1], 99) << "updates " << i - 1 << " and " << i;
  }
  if (estimate) {
    EXPECT_GE(*estimate, 0);
  }

  // A new folder choice forgets where the last export went.
  flow.setInputs(folder + " ", kSerial, true);
  EXPECT_EQ(flow.exportedPath(), std::nullopt);
  live.settle();

  // Cancelled while the key is on its way: nothing reported, nothing written.
  const QString second = live.tmp.filePath("second");
  // Created beforehand, because listing a missing folder would give an empty list too and prove
  // little.
  QDir().mkpath(second);
  live.service.addFault({.method = "POST", .path = kPrivateKeyPath, .delayMs = 400});
  live.exportTo(second);
  // The first request came from the completed export; the declined one made none. Reaching two
  // means the key is now on its way, held back by the delay.
  ASSERT_TRUE(spinUntil([&] { return live.requests(kPrivateKeyPath) == 2; }, 10s));
  flow.cancelExport();
  EXPECT_TRUE(flow.cancelRequested());
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 60s));
  EXPECT_EQ(flow.failure(), Failure::none);
  EXPECT_EQ(flow.exportedPath(), std::nullopt);
  EXPECT_EQ(entriesOf(second), QStringList());
  // The total over both exports: a cancelled job also sends its result once.
  EXPECT_EQ(results, 2);
}

TEST(DecryptionExportJob, EndsExactlyOnceWhetherKilledBeforeStartFailedOrRefused) {
  DevService service;
  auto api = VantrellApi::create(service.baseUrl(), service.signInToken("viewer", "viewer1234"),
                                 std::chrono::seconds(10));
  QTemporaryDir tmp;

  // Killed before it started.
  {
    DecryptionExportJob job(api, kSerial, tmp.filePath("none"), tmp.filePath("out"));
    int results = 0;
    QObject::connect(&job, &DecryptionExportJob::result, [&] { ++results; });
    // kill tells whether this call ended the job, so the second call returns false.
    EXPECT_TRUE(job.kill());
    EXPECT_FALSE(job.kill());
    // Starting a killed job must not revive it or send a second result; finished still completes,
    // so those waiting on it are released.
    job.start();
    runShared(job.finished(), 5s);
    EXPECT_EQ(results, 1);
    EXPECT_EQ(job.error(), DecryptionExportJob::Error::killed);
  }
  // The viewer may not have the key.
  {
    DecryptionExportJob job(api, kSerial, tmp.filePath("none"), tmp.filePath("out"));
    int results = 0;
    QObject::connect(&job, &DecryptionExportJob::result, [&] { ++results; });
    job.start();
    runShared(job.finished(), 10s);
    EXPECT_EQ(results, 1);
    // The capture folder does not exist either, yet the error is forbidden: the job asks for the
    // key before it reports anything about the folder.
    EXPECT_EQ(job.error(), DecryptionExportJob::Error::forbidden);
    EXPECT_EQ(job.errorKind(), ApiErrorKind::forbidden);
    // The job is over, so there is nothing left to kill and its error stays as it was.
    EXPECT_FALSE(job.kill());
  }
  // Unreachable service: a failure, with its kind.
  {
    // Nothing is expected to listen on this local port, so the connection itself fails and no HTTP
    // status exists to derive a kind from.
    auto gone = VantrellApi::create("http://127.0.0.1:9/api", "token", std::chrono::seconds(5));
    DecryptionExportJob job(gone, kSerial, tmp.filePath("none"), tmp.filePath("out"));
    job.start();
    runShared(job.finished(), 10s);
    EXPECT_EQ(job.error(), DecryptionExportJob::Error::failed);
    EXPECT_EQ(job.errorKind(), ApiErrorKind::unreachable);
  }
  EXPECT_FALSE(QDir(tmp.filePath("out")).exists());
}

TEST(DecryptionAccess, ExportSecondsLeftOnlyAfterOnePercentAndTwoSeconds) {
  struct Case {
    double progress;
    qint64 seconds;
    std::optional<qint64> expected;
  };
  // The estimate is seconds * (1 - progress) / progress in whole seconds: 3 s at 0.01 gives 3 *
  // 0.99 / 0.01 = 297, and 5 s at 0.123 gives 35.65, so 36. One percent is enough, but two seconds
  // are not: 0.5 at 2 s has no estimate, at 3 s it has. Zero progress has none either, which also
  // avoids dividing by zero.
  const Case cases[] = {
      {0.0, 0, std::nullopt},
      {0.5, 2, std::nullopt},
      {0.009, 40, std::nullopt},
      {0.5, 3, 3},
      {0.01, 3, 297},
      {0.25, 10, 30},
      {0.123, 5, 36},
      {1.0, 61, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(exportSecondsLeft(c.progress, c.seconds), c.expected) << c.progress;
}

TEST(DecryptionAccess, SessionChangesDropAnswersThatBelongToTheOldSession) {
  Live live;
  DecryptionAccess& flow = *live.flow;
  const QString folder = live.encrypted();
  live.checked(folder);
  ASSERT_TRUE(flow.previewAllowed());

  // Signed out while the key is fetched: nothing opens.
  live.service.addFault({.method = "POST", .path = kPreviewKeyPath, .delayMs = 800});
  live.preview();
  // Waits until the request has reached the service, so the logout surely falls between the
  // question and its answer.
  ASSERT_TRUE(spinUntil([&] { return live.requests(kPreviewKeyPath) == 1; }, 5s));
  runTask(live.state->logout());
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 10s));
  live.settle();
  spin(300ms);
  EXPECT_TRUE(live.shown.isEmpty());
  EXPECT_EQ(flow.session(), nullptr);
  // An answer dropped for a change of session is no failure, so the user sees no error for it.
  EXPECT_EQ(flow.failure(), Failure::none);
  EXPECT_FALSE(flow.previewAllowed());
  EXPECT_EQ(flow.notice(), Notice::signInFirst);

  // The key arrives after the inputs changed: good, but for an older evaluation.
  EXPECT_EQ(runTask(live.state->login("demo", "demo1234")), std::nullopt);
  // No inputs are set after the login: the flow evaluates the kept folder and serial again by
  // itself.
  live.settle();
  ASSERT_TRUE(flow.previewAllowed());
  live.service.addFault({.method = "POST", .path = kPreviewKeyPath, .delayMs = 600});
  live.preview();
  ASSERT_TRUE(spinUntil([&] { return live.requests(kPreviewKeyPath) == 2; }, 5s));
  // The extra space names the same device, but any new input starts a new evaluation, and the key
  // belongs to the one before.
  flow.setInputs(folder, kSerial + " ", true);
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 10s));
  EXPECT_TRUE(live.shown.isEmpty());
  EXPECT_EQ(flow.failure(), Failure::none);

  // An account switch during a check: the late answer for demo does not count.
  live.settle();
  live.service.addFault({.method = "POST", .path = kPermissionPath, .delayMs = 600});
  flow.reevaluate();
  // The fourth check: one for the first inputs, one after the login, one after the changed serial
  // and this one from reevaluate.
  ASSERT_TRUE(spinUntil([&] { return live.requests(kPermissionPath) == 4; }, 5s));
  runTask(live.state->logout());
  EXPECT_EQ(runTask(live.state->login("viewer", "viewer1234")), std::nullopt);
  live.settle();
  // Longer than the 600 ms delay, so the answer for demo has had its chance to arrive and be
  // wrongly applied to viewer.
  spin(800ms);
  EXPECT_FALSE(flow.previewAllowed());
  EXPECT_FALSE(flow.exportAllowed());
  EXPECT_EQ(flow.notice(), Notice::previewUnavailable);
}

TEST(DecryptionAccess, StopClosesTheOpenSessionWithoutWaitingAndForgetsTheInputs) {
  Live live;
  DecryptionAccess& flow = *live.flow;
  const QString folder = live.encrypted();
  live.checked(folder);
  live.preview();
  ASSERT_TRUE(spinUntil([&] { return !live.shown.isEmpty(); }, 20s));
  auto* session = qobject_cast<EncryptedPreviewSession*>(live.shown[0].session.data());
  ASSERT_NE(session, nullptr);
  const int generation = flow.generation();
  flow.stop();
  // The higher generation marks whatever was started before stop as outdated.
  EXPECT_GT(flow.generation(), generation);
  EXPECT_EQ(flow.session(), nullptr);
  // isNull is tested first, so the raw session pointer is used only while the object exists.
  ASSERT_TRUE(spinUntil([&] { return live.shown[0].session.isNull() || session->isClosed(); }, 5s));
  delete live.shown[0].page.data();
  // Closed is not yet released: the session object goes away only after the page that shows it.
  ASSERT_TRUE(spinUntil([&] { return live.shown[0].session.isNull(); }, 5s));
  ASSERT_TRUE(spinUntil([&] { return !flow.busy(); }, 5s));

  // The next front-end with the same inputs gets a fresh evaluation.
  EXPECT_FALSE(flow.shown());
  // Folder and serial are the same as before on purpose; the flow must look and ask again, not
  // take them for unchanged inputs.
  live.checked(folder);
  EXPECT_TRUE(flow.previewAllowed());
}

TEST(DecryptionAccess, SerialFromTheFolderAndWhatIsSaidWithoutOneOrWithoutASession) {
  {
    Live live;
    DecryptionAccess& flow = *live.flow;
    // With a blank serial field the flow takes the serial from the folder, and the service
    // confirms it.
    live.checked(live.encrypted(), "  ");
    EXPECT_EQ(flow.confirmedSerial(), kSerial);

    // The neutral folder name and the options that leave out overview and metadata remove the
    // places a serial could be read from.
    const QString unnamed =
        live.encrypted({"--seed", "3", "--folder-name", "session", "--overview", "none", "--meta", "no"});
    live.checked(unnamed, "");
    EXPECT_EQ(flow.notice(), Notice::serialMissing);
  }
  {
    Live live(/*signIn=*/false);
    live.checked(live.encrypted(), "");
    // Being signed out is reported first, although the serial field is empty as well.
    EXPECT_EQ(live.flow->notice(), Notice::signInFirst);
    EXPECT_EQ(live.requests(kPermissionPath), 0);
  }
}
