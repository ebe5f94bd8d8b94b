/*
 * Puts folders into the upload queue and reports how their jobs fare. queueFolder() looks for an
 * existing job of the folder first and otherwise drives a NewJobFlow through its stages; the
 * FolderOutcome tells where that ended. JobReporter prints outcomes and, on repeated follow()
 * calls, compares the followed jobs with what it last printed, writing JSON events, step lines or
 * a shared bar. If this process does not own the queue, an existing job is resumed by a request
 * handed over instead of directly.
 */
#include "station_jobs.h"

#include "cli_args.h"
#include "text_table.h"

#include "flows/new_job_flow.h"
#include "flows/new_job_rules.h"
#include "util/json.h"
#include "util/native_path.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

constexpr int kBarCells = 20;

// The pointer refers into `labels` and is valid only while that list lives unchanged; nullptr when
// no label has the id.
const SelectableLabel* findLabel(const QList<SelectableLabel>& labels, qint64 id) {
  for (const SelectableLabel& label : labels)
    if (label.id == id) return &label;
  return nullptr;
}

// The chain from level 1 down to the chosen label.
QList<SelectableLabel> chooseLabels(const QList<SelectableLabel>& labels, const LabelChoice& choice) {
  QList<SelectableLabel> chain;
  if (choice.id) {
    const SelectableLabel* label = findLabel(labels, *choice.id);
    // Climbs from the chosen label through its parents and prepends each, so the chain ends up in
    // level order. A parent id that is not in the list ends the climb early; the check below then
    // refuses the chain, because it does not begin at level 1.
    while (label) {
      chain.prepend(*label);
      label = label->parentId ? findLabel(labels, *label->parentId) : nullptr;
    }
    if (chain.isEmpty()) throw UsageError(Station::tr("--label: no label has the id %1").arg(*choice.id));
  } else {
    std::optional<qint64> parent;
    for (qsizetype level = 0; level < choice.path.size(); ++level) {
      const QString& part = choice.path.at(level);
      // `level` counts from 0, label levels from 1. From the second round on, the label found
      // before is passed as the parent, so for 家务/厨房 the part 厨房 is looked up under 家务 and not
      // under a namesake elsewhere.
      const QList<SelectableLabel> candidates = labelsAt(labels, level + 1, parent);
      const auto found =
          std::find_if(candidates.cbegin(), candidates.cend(), [&part](const SelectableLabel& each) {
            // A part may match the name or the title, exactly but for surrounding blanks. Of
            // several matches the first is taken.
            return each.name.trimmed() == part || each.title.trimmed() == part;
          });
      if (found == candidates.cend())
        throw UsageError(Station::tr("--label: no label \"%1\" at level %2").arg(part).arg(level + 1));
      chain.append(*found);
      parent = found->id;
    }
  }
  // The path form has had its length checked by LabelChoice::parse(), but an id can name any
  // label: a level 1 label gives a chain of one and is refused here. queueFolder() relies on this
  // when it reads the first two entries.
  if (chain.size() < 2 || chain.size() > 3 || chain.first().level != 1)
    throw UsageError(
        Station::tr("--label: choose a level 2 or level 3 label, e.g. 家务/厨房 or 家务/厨房/切菜"));
  return chain;
}

// Stamps the request with the account's user name before sending it. handOverToQueue() returns a
// text when it fails, which becomes the CliFailure's message.
void handOver(StationContext& context, QueueRequest request) {
  request.username = context.fields().username;
  if (const std::optional<QString> failure = context.state().handOverToQueue({request}))
    throw CliFailure(*failure);
}

qint64 totalBytes(const UploadJob& job) {
  qint64 total = 0;
  for (const LocalAsset& file : job.files) total += file.sizeBytes;
  return total;
}

}  // namespace

