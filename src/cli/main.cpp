// vantrell: the command-line companion of the uploader. Checks, decrypts and
// inspects capture folders with the program's own core code.
#include "cli_args.h"
#include "commands.h"
#include "console.h"
#include "exit_codes.h"
#include "folder_arg.h"

#include "support/support_log.h"
#include "util/errors.h"
#include "util/native_path.h"
#include "util/translations.h"
#include "vantrell/build_config.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>

using namespace Qt::StringLiterals;
using namespace vantrell::cli;
using vantrell::trText;

namespace {

// Core diagnostics go to the support log; on the terminal they would break the
// one-line error contract, so only fatal messages get through there.
void quietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtFatalMsg) std::fprintf(stderr, "vantrell: %s\n", message.toLocal8Bit().constData());
}

int usageFailure(const Console& console, const QString& message, const QString& command) {
  const QString hint = command.isEmpty() ? u"vantrell --help"_s : u"vantrell %1 --help"_s.arg(command);
  console.errLine(u"vantrell: %1 (%2)"_s.arg(message, trText("vantrell::cli::Main", "see %1").arg(hint)));
  return kExitUsage;
}

// Runs one command to its end and stops the event loop with its exit code.
// Every error becomes one line on stderr.
QCoro::Task<> runCommand(const Command* command, const Console* console, QStringList arguments) {
  int code = kExitFailure;
  try {
    auto task = command->run(*console, std::move(arguments));
    code = co_await std::move(task);
  } catch (const UsageError& error) {
    code = usageFailure(*console, error.message(), command->name);
  } catch (const CliFailure& error) {
    console->errLine(u"vantrell: "_s + error.message());
    code = error.exitCode();
  } catch (const std::exception& error) {
    console->errLine(u"vantrell: "_s + vantrell::errorText(error).simplified());
    code = kExitFailure;
  } catch (...) {
    console->errLine(trText("vantrell::cli::Main", "vantrell: unknown error"));
    code = kExitFailure;
  }
  if (code != kExitOk) removeUnusedCreatedFolders();
  QCoreApplication::exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Numbers in files and in JSON never follow the user's locale.
  std::setlocale(LC_NUMERIC, "C");
  // Warnings still reach the support log, redacted like the window's.
  vantrell::installSupportLog(u"vantrell"_s, quietMessages);
  // A reader that went away (vantrell ... | head) must not kill a running export
  // or preview half-way; the failed write is simply lost.
  std::signal(SIGPIPE, SIG_IGN);

  // Arguments as given, byte for byte: a path whose name is not UTF-8 must name
  // that file and no look-alike (QCoreApplication::arguments() would put U+FFFD
  // in its place). Commands turn path arguments into core paths.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments.append(vantrell::textFromNativeBytes(QByteArray(argv[i])));
  std::optional<bool> zh;
  try {
    zh = languageOption(arguments);
  } catch (const UsageError& error) {
    return usageFailure(Console(), error.message(), QString());
  }
  // The command line is for operators and scripts: English unless asked.
  vantrell::installLanguage(zh.value_or(false) ? vantrell::Language::chinese : vantrell::Language::english);
  const Console console;

  // Options before the subcommand's name.
  while (!arguments.isEmpty() && arguments.first().startsWith(u'-')) {
    const QString option = arguments.takeFirst();
    if (option == u"--lang"_s) {
      if (!arguments.isEmpty()) arguments.removeFirst();
    } else if (option.startsWith(u"--lang="_s)) {
    } else if (option == u"--help"_s || option == u"-h"_s) {
      console.out(mainHelp());
      return kExitOk;
    } else if (option == u"--version"_s) {
      console.outLine(u"vantrell %1"_s.arg(QLatin1StringView(vantrell::build::kAppVersion)));
      return kExitOk;
    } else {
      return usageFailure(console, trText("vantrell::cli::Main", "unknown option %1").arg(option), {});
    }
  }
  if (arguments.isEmpty())
    return usageFailure(console, trText("vantrell::cli::Main", "missing command"), QString());

  QString name = arguments.takeFirst();
  if (name == u"help"_s) {
    if (arguments.isEmpty()) {
      console.out(mainHelp());
      return kExitOk;
    }
    name = arguments.takeFirst();
    arguments = QStringList{u"--help"_s};
  }
  const Command* command = findCommand(name);
  if (!command)
    return usageFailure(console, trText("vantrell::cli::Main", "unknown command %1").arg(name), QString());

  // Commands run inside the event loop: exports and previews are driven by it.
  QTimer::singleShot(0, &app, [command, &console, arguments] { runCommand(command, &console, arguments); });
  const int code = app.exec();
  // The pool's threads end here, not under exit(): what libraries keep per
  // thread (OpenSSL's cipher state) is released on the way out.
  QThreadPool::globalInstance()->waitForDone(5000);
  return code;
}
