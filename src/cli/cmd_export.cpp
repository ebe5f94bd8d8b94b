// vantrell export: the decrypted export with a device key the user holds.
#include "cli_args.h"
#include "commands.h"
#include "exit_codes.h"
#include "folder_arg.h"
#include "progress_meter.h"
#include "secret_file.h"
#include "signal_watch.h"

#include "decryption/capture_key.h"
#include "decryption/export_staging.h"
#include "decryption/local_decryption.h"
#include "util/errors.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace vantrell::cli {

namespace {

// The service hands out no larger key answer; a bigger file is not a device key.
constexpr qint64 kPrivateKeyMaxBytes = 16'384;

QString readPrivateKey(const QString& path) {
  QByteArray bytes = readSecretFile(path, kPrivateKeyMaxBytes);
  QString pem = QString::fromUtf8(bytes);
  wipe(bytes);
  return pem;
}

// Unwraps the content key once before the export starts, so that a wrong key
// fails before the destination folder is created. The export checks the folder
// itself; without a readable batch.key this leaves the message to it.
void checkKeyOpensFolder(const QString& folder, const QString& pem) {
  const QString keyPath = QDir(folder).filePath(u"batch.key"_s);
  const QFileInfo keyFile(keyPath);
  if (keyFile.isSymLink() || !keyFile.isFile()) return;
  QByteArray contentKey = _unwrap(_readBatch(keyPath).wrappedKey, pem);
  wipe(contentKey);
}

}  // namespace

QCoro::Task<int> runExport(const Console& console, QStringList arguments) {
  const ParsedArgs args = parseArgs(arguments, {{u"private-key"_s, true}, {u"progress"_s, true}});
  if (args.help) {
    console.out(exportHelp());
    co_return kExitOk;
  }
  requirePositional(args, {u"DIR"_s, u"DEST"_s});
  const std::optional<QString> keyPath = args.value(u"private-key"_s);
  if (!keyPath) throw UsageError(trText("vantrell::cli::Export", "missing --private-key FILE.pem"));
  if (*keyPath == u"-"_s || looksLikeKeyMaterial(*keyPath))
    throw UsageError(
        trText("vantrell::cli::Export", "--private-key takes the path of a key file, never the key itself"));
  const auto style =
      progressStyleNamed(args.value(u"progress"_s).value_or(u"auto"_s), console.stderrIsTerminal());
  if (!style)
    throw UsageError(trText("vantrell::cli::Export", "--progress: expected auto, bar, lines or none"));

  // What earlier exports killed mid-way left behind goes first, wherever it is.
  sweepStaleExports();

  const QString source = requireReadableFolder(args.positional.at(0));
  const QString destination = args.positional.at(1);
  refuseEmpty(destination);

  QString pem = readPrivateKey(*keyPath);
  const auto failed = [](const auto& error) {
    return trText("vantrell::cli::Export", "export failed: %1").arg(errorText(error));
  };
  try {
    checkKeyOpensFolder(source, pem);
  } catch (const std::exception& error) {
    wipe(pem);
    throw CliFailure(failed(error));
  }

  ProgressMeter meter(console, trText("vantrell::cli::Export", "Decrypting"), *style);
  ExportProgress onProgress = [&meter](double fraction) { meter.update(fraction); };
  // Ctrl+C or SIGTERM stops the export through its cancel flag, so its partial
  // (plaintext) output is removed instead of left behind by a killed process.
  const ExportCancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  SignalWatch watch;
  QObject::connect(&watch, &SignalWatch::interrupted, &watch, [cancel](int) { cancel->store(true); });
  QString outputFolder;
  std::exception_ptr error;
  try {
    const QString target = outputFolderArgument(destination);
    auto task = decryptCaptureDirectory(std::move(onProgress), target, pem, source, cancel);
    outputFolder = co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  meter.finish();
  // The export's own copies are gone by now, so this one is not shared any more.
  wipe(pem);
  if (error) {
    try {
      std::rethrow_exception(error);
    } catch (const ExportCancelled&) {
      throw CliFailure(trText("vantrell::cli::Export", "export interrupted; no output was left"),
                       kExitInterrupted);
    } catch (...) {
    }
    throw CliFailure(failed(error));
  }

  console.outLine(outputFolder);
  co_return kExitOk;
}

}  // namespace vantrell::cli
