// vantrell watch: queues every session folder that appears in a folder, once
// it is complete and its files have stopped changing.
#include "commands.h"
#include "exit_codes.h"
#include "folder_arg.h"
#include "signal_watch.h"
#include "station_jobs.h"

#include "util/json.h"
#include "util/native_path.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

// What a folder holds: names, sizes and times of every file. Equal twice over
// the settle time means nobody is copying into it any more.
QString folderSignature(const QString& folder) {
  // Goes through all levels and takes hidden files too, so a temporary file of a copy in progress
  // counts as a change. Each entry is path, size and modification time in milliseconds; a file
  // rewritten at the same size still differs by its time. A folder without files gives an empty
  // string, which runWatch treats as not ready to queue.
  QStringList entries;
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    it.next();
    const QFileInfo info = it.fileInfo();
    entries.append(
        u"%1|%2|%3"_s.arg(info.filePath()).arg(info.size()).arg(info.lastModified().toMSecsSinceEpoch()));
  }
  // QDirIterator promises no order, so without the sort the same files could give two different
  // signatures and the settle time would start over.
  entries.sort();
  return entries.join(u'\n');
}

// The folders queued before, kept beside the profile: never the same folder twice.
class QueuedRecord {
 public:
  // A file that is missing, unreadable or not a JSON array leaves the set empty, and elements that
  // are not strings are passed over. Neither stops the watch from starting.
  explicit QueuedRecord(QString path) : _path(std::move(path)) {
    QFile file(_path);
    if (!file.open(QIODevice::ReadOnly)) return;
    const std::optional<Json> json = parseJson(QString::fromUtf8(file.readAll()));
    if (!json || !json->is_array()) return;
    for (const Json& element : *json)
      if (element.is_string()) _folders.insert(qstr(element.get<std::string>()));
  }
  bool contains(const QString& folder) const { return _folders.contains(folder); }
  void add(const QString& folder) {
    // The set in memory is updated first, so this run skips the folder even when the file cannot
    // be written.
    _folders.insert(folder);
    Json array = Json::array();
    for (const QString& each : _folders) array.push_back(ustr(each));
    // QSaveFile writes to a temporary file and replaces the old record on commit, so an
    // interrupted write leaves the previous list whole.
    QSaveFile file(_path);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(jsonText(array).toUtf8());
      file.commit();
    }
  }

 private:
  QString _path;
  QSet<QString> _folders;
};

struct Candidate {
  QString signature;
  // When the current signature was first seen. It starts invalid, which marks a candidate that has
  // not been scanned yet.
  QDateTime since;
  bool checked = false;  // checked with this signature and not ready
};

}  // namespace

