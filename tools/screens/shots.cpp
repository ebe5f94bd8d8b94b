/*
 * Builds the table of shots: for each one a name, the state to set before the window exists, the
 * step that drives the window, and the time it runs before it is grabbed. Steps are closures that
 * take the context and the window and return an empty string or the reason they could not go on;
 * small ones are combined into longer ones, and the first reason ends the chain. The state
 * functions write sample data into the application state, on top of what resetState leaves. The
 * steps and waits share settle, which keeps the event loop turning, so widgets may appear or
 * vanish between two steps.
 */
#include "shots.h"

#include "app/home_shell.h"
#include "app/main_view.h"
#include "flows/batch_job_flow.h"
#include "pages/batch_review_panel.h"
#include "pages/encrypted_preview_page.h"
#include "pages/login_page.h"
#include "pages/queue_page.h"
#include "preview/plain_preview.h"
#include "support/app_state_access.h"
#include "util/ui_text.h"
#include "views/queue_list_view.h"
#include "views/queue_toolbar.h"
#include "views/several_folders_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace vantrell::screens {

namespace {

// Used both as the wait between steps and as a shot's final settle time. It is a fixed time, not a
// signal that the answers have arrived.
constexpr auto kServiceAnswers = std::chrono::milliseconds(1000);

// Declared early because withSampleJobs calls it ahead of its definition.
JobList sampleJobs();

using Step = std::function<QString(ScreensContext&, QWidget*)>;

// Returns an empty string once the button has been clicked, otherwise the reason. The first window
// that holds a button of this name wins, so names should be unique among the windows that are open
// together.
QString click(QWidget* root, const QString& name) {
  QAbstractButton* button = nullptr;
  // Dialogs are windows of their own: look there too.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Hidden top-level windows are passed over, so a closed dialog that still exists is not
    // searched as a window of its own; the root is searched even when hidden.
    if (window != root && !window->isVisible()) continue;
    if ((button = window->findChild<QAbstractButton*>(name))) break;
  }
  if (!button) return u"no button named "_s + name;
  // click() on a disabled button does nothing, so without this test the shot would go on and show
  // the wrong state.
  if (!button->isEnabled()) return name + u" is disabled"_s;
  button->click();
  return {};
}

// Clicks these buttons in turn.
Step clicks(QStringList names) {
  // The names are captured by value because the step runs long after clicks() has returned.
  return [names](ScreensContext&, QWidget* root) {
    for (const QString& name : names) {
      const QString problem = click(root, name);
      if (!problem.isEmpty()) return problem;
      // Gives a page or dialog opened by this button time to appear before the next name is looked
      // up.
      settle(std::chrono::milliseconds(80));
    }
    return QString();
  };
}

// Runs the steps in turn, letting the window run `wait` after each.
Step steps(QList<Step> list, std::chrono::milliseconds wait = std::chrono::milliseconds(150)) {
  return [list, wait](ScreensContext& context, QWidget* root) {
    for (const Step& step : list) {
      const QString problem = step(context, root);
      if (!problem.isEmpty()) return problem;
      // The wait follows the last step too, so it adds to the shot's own settle time: two steps at
      // 1000 ms and a settle of 1000 ms take at least three seconds.
      settle(wait);
    }
    return QString();
  };
}

// Types into a field found under the root only; unlike click(), it does not look in other
// top-level windows.
Step typeInto(QString name, QString text) {
  return [name, text](ScreensContext&, QWidget* root) {
    auto* field = root->findChild<QLineEdit*>(name);
    if (!field) return u"no field named "_s + name;
    field->setFocus();
    field->clear();
    // Sends real key events rather than calling setText(), so the field reacts as it does to a
    // user, textEdited signals included. The field is cleared first because typing adds to what is
    // there.
    QTest::keyClicks(field, text);
    return QString();
  };
}

