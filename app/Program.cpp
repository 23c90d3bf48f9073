#include "app/Program.h"

#include <QIcon>
#include <QWidget>
#include <chrono>
#include <clocale>
#include <cxxabi.h>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "app/About.h"
#include "app/ChartProperties.h"
#include "app/ErrorInformation.h"
#include "app/Main.h"
#include "app/NetworkStatistics.h"
#include "app/Progress.h"
#include "app/Splash.h"
#include "app/StnStats.h"
#include "app/SystemInformation.h"
#include "app/TechnicalSupport.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/dialogs/PortsForm.h"
#include "engine/dialogs/ProcessTraceForm.h"
#include "library/DualListDialog.h"
#include "platform/EventPump.h"
#include "platform/Registry.h"

TExceptionHandler ApplicationExceptionHandler;
uint32_t SplashEndTick = 0;
std::string CommandLineArgument;
std::vector<TWindowEntry> ApplicationWindows;

namespace {

TWaitTimes CurrentWaitTimes;

struct TWindowMaker {
  std::string Name;
  std::function<QWidget*()> Make;
  std::function<void()> Forget;
};
std::vector<TWindowMaker>& WindowMakers() {
  static std::vector<TWindowMaker> makers;
  return makers;
}

std::string Demangle(const char* name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// A window whose creation fails is reported like any other unhandled
// exception; the program goes on without it (without the main window it
// ends at once).
template <class T>
void Create(T*& global, const char* name) {
  try {
    global = new T();
  } catch (...) {
    global = nullptr;
    HandleCurrentException();
    return;
  }
  ApplicationWindows.push_back({global, name, [&global] { global = nullptr; }});
}

void CreateInstalled(const char* name) {
  for (const auto& maker : WindowMakers()) {
    if (maker.Name != name) continue;
    QWidget* window = nullptr;
    try {
      window = maker.Make();
    } catch (...) {
      if (maker.Forget) maker.Forget();
      HandleCurrentException();
      return;
    }
    if (window) ApplicationWindows.push_back({window, name, maker.Forget});
    return;
  }
}

}  // namespace

void InstallWindowMaker(const std::string& name, std::function<QWidget*()> make, std::function<void()> forget) {
  for (auto& maker : WindowMakers())
    if (maker.Name == name) {
      maker.Make = std::move(make);
      maker.Forget = std::move(forget);
      return;
    }
  WindowMakers().push_back({name, std::move(make), std::move(forget)});
}

void InitProgramResources() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(images); });
}

void SetApplicationNames() {
  QApplication::setApplicationName(QStringLiteral("Pelorant"));
  // No display name: the platform would append it to every caption.
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/MAINICON")));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  return NotifyGuarded([&] { return QApplication::notify(receiver, event); });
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
  return static_cast<int32_t>(deadline - now) <= 0;
}

QWidget* ApplicationWindow(const std::string& name) {
  for (const auto& w : ApplicationWindows)
    if (w.Name == name) return w.Window;
  return nullptr;
}

void ForgetWindow(QWidget* window) {
  for (auto it = ApplicationWindows.begin(); it != ApplicationWindows.end(); ++it) {
    if (it->Window == window) {
      ApplicationWindows.erase(it);
      return;
    }
  }
}

void CreateWindows() {
  InitProgramResources();
  SplashEndTick = TickCount() + WaitTimes().SplashMs;  // modulo 2^32

  // Windows created before the splash is shown. Later windows join this
  // list at their place: PreviewForm, [ProcessTraceFileForm], ProblemSettings,
  // VisualizerAttributes, [Progress].
  Create(SplashForm, "SplashForm");
  CreateInstalled("PreviewForm");
  Create(ProcessTraceFileForm, "ProcessTraceFileForm");  // installs the reading callbacks
  CreateInstalled("ProblemSettings");
  CreateInstalled("VisualizerAttributes");
  Create(Progress, "Progress");                          // the analysis progress window

  if (SplashForm) {
    SplashForm->show();
    SplashForm->repaint();
    QCoreApplication::processEvents();
  }

  // The rest, the main window last.
  Create(ServerPorts, "ServerPorts");
  CreateInstalled("PrintSelectionForm");
  CreateInstalled("PrintSelectionForm2");
  Create(AboutForm, "AboutForm");
  Create(ChartPropertiesForm, "ChartPropertiesForm");  // holds the chart settings the main window reads into it
  Create(DualListDialogForm, "DualListDialogForm");
  Create(ErrorInformationForm, "ErrorInformationForm");  // installs the exception handler
  CreateInstalled("LatencyAnalysisForm");
  Create(NetworkStatisticsForm, "NetworkStatisticsForm");
  CreateInstalled("PrintStatusForm");
  CreateInstalled("QuendarixToolboxForm");
  CreateInstalled("ProblemAnalysisForm");
  Create(StationStats, "StationStats");
  Create(SystemInformationForm, "SystemInformationForm");
  Create(TechnicalSupportForm, "TechnicalSupportForm");
  CreateInstalled("ThroughputAnalysisForm");
  CreateInstalled("WhatIfAnalysisForm");
  Create(MainForm, "MainForm");  // reads the settings, waits out and frees the splash
}

// Said once, at the end, so settings are never lost without a word.
void ReportSettingsFiles(bool saved) {
  for (const std::string& file : TakeSetAsideHiveFiles())
    MainMessageBox(QMessageBox::Warning, QStringLiteral("Pelorant"),
                   QStringLiteral("Pelorant could not read its settings file, so its settings were reset. "
                                  "The old file was kept as %1.")
                       .arg(QString::fromStdString(file)));
  if (!saved)
    MainMessageBox(QMessageBox::Warning, QStringLiteral("Pelorant"),
                   QStringLiteral("Pelorant could not save its settings: %1.")
                       .arg(QString::fromStdString(RegistrySaveError())));
}

void DestroyWindows() {
  // Reverse creation order: the main window first (it writes the settings),
  // then the others, each saving its own placement as it goes; all of it is
  // one save of the hive.
  bool saved = true;
  {
    TRegistryBatch batch;
    while (!ApplicationWindows.empty()) {
      TWindowEntry entry = ApplicationWindows.back();
      ApplicationWindows.pop_back();
      if (entry.Forget) entry.Forget();  // no one reaches a window being destroyed
      try {
        delete entry.Window;
      } catch (...) {
        HandleCurrentException();
      }
    }
    saved = batch.Commit();
  }
  ReportSettingsFiles(saved);
  ApplicationExceptionHandler = nullptr;
}

int RunProgram(int argc, char** argv) {
  TApplication app(argc, argv);
  // QApplication has set the process locale: counts take its separators;
  // number conversions stay locale-independent.
  NumberLocale = SystemNumberLocale();
  std::setlocale(LC_NUMERIC, "C");
  InitProgramResources();
  SetApplicationNames();
  SetEventPumpHandler([] { QCoreApplication::processEvents(); });

  CommandLineArgument = argc > 1 && argv[1] ? argv[1] : "";

  int result = 1;
  CreateWindows();
  if (MainForm) {
    QObject::connect(MainForm, &TMainForm::Closed, &app, &QCoreApplication::quit);
    MainForm->show();
    result = app.exec();
  }
  DestroyWindows();
  SetEventPumpHandler(nullptr);
  return result;
}
