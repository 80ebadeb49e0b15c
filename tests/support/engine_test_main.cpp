// The test programs of the engines run without the user-interface library:
// an offscreen QGuiApplication (for images and fonts) and, as for every test
// program, HOME, APPDATA, XDG_CONFIG_HOME and the working folder in a
// temporary folder.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "test_sandbox.h"

int main(int argc, char** argv) {
  const karvel::testing::Sandbox sandbox;
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