// Switches the sign-in page directly, without going through a button, so it works from whichever
// mode the page is in.
Step loginMode(gui::LoginPage::LoginMode mode) {
  return [mode](ScreensContext&, QWidget* root) {
    auto* page = root->findChild<gui::LoginPage*>();
    if (!page) return u"no sign-in page"_s;
    page->_setMode(mode);
    return QString();
  };
}

Step openDetail(QString jobId) {
  return [jobId](ScreensContext&, QWidget* root) {
    auto* queue = root->findChild<gui::QueuePage*>();
    if (!queue) return u"no queue page"_s;
    queue->openDetail(jobId);
    // Asks the page afterwards whether a detail page exists. An id that is not in the job list can
    // then be reported instead of giving a picture of the plain queue.
    return queue->detailPage() ? QString() : u"no detail page for "_s + jobId;
  };
}

// Takes a pointer to member because allShots() builds its table without a context; the folder's
// path is read only when the step runs.
Step dropFolder(QString ScreensContext::*folder) {
  return [folder](ScreensContext& context, QWidget* root) {
    auto* shell = root->findChild<gui::HomeShell*>();
    if (!shell) return u"no home shell"_s;
    shell->_dropOnHome({context.*folder});
    return QString();
  };
}

// Runs `step`, waits for the answers, then scrolls the data preview card of the
// new job panel into view.
Step showPreviewCard(Step step) {
  return [step](ScreensContext& context, QWidget* root) {
    const QString problem = step(context, root);
    if (!problem.isEmpty()) return problem;
    // The card's visibility is tested right after this wait, so the answers that make it appear
    // must come within it.
    settle(kServiceAnswers);
    auto* card = root->findChild<QWidget*>(u"clientDecryptionPanel"_s);
    if (!card || !card->isVisible()) return u"no data preview card"_s;
    // Walks up to the nearest enclosing scroll area and stops there. The 16 is the vertical margin
    // in pixels kept around the card. With no scroll area above it the card stays where it is, and
    // the step still succeeds.
    for (QWidget* up = card->parentWidget(); up; up = up->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
        scroll->ensureWidgetVisible(card, 0, 16);
        break;
      }
    }
    return QString();
  };
}

// Drops several session folders (or a card folder) on the jobs page, waits for
// the review table's checks and gives every row the first label.
Step dropMany(std::function<QStringList(ScreensContext&)> paths) {
  return [paths](ScreensContext& context, QWidget* root) {
    auto* shell = root->findChild<gui::HomeShell*>();
    if (!shell) return u"no home shell"_s;
    shell->_dropOnHome(paths(context));
    auto* panel = root->findChild<gui::BatchReviewPanel*>();
    if (!panel) return u"no review table"_s;
    // Waits until the checks are over and the labels have arrived, but at most 30 seconds. Running
    // out of time is not reported: the step goes on with whatever the table holds by then.
    QDeadlineTimer deadline(std::chrono::seconds(30));
    while ((panel->flow().busy() || panel->flow().labels().isEmpty()) && !deadline.hasExpired())
      settle(std::chrono::milliseconds(50));
    // Only a label from the fileable ones is used. When there is none, the rows keep the label
    // state they had.
    const auto labels = panel->flow().fileableLabels();
    if (!labels.isEmpty()) panel->flow().setCommonLabel(labels.front().id);
    return QString();
  };
}

// The chooser of several session folders, open where the sessions sit, with two ticked.
Step chooseSeveralFolders() {
  return [](ScreensContext& context, QWidget* root) {
    // The parent folder of the stereo session, so the chooser lists that session together with its
    // neighbours.
    const QString place = QFileInfo(context.stereoFolder).absolutePath();
    auto* dialog = new gui::SeveralFoldersDialog(
        root, QCoreApplication::translate("vantrell::gui::NewJobPanel", "Choose several sessions"), place);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, whereas exec() would block here until the dialog closed and the
    // boxes below would not be ticked. WA_DeleteOnClose frees the dialog when it is closed.
    dialog->open();
    auto* list = dialog->findChild<QListWidget*>(u"severalFoldersList"_s);
    // item() gives null for a row that does not exist, so both rows must be there before they are
    // ticked.
    if (!list || list->count() < 2) return u"no session folders listed"_s;
    for (const int row : {0, 1}) list->item(row)->setCheckState(Qt::Checked);
    return QString();
  };
}

