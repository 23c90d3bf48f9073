// GUI tests drive real widgets under the offscreen platform.
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "engine/ReadTraceFile.h"

int main(int argc, char** argv) {
  testenv::Pin();
  InstallTraceProcessing();
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
