// vantrell_uploader: the desktop program. Builds the one AppState, shows the
// window and runs until it is closed.
#include "app_icon.h"
#include "main_window.h"

#include "app/app_scope.h"
#include "app/main_view.h"
#include "app/startup_view.h"

#include "decryption/export_staging.h"
#include "flows/app_flows.h"
#include "state/app_state.h"
#include "state/queue_owner.h"
#include "support/log_categories.h"
#include "support/support_log.h"
#include "theme/theme.h"
#include "util/translations.h"
#include "vantrell/build_config.h"

#include <QApplication>
#include <QSettings>
#include <QtGlobal>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Shown in the program's default language first, then in English.
constexpr const char* kHelp =
    QT_TRANSLATE_NOOP("vantrell::host::Main",
                      "Usage: vantrell_uploader [OPTION]\n"
                      "Vantrell Upload: uploads capture sessions to the collection service.\n"
                      "\n"
                      "  -h, --help   show this help and exit\n"
                      "  --version    show the version and exit\n"
                      "Qt window options (such as -platform) are accepted as well.\n");

QString helpText(int& argc, char* argv[]) {
  // Translators need an application object; the window's comes later.
  const QCoreApplication texts(argc, argv);
  vantrell::installLanguage(vantrell::Language::chinese);
  const QString chinese = QCoreApplication::translate("vantrell::host::Main", kHelp);
  vantrell::installLanguage(vantrell::Language::english);
  return chinese + u'\n' + QString::fromUtf8(kHelp);
}

// Answered before the application object exists: they need no display and
// never open the window.
std::optional<int> answerInformationOptions(int& argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(helpText(argc, argv).toUtf8().constData(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Vantrell Upload %s\n", vantrell::build::kAppVersion);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (const std::optional<int> answered = answerInformationOptions(argc, argv)) return *answered;
  // Before the application object, so that a platform plugin that fails to
  // load is in the log too.
  vantrell::installSupportLog(u"vantrell_uploader"_s);
  QApplication app(argc, argv);
  qCInfo(vantrell::lcApp).noquote() << u"Vantrell Upload %1 started (Qt %2, platform %3)"_s.arg(
      QLatin1StringView(vantrell::build::kAppVersion), QLatin1StringView(qVersion()),
      QApplication::platformName());
  // libmpv parses numbers with the C locale.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setOrganizationName(u"Vantrell"_s);
  QApplication::setApplicationName(u"Uploader"_s);
  QApplication::setDesktopFileName(u"vantrell-uploader"_s);
  QApplication::setQuitOnLastWindowClosed(true);
  QApplication::setWindowIcon(vantrell::host::appIcon());
  vantrell::gui::Theme::loadFonts();

  // Plaintext left behind by an export that was killed goes first.
  vantrell::sweepStaleExports();

  // One program of the profile runs the upload queue; while `vantrell` runs
  // it, the window shows that queue, sends its actions on it there and takes
  // over once it is free.
  vantrell::QueueOwner queueOwner(vantrell::QueuePaths::standard(), u"vantrell_uploader"_s);
  vantrell::AppStateDeps deps;
  deps.runsQueue = queueOwner.runsQueueCheck();
  deps.handOver = queueOwner.handOver();
  vantrell::AppState state(std::move(deps));
  queueOwner.attach(state, true);
  state.startVersionMonitor();
  vantrell::AppFlows flows(state);

  auto settings = std::make_shared<QSettings>();
  vantrell::host::MainWindow window(state, settings, &flows);
  window.show();
  window.start();
  return app.exec();
}
