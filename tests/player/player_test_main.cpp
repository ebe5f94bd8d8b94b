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
  return RUN_ALL_TESTS();
}