LabelChoice LabelChoice::parse(const QString& text) {
  LabelChoice choice;
  choice.text = text;
  // At most 15 digits, so toLongLong() cannot overflow. A longer run of digits is treated as a
  // path and refused below for having a single level.
  static const QRegularExpression digits(u"^\\d{1,15}$"_s);
  if (digits.match(text.trimmed()).hasMatch()) {
    choice.id = text.trimmed().toLongLong();
    return choice;
  }
  // Empty and blank parts vanish: "/家务//厨房/" gives the two parts 家务 and 厨房.
  for (const QString& part : text.split(u'/', Qt::SkipEmptyParts))
    if (!part.trimmed().isEmpty()) choice.path.append(part.trimmed());
  if (choice.path.size() < 2 || choice.path.size() > 3)
    throw UsageError(
        Station::tr("--label: expected two or three levels such as 家务/厨房/切菜, or a label id"));
  return choice;
}

QString jobName(const UploadJob& job) {
  return job.sessionId.isEmpty() ? job.id : job.sessionId;
}

// Paused counts as settled although the job may still go on later; follow() therefore forgets its
// report once the job is active again.
bool isSettled(JobStatusUi status) {
  return status == JobStatusUi::submitted || status == JobStatusUi::failed || status == JobStatusUi::paused;
}

QCoro::Task<FolderOutcome> queueFolder(StationContext& context, QString folder, std::optional<QString> serial,
                                       std::optional<QString> sessionId, LabelChoice label) {
  FolderOutcome outcome;
  outcome.folder = folder;
  AppState& state = context.state();

  // A folder already in the queue goes on where it stopped: nothing is sent twice.
  for (const auto& job : state.fields().jobs) {
    // Without a session id the first job of the folder decides. With one, jobs of other sessions
    // in the same folder are passed over, and a new job may follow below.
    if (job->folder != folder || (sessionId && job->sessionId != *sessionId)) continue;
    outcome.jobId = job->id;
    if (job->status == JobStatusUi::submitted) {
      outcome.kind = FolderOutcome::Kind::alreadyUploaded;
      co_return outcome;
    }
    if (context.ownsQueue()) {
      // Only a stopped job needs resuming; one in another state is left alone and still reported
      // as queued.
      if (job->status == JobStatusUi::paused || job->status == JobStatusUi::failed) state.resumeJob(job->id);
      outcome.kind = FolderOutcome::Kind::queued;
    } else {
      QueueRequest request;
      request.action = QueueRequest::Action::resume;
      request.jobId = job->id;
      handOver(context, request);
      outcome.kind = FolderOutcome::Kind::handedOver;
    }
    co_return outcome;
  }

  // Each awaited next() moves the flow one stage on: resolve the folder, load the labels, add the
  // job. The result of a stage has to be checked before the following call.
  NewJobFlow flow(state);
  flow.setFolder(folder);
  if (serial) flow.setSerial(*serial);
  if (sessionId) flow.setSessionId(*sessionId);
  {
    auto resolve = flow.next();
    co_await std::move(resolve);
  }
  const std::optional<DevicePreview>& preview = flow.preview();
  if (flow.error() || !preview || !preview->ready) {
    outcome.kind = FolderOutcome::Kind::notReady;
    // The flow's own error comes first, then the preview's message, then a general text.
    outcome.reason = flow.error().value_or(
        preview && preview->message ? preview->message->toString() : Station::tr("the folder is not ready"));
    if (preview) outcome.missing = preview->missing;
    co_return outcome;
  }
  {
    auto load = flow.next();
    co_await std::move(load);
  }
  if (!flow.labelsLoaded()) {
    // Unlike the not-ready cases, this leaves outcome.kind at its initial value; so does a failed
    // hand-over below.
    outcome.reason = flow.error().value_or(Station::tr("the labels could not be loaded"));
    co_return outcome;
  }
  // Throws UsageError for an unusable label, so nothing has been queued by then. The returned
  // chain has two or three entries.
  const QList<SelectableLabel> chain = chooseLabels(flow.labels(), label);
  flow.chooseLevel1(chain.at(0).id);
  flow.chooseLevel2(chain.at(1).id);
  if (chain.size() == 3) flow.chooseLevel3(chain.at(2).id);

  // Queued here, or, while another process runs the queue, sent to it.
  QString added;
  bool handedOver = false;
  std::optional<QString> notSent;
  // Connected before the last next(), so that a signal emitted while it runs is not missed. The
  // slots write to locals by reference; with &flow as context object, even the connection to the
  // longer-lived state ends with the flow.
  QObject::connect(&flow, &NewJobFlow::jobAdded, &flow, [&added](const QString& id) { added = id; });
  QObject::connect(&flow, &NewJobFlow::jobHandedOver, &flow, [&handedOver] { handedOver = true; });
  QObject::connect(&state, &AppState::queueHandOverFailed, &flow,
                   [&notSent](const QString& message) { notSent = message; });
  {
    auto add = flow.next();
    co_await std::move(add);
  }
  if (handedOver) {
    outcome.kind = FolderOutcome::Kind::handedOver;
    co_return outcome;
  }
  if (notSent) {
    outcome.reason = *notSent;
    co_return outcome;
  }
  // Neither signal nor failure arrived, so the flow did not accept the job.
  if (added.isEmpty()) {
    outcome.kind = FolderOutcome::Kind::notReady;
    outcome.reason = flow.error().value_or(Station::tr("the folder is not ready"));
    co_return outcome;
  }
  outcome.jobId = added;
  outcome.kind = FolderOutcome::Kind::queued;
  co_return outcome;
}

