#pragma once
// Long work on the GUI thread calls PumpEvents() once per item. It hands
// control to the installed handler (the GUI's event processing) at most every
// 25 ms; without a handler (tests, fuzzers, benchmarks) it does nothing.
#include <functional>

void SetEventPumpHandler(std::function<void()> handler);
void PumpEvents();       // rate-limited to one handler call per 25 ms
void PumpEventsNow();    // calls the handler at once (e.g. before a modal wait)

// Busy guard: while one exists, commands that would free or replace trace
// data refuse to run (they test IsBusy()).
class TBusyGuard {
 public:
  TBusyGuard();
  ~TBusyGuard();
  TBusyGuard(const TBusyGuard&) = delete;
  TBusyGuard& operator=(const TBusyGuard&) = delete;
  static bool IsBusy();
};