// One loop does two jobs at different rates: it follows running uploads on every pass and looks at
// the folder only once per interval. Everything wrong with the command line is thrown before the
// station context is opened.
QCoro::Task<int> runWatch(const Console& console, QStringList arguments) {
  const ParsedArgs args = parseArgs(arguments, stationOptions({{u"label"_s, true},
                                                               {u"serial"_s, true},
                                                               {u"settle"_s, true},
                                                               {u"interval"_s, true},
                                                               {u"json"_s, false},
                                                               {u"progress"_s, true}}));
  if (args.help) {
    console.out(watchHelp());
    co_return kExitOk;
  }
  requirePositional(args, {u"DIR"_s});
  const std::optional<QString> labelText = args.value(u"label"_s);
  if (!labelText) throw UsageError(Station::tr("missing --label PATH (e.g. 家务/厨房/切菜) or a label id"));
  const LabelChoice label = LabelChoice::parse(*labelText);
  // The fallback stands only for an option that was not given. A value that is given must be a
  // whole number in range: "0", "86401" and "5s" are all usage errors.
  auto seconds = [&](const QString& name, int fallback) {
    const std::optional<QString> text = args.value(name);
    if (!text) return fallback;
    bool ok = false;
    const int value = text->toInt(&ok);
    if (!ok || value < 1 || value > 86'400)
      throw UsageError(Station::tr("--%1: expected a number of seconds from 1 to 86400").arg(name));
    return value;
  };
  const int settle = seconds(u"settle"_s, 30);
  const int interval = seconds(u"interval"_s, 5);
  const auto style =
      progressStyleNamed(args.value(u"progress"_s).value_or(u"auto"_s), console.stderrIsTerminal());
  if (!style) throw UsageError(Station::tr("--progress: expected auto, bar, lines or none"));
  const QString root = requireReadableFolder(args.positional.first());

  auto opening = StationContext::open(args, {true, u"vantrell watch"_s});
  std::unique_ptr<StationContext> context = co_await std::move(opening);
  requireSignedIn(context->state());
  AppState& state = context->state();
  const bool json = args.flag(u"json"_s);
  JobReporter reporter(console, *style, json);
  reporter.setRerunResumes(false);
  QueuedRecord record(QFileInfo(context->paths().lockFile).dir().filePath(u"Uploader.watched.json"_s));
  if (!context->ownsQueue() && !json) {
    const QString holder = context->owner()->holder();
    console.errLine(Station::tr("The queue is run by %1; ready folders are handed to it.")
                        .arg(holder.isEmpty() ? Station::tr("another uploader") : holder));
  }
  if (!json) console.errLine(Station::tr("Watching %1; press Ctrl+C to stop.").arg(printablePath(root)));
  reporter.event(Json{{"event", "watching"}, {"folder", ustr(printablePath(root))}});

  SignalWatch signals;
  QHash<QString, Candidate> candidates;
  // Invalid at first, so the first pass scans at once instead of waiting one interval.
  QDateTime nextScan;
  while (signals.received() == 0) {
    reporter.follow(state);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!nextScan.isValid() || now >= nextScan) {
      // Counted from the start of the scan, so time spent queueing folders is part of the interval
      // and not added to it.
      nextScan = now.addSecs(interval);
      const QStringList names = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
      for (const QString& name : names) {
        // Queueing can take a while, so a stop is looked for between folders. Those not reached
        // are not in the record and are considered again at the next start.
        if (signals.received() != 0) break;
        const QString folder = QDir(root).filePath(name);
        if (record.contains(folder)) continue;
        const QString signature = folderSignature(folder);
        Candidate& candidate = candidates[folder];
        // Any change restarts the clock. With settle 30, a folder last seen changed at second 10
        // is queued by the first scan at second 40 or later. The validity test is for a new folder
        // without files: its empty signature equals the default one, and only the invalid time
        // shows that it is new.
        if (candidate.signature != signature || !candidate.since.isValid()) {
          candidate = Candidate{signature, now, false};
          continue;
        }
        if (candidate.checked || candidate.since.secsTo(now) < settle || signature.isEmpty()) continue;
        auto queueing = queueFolder(*context, folder, args.value(u"serial"_s), std::nullopt, label);
        const FolderOutcome outcome = co_await std::move(queueing);
        switch (outcome.kind) {
          case FolderOutcome::Kind::queued:
            // Only a job queued by this process has progress to follow here; the rest is shared
            // with the two cases below.
            reporter.watch(outcome.jobId);
            [[fallthrough]];
          case FolderOutcome::Kind::handedOver:
          case FolderOutcome::Kind::alreadyUploaded:
            // From here on the folder is skipped by name before its files are even listed, so
            // later changes in it are not noticed. The remove ends the life of the element that
            // candidate refers to; nothing below may use that reference.
            record.add(folder);
            candidates.remove(folder);
            reporter.outcome(outcome);
            break;
          case FolderOutcome::Kind::notReady:
          case FolderOutcome::Kind::failed:
            // Said once; checked again when the folder changes.
            candidates[folder].checked = true;
            reporter.outcome(outcome);
            break;
        }
      }
    }
    // This pause, not --interval, sets how often the loop comes round, so progress and signals are
    // handled between scans.
    auto pause = waitUntil([&] { return signals.received() != 0; }, std::chrono::milliseconds(500));
    co_await std::move(pause);
  }
  reporter.finish();
  auto flush = state.flush();
  co_await std::move(flush);
  // Being stopped is the normal end of a watch, so the code is 0 even when some folders were not
  // ready or failed.
  co_return kExitOk;
}

}  // namespace vantrell::cli
