/*
 * Keeps the state the program's windows share and gives exceptions a last stop. NotifyGuarded runs
 * a delivery and passes whatever it throws to HandleCurrentException, which names the type, tries
 * ApplicationExceptionHandler and falls back to standard error if that is empty or throws.
 * TickCount and TickReached work as a pair on wrapping 32-bit milliseconds. The window list is
 * searched front to back, without locking.
 */
#include "app/Program.h"

#include <QWidget>
#include <chrono>
#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>

TExceptionHandler ApplicationExceptionHandler;
uint32_t SplashEndTick = 0;
std::string CommandLineArgument;
bool ProgramEndRequested = false;
std::vector<TWindowEntry> ApplicationWindows;

namespace {

TWaitTimes CurrentWaitTimes;

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

}  // namespace

void InitProgramResources() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(images); });
}

bool NotifyGuarded(const std::function<bool()>& deliver) {
  try {
    return deliver();
  } catch (...) {
    HandleCurrentException();
    return false;
  }
}

void HandleCurrentException() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  const std::string className = type ? Demangle(type->name()) : std::string("Exception");
  std::string message;
  bool hasMessage = false;
  try {
    // Rethrows the exception in flight to reach its message; outside a catch block this would end
    // the program through std::terminate.
    throw;
  } catch (const std::exception& e) {
    message = e.what();
    hasMessage = true;
  } catch (...) {
  }
  if (ApplicationExceptionHandler) {
    try {
      ApplicationExceptionHandler(className, hasMessage ? &message : nullptr);
      return;
    } catch (...) {
      // The handler itself failed: fall back to standard error.
    }
  }
  std::fprintf(stderr, "Pelorant: exception %s%s%s\n", className.c_str(), hasMessage ? ": " : "",
               hasMessage ? message.c_str() : "");
}

const TWaitTimes& WaitTimes() { return CurrentWaitTimes; }
void SetWaitTimesForTests(const TWaitTimes& times) { CurrentWaitTimes = times; }

uint32_t TickCount() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<uint32_t>(static_cast<uint64_t>(ms.count()));
}

bool TickReached(uint32_t deadline, uint32_t now) {
  // The wrapped difference is read as signed: deadline 5 and now 0xFFFFFFFB give 10, so not
  // reached yet. This holds only while the two lie less than 2^31 ms apart.
  return static_cast<int32_t>(deadline - now) <= 0;
}

QWidget* ApplicationWindow(TWindowName name) {
  for (const auto& w : ApplicationWindows)
    if (w.Name == name) return w.Window;
  return nullptr;
}

void ForgetWindow(QWidget* window) {
  for (auto it = ApplicationWindows.begin(); it != ApplicationWindows.end(); ++it) {
    if (it->Window == window) {
      // Erasing invalidates the iterator, so the loop must end here; the entry's Forget is not
      // called.
      ApplicationWindows.erase(it);
      return;
    }
  }
}