// A card folder of forty copies (hard links) of the stereo session.
QStringList fortySessions(ScreensContext& context) {
  const QString card = QDir::tempPath() + u"/vantrell-screens-card40"_s;
  // The path is the same on every run, so what an earlier run left is removed first; QFile::copy
  // does not overwrite an existing file.
  QDir(card).removeRecursively();
  const QStringList files = QDir(context.stereoFolder).entryList(QDir::Files);
  for (int n = 0; n < 40; ++n) {
    // The number is padded to six digits, which keeps the names distinct and in order: n = 0 gives
    // 090000, n = 1 gives 090100 and n = 39 gives 093900.
    const QString target = card + u"/ego_VS24A0137_20260310_%1"_s.arg(90000 + n * 100, 6, 10, QChar(u'0'));
    QDir().mkpath(target);
    // A file that cannot be linked is copied instead, which takes real disk space for each of the
    // forty folders.
    for (const QString& file : files)
      if (!QFile::link(context.stereoFolder + u'/' + file, target + u'/' + file))
        QFile::copy(context.stereoFolder + u'/' + file, target + u'/' + file);
  }
  return {card};
}

// Selects two cards of the queue and shows only the failed ones.
Step queueSelection(bool failedOnly) {
  return [failedOnly](ScreensContext&, QWidget* root) {
    auto* queue = root->findChild<gui::QueuePage*>();
    if (!queue) return u"no queue page"_s;
    // The flag picks one of two pictures: with it the filter is set and nothing is selected,
    // without it two rows are selected and the filter is left alone.
    if (failedOnly) {
      queue->toolbar()->setFilter(JobFilter::failed);
      return QString();
    }
    auto* list = queue->listView();
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    // The Select flag adds to the selection, so row 0 stays selected. Leaving out row 1 shows a
    // selection with a gap.
    list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::Select);
    return QString();
  };
}

// Goes through the state's own setter, unlike the jobs and the sign-in flag, which are written
// through access(). resetState puts the default limit back for the next shot.
void withUploadLimit(ScreensContext& context) {
  UploadLimit limit;
  limit.enabled = true;
  limit.megabytesPerSecond = 20;
  limit.onlyDuringWindow = true;
  limit.windowStart = QTime(9, 0);
  limit.windowEnd = QTime(18, 0);
  context.state.setUploadLimit(limit);
}

// Scrolls the settings page down to its upload limit card.
Step showUploadLimit() {
  return [](ScreensContext& context, QWidget* root) {
    // The step made by clicks() is run on the spot; its 80 ms wait lets the settings page come up
    // before the card is looked for.
    const QString problem = clicks({u"navSettings"_s})(context, root);
    if (!problem.isEmpty()) return problem;
    auto* card = root->findChild<QWidget*>(u"settingsUploadLimitCard"_s);
    if (!card) return u"no upload limit card"_s;
    for (QWidget* up = card->parentWidget(); up; up = up->parentWidget()) {
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) {
        scroll->ensureWidgetVisible(card, 0, 16);
        break;
      }
    }
    return QString();
  };
}

// Makes new job objects on each call, so whatever one shot does to its jobs does not carry over to
// the next.
void withSampleJobs(ScreensContext& context) {
  access(context.state).jobs = sampleJobs();
}

// `vantrell watch` runs the queue: the window shows it and hands its actions over.
void queueHeldElsewhere(ScreensContext& context) {
  context.state.setQueueHolder(u"vantrell watch (pid 48213)"_s);
}

