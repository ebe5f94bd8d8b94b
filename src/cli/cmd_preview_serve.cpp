// vantrell preview-serve: a preview session for players outside the program.
#include "cli_args.h"
#include "commands.h"
#include "exit_codes.h"
#include "folder_arg.h"
#include "secret_file.h"
#include "signal_watch.h"

#include "preview/encrypted_preview.h"
#include "preview/plain_preview.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/native_path.h"
#include "util/signal_wait.h"

#include <qcoro/qcorotimer.h>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <memory>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

// Base64 of a 16-byte key is 24 characters; a little room for line ends.
constexpr qint64 kTaskKeyMaxBytes = 4096;

// Looks at the top level of the folder only. Either sign is enough: a batch.key entry, or at least
// one file with the .enc ending.
bool isEncryptedFolder(const QString& folder) {
  const QDir dir(folder);
  if (QFileInfo::exists(dir.filePath(u"batch.key"_s))) return true;
  return !dir.entryList({u"*.enc"_s, u"*.ENC"_s}, QDir::Files).isEmpty();
}

// Takes both strings by value, so the coroutine owns them while it is suspended.
QCoro::Task<std::unique_ptr<VideoPreviewSession>> openEncrypted(QString folder, QString keyFile) {
  QByteArray bytes = readSecretFile(keyFile, kTaskKeyMaxBytes);
  QString key = QString::fromLatin1(bytes).trimmed();
  // The raw bytes are no longer needed once the key text exists, so they are wiped before the
  // session is opened.
  wipe(bytes);
  std::unique_ptr<VideoPreviewSession> session;
  // Holds a failure back so that the key is wiped on both paths; it is then rethrown with its type
  // intact for the caller's handlers.
  std::exception_ptr error;
  try {
    auto task = EncryptedPreviewSession::openWithTaskKey(folder, key);
    session = co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  wipe(key);
  if (error) std::rethrow_exception(error);
  co_return session;
}

// The session's real type decides the kind. A plain session keeps the base_url and authorization
// keys but sets them to null, so a reader finds the same keys in both cases.
Json sessionJson(const VideoPreviewSession& session, const QString& folder) {
  const auto* encrypted = dynamic_cast<const EncryptedPreviewSession*>(&session);
  Json segments = Json::array();
  for (const PreviewSegment& segment : session.segments()) {
    Json channels = Json::array();
    for (auto it = segment.channels.constBegin(); it != segment.channels.constEnd(); ++it) {
      channels.push_back(Json{{"channel", it.key()},
                              {"id", ustr(printablePath(it.value()))},
                              {"url", ustr(shareableUrl(session.url(it.value())).toString())}});
    }
    segments.push_back(Json{{"part", segment.part}, {"channels", std::move(channels)}});
  }
  return Json{{"kind", encrypted ? "encrypted" : "plain"},
              {"folder", ustr(printablePath(folder))},
              {"base_url", encrypted ? Json(ustr(encrypted->baseUrl())) : Json(nullptr)},
              {"authorization", encrypted ? Json(ustr(encrypted->authorization())) : Json(nullptr)},
              {"segments", std::move(segments)}};
}

}  // namespace

QCoro::Task<int> runPreviewServe(const Console& console, QStringList arguments) {
  const ParsedArgs args = parseArgs(arguments, {{u"task-key-file"_s, true}});
  if (args.help) {
    console.out(previewServeHelp());
    co_return kExitOk;
  }
  requirePositional(args, {u"DIR"_s});
  const std::optional<QString> keyFile = args.value(u"task-key-file"_s);
  // Runs before the value is used as a path, and the message does not repeat the value, so a key
  // typed by mistake is not echoed. A lone dash is exempt because it names standard input.
  if (keyFile && *keyFile != u"-"_s && looksLikeKeyMaterial(*keyFile))
    throw UsageError(trText(
        "vantrell::cli::PreviewServe",
        "--task-key-file takes the path of a key file (or - for standard input), never the key itself"));

  const QString folder = requireReadableFolder(args.positional.first());
  const bool encrypted = isEncryptedFolder(folder);
  // The opposite case is accepted: a key file given with a plain folder is simply not read.
  if (encrypted && !keyFile)
    throw UsageError(trText("vantrell::cli::PreviewServe",
                            "an encrypted folder needs --task-key-file FILE (or - for standard input)"));

  // Watching from the start: a signal while the session opens still ends it cleanly.
  SignalWatch watch;
  std::unique_ptr<VideoPreviewSession> session;
  try {
    if (encrypted) {
      auto opening = openEncrypted(folder, *keyFile);
      session = co_await std::move(opening);
    } else {
      session = PlainPreviewSession::open(folder);
    }
  } catch (const CliFailure&) {
    // Passed on unchanged, so a message such as one from reading the key file does not get the
    // "cannot open the preview" prefix.
    throw;
  } catch (const std::exception& error) {
    throw CliFailure(
        trText("vantrell::cli::PreviewServe", "cannot open the preview: %1").arg(errorText(error)));
  }

  // Connected before the URLs are printed, so a reader that acts on them at once finds failure
  // reporting in place. The session is also the context object, which ends the connection with it.
  // The events go to standard error, leaving standard output with the one session object.
  QObject::connect(session.get(), &VideoPreviewSession::failure, session.get(),
                   [&console](const PreviewReadFailure& failure) {
                     console.errLine(jsonText(Json{{"event", "read_failure"},
                                                   {"id", ustr(printablePath(failure.id))},
                                                   {"reason", ustr(failure.reason)}}));
                   });
  console.outLine(jsonText(sessionJson(*session, folder)));
  if (console.stderrIsTerminal())
    console.errLine(trText("vantrell::cli::PreviewServe", "Serving the preview; press Ctrl+C to stop."));

  // A signal that arrived while the session was opening has already been recorded. Waiting for a
  // new one would then hang until the user pressed Ctrl+C again.
  if (watch.received() == 0) {
    SignalWait interrupted(&watch, &SignalWatch::interrupted, std::nullopt);
    co_await std::move(interrupted);
  }
  // Closing is awaited while the session still exists; the thread check below needs the object
  // too.
  auto closing = session->close();
  co_await std::move(closing);
  // Let the preview threads wind down before the process exits (bounded).
  if (const auto* encryptedSession = dynamic_cast<const EncryptedPreviewSession*>(session.get())) {
    const std::chrono::milliseconds step(10);
    // At most 200 pauses of 10 ms, about two seconds. Running out of them is not an error: the
    // command still returns kExitOk. Each pause is awaited, not slept through, so the event loop
    // keeps running.
    for (int waited = 0; waited < 200 && !encryptedSession->threadsFinished(); ++waited) {
      auto pause = QCoro::sleepFor(step);
      co_await std::move(pause);
    }
  }
  co_return kExitOk;
}

}  // namespace vantrell::cli
