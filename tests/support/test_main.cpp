#include "util/translations.h"

#include <gtest/gtest.h>
#include <QCoreApplication>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The program's default language; tests of English texts switch on purpose.
  vantrell::installLanguage(vantrell::Language::chinese);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
