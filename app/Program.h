#pragma once
// The program block: the application object (which routes exceptions that
// reach the event loop to the application's handler), the splash deadline,
// the order in which the windows are created at start-up and destroyed at
// the end.
#include <QApplication>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

class TApplication : public QApplication {
  Q_OBJECT
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The application's exception handler: the class name of the exception and
// its message (nullptr when the object carries none). Installed by the
// error-information window; empty until then.
using TExceptionHandler = std::function<void(const std::string& className, const std::string* message)>;
extern TExceptionHandler ApplicationExceptionHandler;

// Runs deliver(); an exception it throws goes to HandleCurrentException and
// the result is false. TApplication::notify delivers every event this way.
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

// The windows the application owns, in creation order. Forget clears the
// window's global when the window is destroyed.
struct TWindowEntry {
  QWidget* Window = nullptr;
  std::string Name;
  std::function<void()> Forget;
};
extern std::vector<TWindowEntry> ApplicationWindows;

// The window created under that name, or nullptr (not created, or not built
// yet: the commands that show it stay disabled).
QWidget* ApplicationWindow(const std::string& name);

// Takes a window off the list (the splash, which the main window frees).
void ForgetWindow(QWidget* window);

// Windows of libraries that app_core does not link: the program installs a
// maker for each before CreateWindows, which creates it at its place in the
// order. Forget clears the window's global when the window is destroyed.
void InstallWindowMaker(const std::string& name, std::function<QWidget*()> make, std::function<void()> forget);

// Start-up from the splash deadline to the main window, in the fixed order.
void CreateWindows();
// Destroys every window in reverse creation order, the main window first,
// then says once when the settings could not be saved or had to be reset.
void DestroyWindows();

// The whole program: application, windows, message loop, end.
int RunProgram(int argc, char** argv);

// The application's name and icon; captions stay exactly the windows' own.
void SetApplicationNames();

// Registers the program's pictures (they live in a static library).
void InitProgramResources();
