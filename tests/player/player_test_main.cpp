#include "gui/gui_fixture.h"
#include "theme/theme.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QSurfaceFormat>

#include <clocale>

// Player tests need a real display with OpenGL (they run under Xvfb).
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::setlocale(LC_NUMERIC, "C");
  vantrell::gui::Theme::apply(app, true);
  ::testing::InitGoogleTest(&argc, argv);
  // Chinese, the program's default language, unless a test switches.
  vantrell::test::installTestLanguage(true);
  return RUN_ALL_TESTS();
}
