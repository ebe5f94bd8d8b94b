// vantrell_uploader: the desktop program. Builds the one AppState, shows the
// window and runs until it is closed.
#include "app_icon.h"
#include "main_window.h"

#include "app/main_view.h"
#include "app/startup_view.h"

#include "decryption/export_staging.h"
#include "state/app_state.h"
#include "theme/theme.h"

#include <QApplication>
#include <QSettings>

#include <clocale>
#include <memory>

using namespace Qt::StringLiterals;

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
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

  vantrell::AppState state;
  state.startVersionMonitor();

  auto settings = std::make_shared<QSettings>();
  vantrell::host::MainWindow window(state, settings);
  window.show();
  window.start();
  return app.exec();
}
