#include <gtest/gtest.h>

#include "TestEnv.h"

int main(int argc, char** argv) {
  testenv::Pin();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
