#include "platform/EventPump.h"

#include <chrono>

namespace {

constexpr std::chrono::milliseconds kPumpInterval{25};

std::function<void()> gHandler;
std::chrono::steady_clock::time_point gLastPump{};
bool gPumping = false;
int gBusyCount = 0;

void Pump() {
  // Events handled by the pump may start more long work; it must not pump
  // again from inside the handler.
  if (!gHandler || gPumping) return;
  struct TReentryGuard {
    TReentryGuard() { gPumping = true; }
    ~TReentryGuard() {
      gPumping = false;
      gLastPump = std::chrono::steady_clock::now();
    }
  } guard;
  gHandler();
}

}  // namespace

void SetEventPumpHandler(std::function<void()> handler) {
  gHandler = std::move(handler);
  gLastPump = {};
}

void PumpEvents() {
  if (!gHandler) return;
  if (std::chrono::steady_clock::now() - gLastPump < kPumpInterval) return;
  Pump();
}

void PumpEventsNow() { Pump(); }

TBusyGuard::TBusyGuard() { ++gBusyCount; }
TBusyGuard::~TBusyGuard() { --gBusyCount; }
bool TBusyGuard::IsBusy() { return gBusyCount > 0; }
