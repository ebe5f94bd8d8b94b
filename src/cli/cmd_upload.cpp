// vantrell upload: checks session folders as New job does and uploads the
// ready ones with the window's engine and queue.
#include "commands.h"
#include "exit_codes.h"
#include "folder_arg.h"
#include "signal_watch.h"
#include "station_jobs.h"

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

// A paused run ends at its next check; at most this long is waited for it.
constexpr std::chrono::seconds kStopLimit{30};

}  // namespace

QCoro::Task<int> runUpload(const Console& console, QStringList arguments) {
  const ParsedArgs args = parseArgs(arguments, stationOptions({{u"label"_s, true},
                                                               {u"session-id"_s, true},
                                                               {u"serial"_s, true},
                                                               {u"json"_s, false},
                                                               {u"progress"_s, true}}));
  if (args.help) {
    console.out(uploadHelp());
    co_return kExitOk;
  }
  if (args.positional.isEmpty()) throw UsageError(Station::tr("missing argument DIR"));
  const std::optional<QString> labelText = args.value(u"label"_s);
  if (!labelText) throw UsageError(Station::tr("missing --label PATH (e.g. 家务/厨房/切菜) or a label id"));
  const LabelChoice label = LabelChoice::parse(*labelText);
  const std::optional<QString> sessionId = args.value(u"session-id"_s);
  if (sessionId && args.positional.size() > 1)
    throw UsageError(Station::tr("--session-id names one session; give a single DIR with it"));
  const auto style =
      progressStyleNamed(args.value(u"progress"_s).value_or(u"auto"_s), console.stderrIsTerminal());
  if (!style) throw UsageError(Station::tr("--progress: expected auto, bar, lines or none"));
  QStringList folders;
  for (const QString& argument : args.positional) {
    const QString folder = requireReadableFolder(argument);
    if (!folders.contains(folder)) folders.append(folder);
  }

  auto opening = StationContext::open(args, {true, u"vantrell upload"_s});
  std::unique_ptr<StationContext> context = co_await std::move(opening);
  requireSignedIn(context->state());
  AppState& state = context->state();
  const bool json = args.flag(u"json"_s);
  JobReporter reporter(console, *style, json);
  if (!context->ownsQueue() && !json) {
    const QString holder = context->owner()->holder();
    console.errLine(Station::tr("The queue is run by %1; ready folders are handed to it.")
                        .arg(holder.isEmpty() ? Station::tr("another uploader") : holder));
  }

  // Ctrl+C or SIGTERM from here on pauses instead of killing a transfer half-way.
  SignalWatch signals;
  int notReady = 0;
  int failed = 0;
  int followed = 0;
  for (const QString& folder : folders) {
    if (signals.received() != 0) break;
    auto queueing = queueFolder(*context, folder, args.value(u"serial"_s), sessionId, label);
    const FolderOutcome outcome = co_await std::move(queueing);
    reporter.outcome(outcome);
    if (outcome.kind == FolderOutcome::Kind::notReady) ++notReady;
    if (outcome.kind == FolderOutcome::Kind::failed) ++failed;
    if (outcome.kind == FolderOutcome::Kind::queued) {
      reporter.watch(outcome.jobId);
      ++followed;
    }
  }

  bool interrupted = false;
  if (followed > 0) {
    state.kickQueue();
    bool pausing = false;
    auto running = waitUntil([&] {
      if (signals.received() != 0 && !pausing) {
        pausing = true;
        interrupted = true;
        for (const QString& id : reporter.followedJobs())
          if (const auto job = state.job(id); job && !isSettled(job->status)) state.pauseJob(id);
      }
      reporter.follow(state);
      return reporter.allSettled(state);
    });
    co_await std::move(running);
    // A job paused from elsewhere (the window, vantrell jobs pause) is not
    // uploaded either: the run ends as interrupted, and running it again resumes.
    if (reporter.anyPaused(state)) interrupted = true;
    // A paused run stops at its next part; what it sent by then is recorded.
    if (interrupted) {
      auto stopping = waitUntil([&] { return !state.hasActiveTransfers(); }, kStopLimit);
      co_await std::move(stopping);
    }
    failed += reporter.failedJobs();
  }
  reporter.follow(state);
  reporter.finish();
  auto flush = state.flush();
  co_await std::move(flush);
  reporter.event(Json{{"event", "summary"},
                      {"folders", folders.size()},
                      {"not_ready", notReady},
                      {"failed", failed},
                      {"interrupted", interrupted}});
  if (interrupted) co_return kExitInterrupted;
  if (failed > 0) co_return kExitFailure;
  if (notReady > 0) co_return kExitIncomplete;
  co_return kExitOk;
}

}  // namespace vantrell::cli