// Describes the files of a made-up stereo session; only names and sizes are produced and nothing
// on disk is read. The sent bytes are handed out in list order, as if the files were uploaded one
// after another, so at most one file is partly sent.
QList<LocalAsset> stereoFiles(const QString& folder, double doneShare) {
  struct File {
    const char* name;
    const char* role;
    const char* mime;
    qint64 size;
  };
  static const File files[] = {
      {"camera_left_part1.mp4", "video_left", "video/mp4", 412'000'000},
      {"camera_left_part2.mp4", "video_left", "video/mp4", 398'000'000},
      {"camera_right_part1.mp4", "video_right", "video/mp4", 411'000'000},
      {"camera_right_part2.mp4", "video_right", "video/mp4", 399'000'000},
      {"camera_left_part1_pts.csv", "video_left_pts", "text/csv", 96'000},
      {"camera_right_part1_pts.csv", "video_right_pts", "text/csv", 96'000},
      {"imu.csv", "imu", "text/csv", 18'400'000},
      {"audio.wav", "audio", "audio/wav", 57'600'000},
      {"calibration_camera.yaml", "calibration_camera", "application/x-yaml", 2'100},
      {"calibration_imu.yaml", "calibration_imu", "application/x-yaml", 1'300},
      {"meta.json", "meta", "application/json", 1'900},
  };
  qint64 total = 0;
  for (const File& file : files) total += file.size;
  // The sizes add up to about 1696.2 MB. A share of 0.42 gives about 712.4 MB: the first file
  // takes its 412 MB and is complete, the second gets the remaining 300.4 of 398 MB, and the
  // others get nothing.
  qint64 budget = qint64(double(total) * doneShare);
  QList<LocalAsset> assets;
  qint64 remoteId = 1001;
  for (const File& file : files) {
    LocalAsset asset;
    asset.filename = QString::fromLatin1(file.name);
    asset.path = folder + u'/' + asset.filename;
    asset.role = QString::fromLatin1(file.role);
    asset.mime = QString::fromLatin1(file.mime);
    asset.sizeBytes = file.size;
    asset.bytesSent = std::min(budget, file.size);
    asset.complete = asset.bytesSent == file.size;
    // A file has a remote id only once some of it was sent. The counter moves on regardless, so a
    // file keeps the same id whatever the share: the second one has 1002 or none.
    if (asset.bytesSent > 0) asset.remoteId = remoteId;
    ++remoteId;
    budget -= asset.bytesSent;
    assets.append(asset);
  }
  return assets;
}

// Fills in what the sample jobs have in common; sampleJobs() then changes single fields to suit
// each state. The progress should lie between 0 and 1, because it is also the share of bytes that
// stereoFiles() marks as sent.
std::shared_ptr<UploadJob> sampleJob(const QString& id, const QString& session, JobStatusUi status,
                                     double progress, const QString& phase = u"uploading"_s) {
  auto job = std::make_shared<UploadJob>();
  job->id = id;
  job->sessionId = session;
  job->folder = u"/home/collector/VantrellDemo/"_s + session;
  job->labelId = 100;
  job->labelTitle = u"家务 / 厨房 / 切菜"_s;
  job->collectorName = u"演示采集员"_s;
  job->operatorName = u"演示采集员"_s;
  job->serial = u"VS24A0137"_s;
  job->status = status;
  job->phase = phase;
  job->files = stereoFiles(job->folder, progress);
  job->progress = progress;
  // Summed from the files so that the byte count agrees with the file list.
  for (const LocalAsset& file : job->files) job->bytesDone += file.bytesSent;
  // A job that has sent nothing has no upload id. Otherwise the last digit of the job id makes it,
  // so job-6 gets 506; ids that end in the same digit would collide.
  if (progress > 0) job->uploadId = 500 + id.right(1).toLongLong();
  return job;
}

// Jobs in every state a collector meets, newest first.
JobList sampleJobs() {
  JobList jobs;
  auto uploading = sampleJob(u"job-1"_s, u"ego_VS24A0137_20260310_093012"_s, JobStatusUi::uploading, 0.42);
  uploading->currentSpeed = 11.6 * 1024 * 1024;
  uploading->averageSpeed = 10.9 * 1024 * 1024;
  jobs.append(uploading);

  auto checking =
      sampleJob(u"job-2"_s, u"ego_VQ24B0042_20260310_091544"_s, JobStatusUi::uploading, 0, u"checking"_s);
  checking->serial = u"VQ24B0042"_s;
  checking->labelTitle = u"家务 / 清洁"_s;
  checking->checkTotalBytes = checking->bytesTotal();
  // A third of the listed sizes is about 565 MB, past the 412 MB of the first file and inside the
  // second, which is why checkingFile names camera_left_part2.mp4.
  checking->checkedBytes = checking->checkTotalBytes / 3;
  checking->checkingFile = u"camera_left_part2.mp4"_s;
  jobs.append(checking);

  auto verifying =
      sampleJob(u"job-3"_s, u"ego_VS24A0137_20260309_171203"_s, JobStatusUi::uploading, 1.0, u"verifying"_s);
  verifying->labelTitle = u"户外 / 步行 / 过马路"_s;
  jobs.append(verifying);

  jobs.append(sampleJob(u"job-4"_s, u"ego_VS24A0137_20260309_162950"_s, JobStatusUi::queued, 0));

  auto paused = sampleJob(u"job-5"_s, u"ego_VS24A0137_20260309_151833"_s, JobStatusUi::paused, 0.63);
  jobs.append(paused);

  // The list follows the session times, not the job numbers: 14:55 falls between job-5 at 15:18
  // and job-6 at 14:02.
  auto waiting = sampleJob(u"job-8"_s, u"ego_VQ24B0042_20260309_145510"_s, JobStatusUi::waiting, 0.55);
  waiting->serial = u"VQ24B0042"_s;
  waiting->error = u"Connection refused"_s;
  // Counted from the present, so the retry time is still ahead when the job is made, whatever day
  // the shots are taken.
  waiting->retryAt = QDateTime::currentDateTimeUtc().addSecs(40);
  jobs.append(waiting);

  auto failed = sampleJob(u"job-6"_s, u"ego_VS24A0137_20260309_140227"_s, JobStatusUi::failed, 0.87);
  // The message names the file that 0.87 leaves unfinished: the first three videos take 1221 of
  // about 1475.7 MB, and camera_right_part2.mp4 gets 254.7 of its 399 MB.
  failed->error = u"分片不完整：camera_right_part2.mp4"_s;
  jobs.append(failed);

  auto done =
      sampleJob(u"job-7"_s, u"ego_VS24A0137_20260309_101455"_s, JobStatusUi::submitted, 1.0, u"done"_s);
  done->labelTitle = u"家务 / 厨房 / 洗碗"_s;
  jobs.append(done);
  return jobs;
}

// Clears only the flag. It has to run after resetState, which signs in again.
void signOut(ScreensContext& context) {
  access(context.state).signedIn = false;
}

// Sets the status the window starts with and, for three of the statuses, the stub that answers the
// version check. The two must agree, or a check that finishes during the shot could replace the
// status being shown.
void version(ScreensContext& context, VersionStatus status) {
  auto fields = access(context.state);
  fields.versionStatus = status;
  switch (status) {
    case VersionStatus::checking:
      // Keeps the check unfinished, so the checking state lasts until the picture is taken. The
      // next resetState clears the hold.
      context.version.hold = true;
      break;
    case VersionStatus::upgradeRequired:
      context.version.minimumVersion = u"2.0.0"_s;
      fields.minimumVersion = u"2.0.0"_s;
      break;
    case VersionStatus::unavailable:
      context.version.fails = true;
      break;
    default:
      break;
  }
}

// The player page over the window, playing `folder`, once it has shown the
// first frames and played `playFor`; `then` drives it further.
Step playFolder(QString ScreensContext::*folder, std::chrono::milliseconds playFor,
                std::function<void(gui::EncryptedPreviewPage&)> then = {}) {
  // The return type is written out because the body returns both strings and {}, from which none
  // can be deduced.
  return [folder, playFor, then](ScreensContext& context, QWidget* root) -> QString {
    const QString path = context.*folder;
    // Lets go of the previous shot's preview before the next is opened, so if open() throws the
    // context holds none rather than an old one.
    context.preview.reset();
    try {
      context.preview = PlainPreviewSession::open(path);
    } catch (const std::exception& error) {
      return QString::fromUtf8(error.what());
    }
    // A QPointer, because settle() runs the event loop and the page may be deleted meanwhile; the
    // pointer then turns null, which ends the wait below and is reported.
    QPointer<gui::EncryptedPreviewPage> page = gui::showPreviewPage(
        root, context.scope, context.preview.get(), QFileInfo(path).fileName(), QDir(path).absolutePath());
    // Covers opening only, and running out is not an error: after 20 seconds the step carries on
    // with the page as it is. The playing time is counted afterwards.
    QDeadlineTimer deadline(std::chrono::seconds(20));
    while (page && page->opening() && !deadline.hasExpired()) settle(std::chrono::milliseconds(20));
    if (!page) return u"the player page went away"_s;
    settle(playFor);
    if (then) then(*page);
    return {};
  };
}

}  // namespace

void settle(std::chrono::milliseconds time) {
  // WaitForMoreEvents sleeps until an event comes, so in an idle window the loop could sleep far
  // past its deadline. The 5 ms timer wakes it regularly, which keeps the overrun small unless a
  // handler itself takes long.
  QTimer tick;
  tick.start(5);
  QDeadlineTimer deadline(time);
  while (!deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Must run before a shot's prepare, which only changes what differs from this state. Anything new
// that a prepare function alters has to be put back here, or it leaks into the shots that follow.
void resetState(ScreensContext& context) {
  context.version = VersionStub{};
  auto fields = access(context.state);
  fields.signedIn = true;
  fields.versionStatus = VersionStatus::allowed;
  fields.minimumVersion = u"1.0.0"_s;
  fields.notice.reset();
  fields.jobs.clear();
  // Set only when an earlier shot left another limit behind, which spares the setter a call that
  // changes nothing.
  if (context.state.fields().uploadLimit != UploadLimit()) context.state.setUploadLimit(UploadLimit());
  context.state.setQueueHolder(std::nullopt);
}

// Only builds the table; the lambdas run later, once per visit, and must not rely on locals of
// this function. An empty {} stands for no prepare or no drive, and calling an empty std::function
// throws, so whoever runs a shot has to test it first. Shots without a last value settle for 300
// ms.
QList<Shot> allShots() {
  using Root = Shot::Root;
  using Mode = gui::LoginPage::LoginMode;
  const auto signedOut = [](ScreensContext& context) { signOut(context); };
  QList<Shot> shots;
  shots.append({u"startup"_s, Root::startup, {}, {}});
  shots.append({u"startup-failed"_s, Root::startupFailed, {}, {}});

  shots.append({u"signin-password"_s, Root::mainView, signedOut, {}});
  // Submits the form without typing anything, so the error comes from untouched fields.
  shots.append({u"signin-password-error"_s, Root::mainView, signedOut, clicks({u"loginSubmitButton"_s})});
  shots.append({u"signin-notice"_s,
                Root::mainView,
                [](ScreensContext& context) {
                  signOut(context);
                  // Written straight into the state, since no session really expires here.
                  // resetState clears the notice again.
                  access(context.state).notice =
                      uiText("vantrell::AppStateSession", "Your session has expired. Sign in again.");
                },
                {}});
  shots.append({u"signin-sms"_s, Root::mainView, signedOut, loginMode(Mode::phone)});
  // The order matters: the phone mode is chosen first, and the number is in the field before the
  // code is asked for.
  shots.append({u"signin-sms-code"_s, Root::mainView, signedOut,
                steps({loginMode(Mode::phone), typeInto(u"loginPhoneField"_s, u"13800138000"_s),
                       clicks({u"loginSendCodeButton"_s})}),
                kServiceAnswers});
  shots.append(
      {u"signin-register"_s, Root::mainView, signedOut, loginMode(Mode::registerAccount), kServiceAnswers});
  shots.append({u"signin-reset"_s, Root::mainView, signedOut, loginMode(Mode::reset)});

  shots.append({u"jobs-empty"_s, Root::mainView, {}, {}});
  shots.append({u"jobs"_s, Root::mainView, withSampleJobs, {}});
  shots.append({u"jobs-queue-held"_s,
                Root::mainView,
                [](ScreensContext& context) {
                  withSampleJobs(context);
                  queueHeldElsewhere(context);
                },
                {}});
  // The holder is set without jobs, so this shows the empty queue while another process runs it.
  shots.append({u"jobs-empty-queue-held"_s, Root::mainView, queueHeldElsewhere, {}});
  shots.append({u"job-detail-uploading"_s, Root::mainView, withSampleJobs, openDetail(u"job-1"_s)});
  shots.append({u"job-detail-checking"_s, Root::mainView, withSampleJobs, openDetail(u"job-2"_s)});
  shots.append({u"job-detail-waiting"_s, Root::mainView, withSampleJobs, openDetail(u"job-8"_s)});
  shots.append({u"job-detail-failed"_s, Root::mainView, withSampleJobs, openDetail(u"job-6"_s)});
  shots.append({u"job-detail-submitted"_s, Root::mainView, withSampleJobs, openDetail(u"job-7"_s)});
  // The remove button is looked up only after the detail page of the failed job has been opened
  // and has had 150 ms to settle.
  shots.append({u"job-remove"_s, Root::mainView, withSampleJobs,
                steps({openDetail(u"job-6"_s), clicks({u"detailRemoveButton"_s})})});

  shots.append({u"newjob"_s, Root::mainView, {}, clicks({u"navNewJob"_s})});
  shots.append(
      {u"newjob-device"_s, Root::mainView, {}, dropFolder(&ScreensContext::stereoFolder), kServiceAnswers});
  // Waits a full second after the drop, because a primary button that is still disabled would end
  // the shot with a reason.
  shots.append({u"newjob-label"_s,
                Root::mainView,
                {},
                steps({dropFolder(&ScreensContext::stereoFolder), clicks({u"newJobPrimaryButton"_s})},
                      kServiceAnswers),
                kServiceAnswers});
  shots.append({u"newjob-incomplete"_s,
                Root::mainView,
                {},
                dropFolder(&ScreensContext::incompleteFolder),
                kServiceAnswers});
  shots.append({u"newjob-unknown-device"_s,
                Root::mainView,
                {},
                dropFolder(&ScreensContext::unknownDeviceFolder),
                kServiceAnswers});
  // showPreviewCard already waits a second before it scrolls; the settle time here comes on top,
  // for what the card loads afterwards.
  shots.append({u"newjob-preview-plain"_s,
                Root::mainView,
                {},
                showPreviewCard(dropFolder(&ScreensContext::quadFolder)),
                kServiceAnswers});
  shots.append({u"newjob-preview-encrypted"_s,
                Root::mainView,
                {},
                showPreviewCard(dropFolder(&ScreensContext::encryptedFolder)),
                kServiceAnswers});
  shots.append({u"devices"_s, Root::mainView, {}, clicks({u"navDevices"_s}), kServiceAnswers});
  shots.append({u"devices-register"_s,
                Root::mainView,
                {},
                steps({clicks({u"navDevices"_s}), clicks({u"devicesRegisterButton"_s})}, kServiceAnswers),
                kServiceAnswers});
  // The paths come from a lambda, so they are read from the context when the shot runs.
  shots.append({u"newjob-batch-ready"_s,
                Root::mainView,
                {},
                dropMany([](ScreensContext& c) {
                  return QStringList{c.stereoFolder, c.quadFolder};
                }),
                kServiceAnswers});
  // Puts sessions with problems between two complete ones, so the table shows both kinds of row at
  // once.
  shots.append({u"newjob-batch-mixed"_s,
                Root::mainView,
                {},
                dropMany([](ScreensContext& c) {
                  return QStringList{c.stereoFolder, c.incompleteFolder, c.unknownDeviceFolder, c.quadFolder};
                }),
                kServiceAnswers});
  shots.append({u"newjob-several-folders"_s,
                Root::mainView,
                {},
                steps({clicks({u"navNewJob"_s}), chooseSeveralFolders()})});
  // The forty folders are created when the step runs, so building the table costs no disk work.
  // Only their parent folder is dropped.
  shots.append({u"newjob-batch-forty"_s, Root::mainView, {}, dropMany(fortySessions), kServiceAnswers});
  shots.append({u"jobs-selection"_s, Root::mainView, withSampleJobs, queueSelection(false)});
  shots.append({u"jobs-filter-failed"_s, Root::mainView, withSampleJobs, queueSelection(true)});
  shots.append({u"settings"_s, Root::mainView, {}, clicks({u"navSettings"_s})});
  // The limit is in the state before the window is built, so the card shows it from the start.
  shots.append({u"settings-upload-limit"_s, Root::mainView, withUploadLimit, showUploadLimit()});
  shots.append({u"settings-profile"_s,
                Root::mainView,
                {},
                clicks({u"navSettings"_s, u"settingsEditProfileButton"_s})});

  // The time given is playing time after opening has ended; the shot's settle time is added to it.
  shots.append({u"player"_s,
                Root::mainView,
                {},
                playFolder(&ScreensContext::quadFolder, std::chrono::milliseconds(1500))});
  shots.append({u"player-paused"_s,
                Root::mainView,
                {},
                playFolder(&ScreensContext::quadFolder, std::chrono::milliseconds(1200),
                           [](gui::EncryptedPreviewPage& page) {
                             // Paused in the second segment, at half speed, played on without stop.
                             page._openPart(1, false);
                             QDeadlineTimer deadline(std::chrono::seconds(10));
                             // Lets the page start on the new part before opening() is first read;
                             // read too early, it could still be false and end the wait at once.
                             settle(std::chrono::milliseconds(50));
                             while (page.opening() && !deadline.hasExpired())
                               settle(std::chrono::milliseconds(20));
                             page.setContinuous(false);
                             // The result is kept in a local so that it lives to the end of the
                             // lambda; the cast only quiets the unused variable warning.
                             auto rate = page._changeRate(0.5);
                             static_cast<void>(rate);
                           })});
  shots.append({u"player-stereo"_s,
                Root::mainView,
                {},
                playFolder(&ScreensContext::stereoVideoFolder, std::chrono::milliseconds(1500))});
  shots.append({u"player-enlarged"_s,
                Root::mainView,
                {},
                playFolder(&ScreensContext::quadFolder, std::chrono::milliseconds(800),
                           [](gui::EncryptedPreviewPage& page) { page._toggleChannel(2); })});
  // The session must open well enough for the page to be shown: if open() threw, the step would
  // return the reason and there would be no error page to grab.
  shots.append({u"player-error"_s,
                Root::mainView,
                {},
                playFolder(&ScreensContext::brokenQuadFolder, std::chrono::milliseconds(300))});

  // These shots stay signed in, as resetState leaves them, so only the version status differs from
  // the ordinary window.
  shots.append({u"version-checking"_s,
                Root::mainView,
                [](ScreensContext& context) { version(context, VersionStatus::checking); },
                {}});
  shots.append({u"version-upgrade"_s,
                Root::mainView,
                [](ScreensContext& context) { version(context, VersionStatus::upgradeRequired); },
                {}});
  shots.append({u"version-unavailable"_s,
                Root::mainView,
                [](ScreensContext& context) { version(context, VersionStatus::unavailable); },
                {}});
  return shots;
}

}  // namespace vantrell::screens