// ---- reports ----------------------------------------------------------------------

JobReporter::JobReporter(const Console& console, ProgressStyle style, bool json)
    : _console(console), _style(json ? ProgressStyle::none : style), _json(json) {}

JobReporter::~JobReporter() {
  // Runs on an early exit through an exception too, so that an error message does not land behind
  // a leftover bar.
  finish();
}

void JobReporter::event(const Json& event) const {
  if (_json) _console.outLine(jsonText(event));
}

void JobReporter::_clearBar() {
  if (_barLine.isEmpty()) return;
  // Blanks the bar and returns to the first column. Terminal columns have to be covered, not
  // characters, hence displayWidth().
  _console.err(u'\r' + QString(displayWidth(_barLine), u' ') + u'\r');
  _barLine.clear();
}

void JobReporter::finish() {
  _clearBar();
}

void JobReporter::outcome(const FolderOutcome& outcome) {
  const QString folder = printablePath(outcome.folder);
  if (_json) {
    // Indexed by the enum's value: the order must match FolderOutcome::Kind.
    static const char* const names[] = {"queued", "handed_over", "already_uploaded", "not_ready", "failed"};
    Json missing = Json::array();
    for (const QString& role : outcome.missing) missing.push_back(ustr(role));
    event(Json{{"event", names[int(outcome.kind)]},
               {"folder", ustr(folder)},
               {"job_id", outcome.jobId.isEmpty() ? Json(nullptr) : Json(ustr(outcome.jobId))},
               {"reason", outcome.reason.isEmpty() ? Json(nullptr) : Json(ustr(outcome.reason))},
               {"missing", std::move(missing)}});
    return;
  }
  // Otherwise the text would be appended to the bar when both streams share a terminal. With
  // _barLine empty, the next follow() draws the bar again.
  _clearBar();
  switch (outcome.kind) {
    case FolderOutcome::Kind::queued:
      _console.outLine(Station::tr("Queued %1 (job %2)").arg(folder, outcome.jobId));
      break;
    case FolderOutcome::Kind::handedOver:
      _console.outLine(Station::tr("Handed %1 to the uploader that runs the queue").arg(folder));
      break;
    case FolderOutcome::Kind::alreadyUploaded:
      _console.outLine(Station::tr("Already uploaded: %1 (job %2)").arg(folder, outcome.jobId));
      break;
    case FolderOutcome::Kind::notReady: {
      QString line = Station::tr("Not ready: %1: %2").arg(folder, outcome.reason);
      if (!outcome.missing.isEmpty())
        line += u" ("_s + Station::tr("missing: %1").arg(outcome.missing.join(u", "_s)) + u')';
      _console.outLine(line);
      break;
    }
    case FolderOutcome::Kind::failed:
      _console.outLine(Station::tr("Failed: %1: %2").arg(folder, outcome.reason));
      break;
  }
}

bool JobReporter::allSettled(const AppState& state) const {
  for (const QString& id : _followed) {
    const auto job = state.job(id);
    // A job that is gone from the state counts as settled, so a removed job cannot hold up a
    // waiting caller. With no followed jobs the answer is true.
    if (job && !isSettled(job->status)) return false;
  }
  return true;
}

