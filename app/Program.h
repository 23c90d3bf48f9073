#pragma once
// What the program's windows share about the program: the list of its
// windows and their names, the routing of exceptions that reach the event
// loop, the splash deadline and the waits, the command-line trace. The
// start-up that creates the windows is app/startup/Startup.h.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

// The application's exception handler: the class name of the exception and
// its message (nullptr when the object carries none). Installed by the
// error-information window; empty until then.
using TExceptionHandler = std::function<void(const std::string& className, const std::string* message)>;
extern TExceptionHandler ApplicationExceptionHandler;

// Runs deliver(); an exception it throws goes to HandleCurrentException and
// the result is false. The application object delivers every event this way.
bool NotifyGuarded(const std::function<bool()>& deliver);
// For use inside a catch block: hands the exception being handled to
// ApplicationExceptionHandler, or to standard error while there is none.
void HandleCurrentException();

// Waits the program makes: the splash stays SplashMs, the reading and the
// analysis progress windows stay up SettleMs after the work is done.
struct TWaitTimes {
  uint32_t SplashMs = 2000;
  uint32_t SettleMs = 1500;
};
const TWaitTimes& WaitTimes();
// Set once a termination request has come: the analysis progress window no
// longer waits out SettleMs.
extern bool ProgramEndRequested;
// Test code only: shortens the waits (the program has no switch for it).
void SetWaitTimesForTests(const TWaitTimes& times);

// Milliseconds of a monotonic clock, modulo 2^32.
uint32_t TickCount();
// True once now has reached deadline; correct across the wrap of the count.
bool TickReached(uint32_t deadline, uint32_t now);
extern uint32_t SplashEndTick;

// The first command-line argument ("" when none); the main window opens it
// on its first activation.
extern std::string CommandLineArgument;

// A window's name on the list: its form name. Each name is spelt once, in
// WindowNames below, and the list takes no other, so a misspelt name does
// not compile instead of finding no window.
struct TWindowName {
  const char* Text;
  friend bool operator==(TWindowName a, TWindowName b) { return std::string_view(a.Text) == b.Text; }
};

namespace WindowNames {
inline constexpr TWindowName SplashForm{"SplashForm"};
inline constexpr TWindowName PreviewForm{"PreviewForm"};
inline constexpr TWindowName ProcessTraceFileForm{"ProcessTraceFileForm"};
inline constexpr TWindowName ProblemSettings{"ProblemSettings"};
inline constexpr TWindowName VisualizerAttributes{"VisualizerAttributes"};
inline constexpr TWindowName Progress{"Progress"};
inline constexpr TWindowName ServerPorts{"ServerPorts"};
inline constexpr TWindowName PrintSelectionForm{"PrintSelectionForm"};
inline constexpr TWindowName PrintSelectionForm2{"PrintSelectionForm2"};
inline constexpr TWindowName AboutForm{"AboutForm"};
inline constexpr TWindowName ChartPropertiesForm{"ChartPropertiesForm"};
inline constexpr TWindowName DualListDialogForm{"DualListDialogForm"};
inline constexpr TWindowName ErrorInformationForm{"ErrorInformationForm"};
inline constexpr TWindowName LatencyAnalysisForm{"LatencyAnalysisForm"};
inline constexpr TWindowName NetworkStatisticsForm{"NetworkStatisticsForm"};
inline constexpr TWindowName PrintStatusForm{"PrintStatusForm"};
inline constexpr TWindowName QuendarixToolboxForm{"QuendarixToolboxForm"};
inline constexpr TWindowName ProblemAnalysisForm{"ProblemAnalysisForm"};
inline constexpr TWindowName StationStats{"StationStats"};
inline constexpr TWindowName SystemInformationForm{"SystemInformationForm"};
inline constexpr TWindowName TechnicalSupportForm{"TechnicalSupportForm"};
inline constexpr TWindowName ThroughputAnalysisForm{"ThroughputAnalysisForm"};
inline constexpr TWindowName WhatIfAnalysisForm{"WhatIfAnalysisForm"};
inline constexpr TWindowName MainForm{"MainForm"};
}  // namespace WindowNames

// The windows the application owns, in creation order. Forget clears the
// window's global when the window is destroyed.
struct TWindowEntry {
  QWidget* Window = nullptr;
  TWindowName Name{""};
  std::function<void()> Forget;
};
extern std::vector<TWindowEntry> ApplicationWindows;

// The window created under that name, or nullptr (not created, or not built
// yet: the commands that show it stay disabled).
QWidget* ApplicationWindow(TWindowName name);

// Takes a window off the list (the splash, which the main window frees).
void ForgetWindow(QWidget* window);

// Registers the program's pictures (they live in a static library).
void InitProgramResources();
