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

QString readPrivateKey(const QString& path, bool zh) {
  QByteArray bytes = readSecretFile(path, kPrivateKeyMaxBytes, zh);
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
  const bool zh = console.zh();
  const ParsedArgs args = parseArgs(arguments, {{u"private-key"_s, true}, {u"progress"_s, true}}, zh);
  if (args.help) {
    console.out(exportHelp(zh));
    co_return kExitOk;
  }
  requirePositional(args, {u"DIR"_s, u"DEST"_s}, zh);
  const std::optional<QString> keyPath = args.value(u"private-key"_s);
  if (!keyPath) throw UsageError(zh ? u"缺少 --private-key FILE.pem"_s : u"missing --private-key FILE.pem"_s);
  if (*keyPath == u"-"_s || looksLikeKeyMaterial(*keyPath))
    throw UsageError(zh ? u"--private-key 需要私钥文件的路径，私钥内容不能写在命令行上"_s
                        : u"--private-key takes the path of a key file, never the key itself"_s);
  const auto style =
      progressStyleNamed(args.value(u"progress"_s).value_or(u"auto"_s), console.stderrIsTerminal());
  if (!style)
    throw UsageError(zh ? u"--progress 只能是 auto、bar、lines 或 none"_s
                        : u"--progress: expected auto, bar, lines or none"_s);

  // What earlier exports killed mid-way left behind goes first, wherever it is.
  sweepStaleExports();

  const QString source = requireReadableFolder(args.positional.at(0), zh);
  const QString destination = args.positional.at(1);
  refuseEmpty(destination, zh);

  QString pem = readPrivateKey(*keyPath, zh);
  const QString failed = zh ? u"导出失败："_s : u"export failed: "_s;
  try {
    checkKeyOpensFolder(source, pem);
  } catch (const std::exception& error) {
    wipe(pem);
    throw CliFailure(failed + errorText(error));
  }

  ProgressMeter meter(console, zh ? u"解密"_s : u"Decrypting"_s, *style);
  ExportProgress onProgress = [&meter](double fraction) { meter.update(fraction); };
  // Ctrl+C or SIGTERM stops the export through its cancel flag, so its partial
  // (plaintext) output is removed instead of left behind by a killed process.
  const ExportCancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
  SignalWatch watch;
  QObject::connect(&watch, &SignalWatch::interrupted, &watch, [cancel](int) { cancel->store(true); });
  QString outputFolder;
  std::exception_ptr error;
  try {
    const QString target = outputFolderArgument(destination, zh);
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
      throw CliFailure(zh ? u"导出已中断，未留下任何输出"_s : u"export interrupted; no output was left"_s,
                       kExitInterrupted);
    } catch (...) {
    }
    throw CliFailure(failed + errorText(error));
  }

  console.outLine(outputFolder);
  co_return kExitOk;
}

}  // namespace vantrell::cli