bool JobReporter::anyPaused(const AppState& state) const {
  for (const QString& id : _followed) {
    const auto job = state.job(id);
    if (job && job->status == JobStatusUi::paused) return true;
  }
  return false;
}

// Made to be called repeatedly: _reported holds the jobs whose end was announced, and _lastStep
// the last percent (JSON) or ten-percent step (lines), so that a call prints only what changed.
void JobReporter::follow(const AppState& state) {
  QStringList bars;
  for (const QString& id : _followed) {
    const auto job = state.job(id);
    if (!job) {
      // Announced once, and not at all for a job whose end was already reported. It counts as
      // finished but not as failed.
      if (!_reported.contains(id)) {
        _reported.insert(id);
        ++_finished;
        event(Json{{"event", "removed"}, {"job_id", ustr(id)}});
      }
      continue;
    }
    // Rounded down, so 100 appears only at full progress: 0.999 gives 99.
    const int percent = std::clamp(int(std::floor(job->progress * 100.0)), 0, 100);
    if (isSettled(job->status)) {
      if (_reported.contains(id)) continue;
      _reported.insert(id);
      ++_finished;
      if (job->status == JobStatusUi::failed) ++_failed;
      if (_json) {
        event(Json{{"event", "done"},
                   {"job_id", ustr(id)},
                   {"session_id", ustr(job->sessionId)},
                   {"status", ustr(jobStatusName(job->status))},
                   {"error", job->error ? Json(ustr(*job->error)) : Json(nullptr)}});
        continue;
      }
      _clearBar();
      if (job->status == JobStatusUi::submitted)
        _console.outLine(Station::tr("Uploaded %1 (job %2)").arg(jobName(*job), id));
      else if (job->status == JobStatusUi::failed)
        _console.outLine(
            Station::tr("Failed %1 (job %2): %3").arg(jobName(*job), id, job->error.value_or(QString())));
      else if (_rerunResumes)
        _console.outLine(
            Station::tr("Paused %1 (job %2); run the same command again to resume").arg(jobName(*job), id));
      else
        _console.outLine(
            Station::tr("Paused %1 (job %2); resume it in the window or with vantrell jobs resume %2")
                .arg(jobName(*job), id));
      continue;
    }
    // An active job may have been reported as paused before; without this its next end would go
    // unreported.
    _reported.remove(id);
    const int last = _lastStep.value(id, -1);
    if (_json) {
      // Compares whole percents, so a change in bytes alone writes no event.
      if (percent != last) {
        _lastStep.insert(id, percent);
        event(Json{{"event", "progress"},
                   {"job_id", ustr(id)},
                   {"status", ustr(jobStatusName(job->status))},
                   {"bytes_done", job->bytesDone},
                   {"bytes_total", totalBytes(*job)},
                   {"percent", percent}});
      }
    } else if (_style == ProgressStyle::lines) {
      // 37 % is step 3 and prints as 30 %. A job not printed yet has -1, so it gets a line even at
      // 0 %.
      if (percent / 10 > last) {
        _lastStep.insert(id, percent / 10);
        _console.errLine(
            u"%1 %2% (%3)"_s.arg(jobName(*job)).arg(percent / 10 * 10).arg(jobStatusName(job->status)));
      }
    } else if (_style == ProgressStyle::bar) {
      // Integer division rounds down: 37 * 20 / 100 fills 7 of the 20 cells.
      const int filled = percent * kBarCells / 100;
      bars.append(
          u"%1 [%2%3] %4%"_s.arg(jobName(*job), QString(filled, u'#'), QString(kBarCells - filled, u'.'))
              .arg(percent, 3));
    }
  }
  if (_style == ProgressStyle::bar && !bars.isEmpty()) {
    const QString line = bars.join(u"  "_s);
    // Redrawn only when it changed; blanks what a longer line left behind.
    if (line == _barLine) return;
    const int width = displayWidth(line);
    const int before = displayWidth(_barLine);
    // Going from 60 columns to 40 appends 20 blanks; a longer line needs none, and max() keeps the
    // count from going negative.
    _console.err(u'\r' + line + QString(std::max(before - width, 0), u' '));
    _barLine = line;
  }
}

}  // namespace vantrell::cli
