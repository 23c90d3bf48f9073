// GUI tests drive real widgets under the offscreen platform, on a screen of
// 1280 x 1024 (its own default is smaller than the main window's design
// size); the programs the tests start inherit it.
#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "engine/ReadTraceFile.h"

int main(int argc, char** argv) {
  testenv::Pin();
  InstallTraceProcessing();
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (!platform || std::strcmp(platform, "offscreen") == 0)
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" PELORANT_SOURCE_DIR "/tests/common/OffscreenScreen.json", 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
