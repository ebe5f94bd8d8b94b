// vantrell jobs: the account's queue as the window shows it, and pause,
// resume, retry and remove of one job.
#include "commands.h"
#include "exit_codes.h"
#include "station_jobs.h"
#include "text_table.h"

#include "util/native_path.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

// The total is summed from the file list, so it is there even for a job that has not started.
// `upload_id` and `error` are always present, as null when unset, so a reader of the JSON can rely
// on the keys.
Json jobJson(const UploadJob& job) {
  qint64 total = 0;
  for (const LocalAsset& file : job.files) total += file.sizeBytes;
  return Json{{"id", ustr(job.id)},
              {"status", ustr(jobStatusName(job.status))},
              {"session_id", ustr(job.sessionId)},
              {"label", ustr(job.labelTitle)},
              {"serial", ustr(job.serial)},
              {"folder", ustr(printablePath(job.folder))},
              {"bytes_done", job.bytesDone},
              {"bytes_total", total},
              {"upload_id", job.uploadId ? Json(*job.uploadId) : Json(nullptr)},
              {"error", job.error ? Json(ustr(*job.error)) : Json(nullptr)}};
}

// The JSON branch comes before the check for an empty queue, so scripts get an empty "jobs" array
// and not the sentence meant for people.
void listJobs(const Console& console, const AppStateFields& fields, bool json) {
  if (json) {
    Json jobs = Json::array();
    for (const auto& job : fields.jobs) jobs.push_back(jobJson(*job));
    console.outLine(jsonText(Json{{"jobs", std::move(jobs)}}));
    return;
  }
  if (fields.jobs.isEmpty()) {
    console.outLine(Station::tr("The queue is empty."));
    return;
  }
  TextTable table;
  table.addRow({Station::tr("ID"), Station::tr("STATUS"), Station::tr("DONE"), Station::tr("SESSION"),
                Station::tr("LABEL"), Station::tr("FOLDER")});
  // Progress is clamped to 0..1 and rounded down, so 0.996 shows as 99% and 100% appears only when
  // the job's progress is complete.
  for (const auto& job : fields.jobs) {
    table.addRow({job->id, jobStatusName(job->status),
                  u"%1%"_s.arg(int(std::floor(std::clamp(job->progress, 0.0, 1.0) * 100.0))), job->sessionId,
                  job->labelTitle, printablePath(job->folder)});
  }
  console.out(table.render());
}

}  // namespace

