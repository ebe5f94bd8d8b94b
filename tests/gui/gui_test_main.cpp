#include "gui_fixture.h"
#include "theme/theme.h"

#include <gtest/gtest.h>
#include <QApplication>

#include <clocale>

int main(int argc, char** argv) {
  // Offscreen unless a run asks for a real display (player pages under Xvfb).
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  vantrell::gui::Theme::apply(app, true);
  ::testing::InitGoogleTest(&argc, argv);
  // Chinese, the program's default language, unless a test switches.
  vantrell::test::installTestLanguage(true);
  return RUN_ALL_TESTS();
}
