// Every user-interface test program runs with an offscreen QApplication, the
// program's fonts and a temporary home (test_sandbox.h).
#include <gtest/gtest.h>

#include <QApplication>

#include "app/fonts.h"
#include "test_sandbox.h"

int main(int argc, char** argv) {
  const karvel::testing::Sandbox sandbox;
  QApplication app(argc, argv);
  karvel::register_platform_fonts();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