// Lists the queue or applies one action to one job. The arguments are checked before the station
// is opened, so a typing mistake never touches the queue or its lock. An action then takes one of
// two ways: applied here if this command owns the queue, otherwise sent to the process that does.
QCoro::Task<int> runJobs(const Console& console, QStringList arguments) {
  const ParsedArgs args = parseArgs(arguments, stationOptions({{u"json"_s, false}}));
  if (args.help) {
    console.out(jobsHelp());
    co_return kExitOk;
  }
  // Stays empty when no action is named, which means listing.
  std::optional<QueueRequest::Action> action;
  if (!args.positional.isEmpty()) {
    const QString name = args.positional.first();
    if (name == u"pause"_s)
      action = QueueRequest::Action::pause;
    else if (name == u"resume"_s)
      action = QueueRequest::Action::resume;
    else if (name == u"retry"_s)
      action = QueueRequest::Action::retry;
    else if (name == u"remove"_s)
      action = QueueRequest::Action::remove;
    else
      throw UsageError(Station::tr("unknown action %1 (expected pause, resume, retry or remove)")
                           .arg(printableText(name)));
    // The action name is itself positional, so a complete command has exactly two: "pause" and the
    // id.
    if (args.positional.size() < 2) throw UsageError(Station::tr("missing argument ID"));
    if (args.positional.size() > 2)
      throw UsageError(Station::tr("unexpected argument %1").arg(printableText(args.positional.at(2))));
  }

  // Listing reads the queue; an action takes the lock when it is free, so that
  // nobody else writes the queue meanwhile.
  auto opening = StationContext::open(args, {action.has_value(), u"vantrell jobs"_s, false});
  std::unique_ptr<StationContext> context = co_await std::move(opening);
  requireSignedIn(context->state());
  AppState& state = context->state();
  if (!action) {
    listJobs(console, context->fields(), args.flag(u"json"_s));
    co_return kExitOk;
  }

  const QString id = args.positional.at(1);
  // Looked up in the signed-in account's queue; an unknown id ends the command before any request
  // is built.
  const std::shared_ptr<const UploadJob> job = state.job(id);
  if (!job) throw CliFailure(Station::tr("no job %1 in this account's queue").arg(printableText(id)));
  const JobStatusUi status = job->status;
  // Refuses actions that do not fit the job's present status, so the user gets a reason instead of
  // a request without effect. Retry also accepts a waiting job, while resume takes only a paused
  // one.
  switch (*action) {
    case QueueRequest::Action::pause:
      if (status == JobStatusUi::submitted || status == JobStatusUi::failed || status == JobStatusUi::paused)
        throw CliFailure(Station::tr("job %1 is %2; only a queued, waiting or running job can be paused")
                             .arg(id, jobStatusName(status)));
      break;
    case QueueRequest::Action::resume:
      if (status != JobStatusUi::paused)
        throw CliFailure(
            Station::tr("job %1 is %2; only a paused job can be resumed").arg(id, jobStatusName(status)));
      break;
    case QueueRequest::Action::retry:
      if (status != JobStatusUi::failed && status != JobStatusUi::waiting)
        throw CliFailure(Station::tr("job %1 is %2; only a failed or waiting job can be retried")
                             .arg(id, jobStatusName(status)));
      break;
    case QueueRequest::Action::remove:
      // Refused only when this command owns the queue. If another process runs it, the request is
      // passed on and that process deals with the running upload.
      if (status == JobStatusUi::uploading && context->ownsQueue())
        throw CliFailure(Station::tr("job %1 is uploading; pause it before removing it").arg(id));
      break;
    // No action name above maps to `add`; the case only keeps the switch complete.
    case QueueRequest::Action::add:
      break;
  }

  QueueRequest request;
  request.action = *action;
  request.jobId = id;
  request.username = context->fields().username;
  // As owner, the command changes the state itself and waits for the flush before reporting,
  // because the process ends soon afterwards and the change has to be written by then.
  if (context->ownsQueue()) {
    QueueOwner::apply(state, request);
    auto flush = state.flush();
    co_await std::move(flush);
    // Looked up again because the action may have removed the job or changed its status; `status`
    // above still holds the old value. A null result is reported as removed.
    const auto after = state.job(id);
    const bool requeued = *action == QueueRequest::Action::resume || *action == QueueRequest::Action::retry;
    if (!after)
      console.outLine(Station::tr("Removed job %1.").arg(id));
    else if (requeued && (after->status == JobStatusUi::queued || after->status == JobStatusUi::uploading))
      // Nothing runs the queue once this command ends.
      console.outLine(Station::tr("Job %1 is queued. It uploads when the window, vantrell upload or vantrell "
                                  "watch next runs the queue.")
                          .arg(id));
    else
      console.outLine(Station::tr("Job %1: %2").arg(id, jobStatusName(after->status)));
    co_return kExitOk;
  }
  // A returned text means that the hand-over failed, and it becomes the error message. On success
  // only the sending is confirmed, since the other process applies the request in its own time and
  // the new status is not known here.
  if (const std::optional<QString> failure = state.handOverToQueue({request})) throw CliFailure(*failure);
  // The owner or its name can be absent, in which case the message falls back to a general
  // wording.
  const QString holder = context->owner() ? context->owner()->holder() : QString();
  console.outLine(Station::tr("Sent to %1, which runs the queue.")
                      .arg(holder.isEmpty() ? Station::tr("the running uploader") : holder));
  co_return kExitOk;
}

}  // namespace vantrell::cli
