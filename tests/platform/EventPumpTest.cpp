/*
 * Checks that PumpEvents is rate-limited while PumpEventsNow is not, that a handler cannot
 * re-enter itself, and that nested busy guards hold the busy state until the outermost one ends.
 * The handler outlives a test body, so the fixture clears it afterwards.
 */
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

#include "platform/EventPump.h"

namespace {

class EventPumpTest : public ::testing::Test {
 protected:
  // The handlers capture the test's locals by reference, so none may stay installed once the body
  // has returned.
  void TearDown() override { SetEventPumpHandler({}); }
};

TEST_F(EventPumpTest, PumpsAtMostOncePerInterval) {
  int calls = 0;
  SetEventPumpHandler([&] { ++calls; });
  auto start = std::chrono::steady_clock::now();
  PumpEvents();  // the first call after installing pumps at once
  EXPECT_EQ(calls, 1);
  for (int i = 0; i < 1000; ++i) PumpEvents();
  if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(20)) {
    EXPECT_EQ(calls, 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // A slow loop may have pumped again, so the rest counts from here, not from 1.
  int before = calls;
  PumpEvents();
  EXPECT_EQ(calls, before + 1);
  PumpEventsNow();  // no rate limit
  PumpEventsNow();
  EXPECT_EQ(calls, before + 3);
}

TEST_F(EventPumpTest, HandlerDoesNotPumpAgainFromInside) {
  int depth = 0, maxDepth = 0, calls = 0;
  SetEventPumpHandler([&] {
    ++calls;
    maxDepth = std::max(maxDepth, ++depth);
    PumpEventsNow();
    --depth;
  });
  PumpEventsNow();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(maxDepth, 1);
  // An exception from the handler does not leave the pump blocked.
  SetEventPumpHandler([&] {
    ++calls;
    throw std::runtime_error("handler");
  });
  EXPECT_THROW(PumpEventsNow(), std::runtime_error);
  EXPECT_THROW(PumpEventsNow(), std::runtime_error);
  // One call from the first handler and one per throw.
  EXPECT_EQ(calls, 3);
}

TEST(BusyGuardTest, BusyWhileAnyGuardLives) {
  EXPECT_FALSE(TBusyGuard::IsBusy());
  {
    TBusyGuard outer;
    {
      TBusyGuard inner;
      EXPECT_TRUE(TBusyGuard::IsBusy());
    }
    EXPECT_TRUE(TBusyGuard::IsBusy());
  }
  EXPECT_FALSE(TBusyGuard::IsBusy());
}

}  // namespace
