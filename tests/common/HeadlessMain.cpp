/*
 * Runs a test program that needs no window or QApplication.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "engine/ReadTraceFile.h"

int main(int argc, char** argv) {
  testenv::Pin();
  InstallTraceProcessing();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
