#include "app/startup/Startup.h"

#include <QIcon>
#include <QMessageBox>
#include <QStringList>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <mutex>
#include <string>

#include "app/About.h"
#include "app/ChartProperties.h"
#include "app/ErrorInformation.h"
#include "app/Main.h"
#include "app/NetworkStatistics.h"
#include "app/Program.h"
#include "app/Progress.h"
#include "app/Splash.h"
#include "app/StnStats.h"
#include "app/SystemInformation.h"
#include "app/TechnicalSupport.h"
#include "app/startup/ModalWindows.h"
#include "app/startup/Termination.h"
#include "engine/CommonData.h"
#include "engine/ReadTraceFile.h"
#include "engine/dialogs/PortsForm.h"
#include "engine/dialogs/ProcessTraceForm.h"
#include "library/DualListDialog.h"
#include "library/PassingWindow.h"
#include "library/global/DisplayGuard.h"
#include "platform/EventPump.h"
#include "platform/Registry.h"
#include "platform/RootEnvironment.h"
#include "printing/PageRenderer.h"
#include "printing/Preview.h"
#include "printing/PrintSelection.h"
#include "printing/PrintSelection2.h"
#include "printing/PrintStatus.h"
#include "printing/TimelinePages.h"
#include "toolbox/LatencyAnalysis.h"
#include "toolbox/ProblemAnalysisForm.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/Settings.h"
#include "toolbox/ThroughputAnalysis.h"
#include "toolbox/VisualizerAttributes.h"
#include "toolbox/WhatIfAnalysis.h"

// Outside any namespace: the resource initialiser is a global function.
static void InitToolboxResources() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(toolbox); });
}

namespace {

// A window whose creation fails is reported like any other unhandled
// exception; the program goes on without it (without the main window it
// ends at once).
template <class T>
void Create(T*& global, TWindowName name) {
  try {
    global = new T();
  } catch (...) {
    global = nullptr;
    HandleCurrentException();
    return;
  }
  ApplicationWindows.push_back({global, name, [&global] { global = nullptr; }});
}

// After a termination request nobody may be left to close a box (a
// logout), and the program must end: the warning goes to standard error.
void SayAtEnd(const QString& text) {
  if (TerminationSignal() != 0)
    std::fprintf(stderr, "Pelorant: %s\n", text.toLocal8Bit().constData());
  else
    MainMessageBox(QMessageBox::Warning, QStringLiteral("Pelorant"), text);
}

// Where the lines left out were: "before the first section and in [A],
// [B], [C] and 2 more sections".
QString LeftOutPlaces(const TPartlyReadHive& file) {
  QStringList named;
  for (const std::string& section : file.Sections) named << QStringLiteral("[%1]").arg(QString::fromStdString(section));
  QString sections;
  if (file.MoreSections > 0)
    sections = named.join(QStringLiteral(", ")) +
               QStringLiteral(" and %1 more section%2").arg(file.MoreSections).arg(file.MoreSections == 1 ? QString() : QStringLiteral("s"));
  else if (named.size() > 1)
    sections = QStringList(named.mid(0, named.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" and ") +
               named.back();
  else if (!named.isEmpty())
    sections = named.front();
  if (!file.BeforeFirstSection) return QStringLiteral("in ") + sections;
  return sections.isEmpty() ? QStringLiteral("before the first section")
                            : QStringLiteral("before the first section and in ") + sections;
}

// Said once, at the end, so settings are never lost without a word.
void ReportSettingsFiles(bool saved) {
  for (const std::string& file : TakeSetAsideHiveFiles())
    SayAtEnd(QStringLiteral("Pelorant could not read its settings file, so its settings were reset. "
                            "The old file was kept as %1.")
                 .arg(QString::fromStdString(file)));
  for (const TPartlyReadHive& file : TakePartlyReadHiveFiles())
    SayAtEnd(QStringLiteral("Pelorant could not read some lines of its settings file and left them out of its "
                            "settings. The lines left out are %1. The file as it was is kept as %2.")
                 .arg(LeftOutPlaces(file), QString::fromStdString(file.File)));
  if (!saved)
    SayAtEnd(QStringLiteral("Pelorant could not save its settings: %1.")
                 .arg(QString::fromStdString(RegistrySaveError())));
}

}  // namespace

void SetApplicationNames() {
  QApplication::setApplicationName(QStringLiteral("Pelorant"));
  // No display name: the platform would append it to every caption. The
  // application title goes to the main window's task-bar text alone.
  ApplicationTitle = QStringLiteral("Pelorant");
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/MAINICON")));
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  return NotifyGuarded([&] { return QApplication::notify(receiver, event); });
}

void CreateWindows() {
  InstallModalWindowKeeper();  // before the first dialog can be shown
  InstallActivationKeeper();
  InitProgramResources();
  InitToolboxResources();
  // The timeline report's pages come from the toolbox's timeline.
  SetTimelinePageRenderer(&ToolboxTimelinePages());
  SplashEndTick = TickCount() + WaitTimes().SplashMs;  // modulo 2^32

  // Windows created before the splash is shown.
  Create(SplashForm, WindowNames::SplashForm);
  Create(PreviewForm, WindowNames::PreviewForm);
  Create(ProcessTraceFileForm, WindowNames::ProcessTraceFileForm);  // installs the reading callbacks
  Create(ProblemSettings, WindowNames::ProblemSettings);
  Create(VisualizerAttributes, WindowNames::VisualizerAttributes);
  Create(Progress, WindowNames::Progress);  // the analysis progress window

  if (SplashForm) {
    SplashForm->show();
    SplashForm->repaint();
    QCoreApplication::processEvents();
  }

  // The rest, the main window last.
  Create(ServerPorts, WindowNames::ServerPorts);
  Create(PrintSelectionForm, WindowNames::PrintSelectionForm);
  Create(PrintSelectionForm2, WindowNames::PrintSelectionForm2);
  Create(AboutForm, WindowNames::AboutForm);
  Create(ChartPropertiesForm, WindowNames::ChartPropertiesForm);  // holds the chart settings the main window reads into it
  Create(DualListDialogForm, WindowNames::DualListDialogForm);
  Create(ErrorInformationForm, WindowNames::ErrorInformationForm);  // installs the exception handler
  Create(LatencyAnalysisForm, WindowNames::LatencyAnalysisForm);
  Create(NetworkStatisticsForm, WindowNames::NetworkStatisticsForm);
  Create(PrintStatusForm, WindowNames::PrintStatusForm);
  Create(QuendarixToolboxForm, WindowNames::QuendarixToolboxForm);
  Create(ProblemAnalysisForm, WindowNames::ProblemAnalysisForm);
  Create(StationStats, WindowNames::StationStats);
  Create(SystemInformationForm, WindowNames::SystemInformationForm);
  Create(TechnicalSupportForm, WindowNames::TechnicalSupportForm);
  Create(ThroughputAnalysisForm, WindowNames::ThroughputAnalysisForm);
  Create(WhatIfAnalysisForm, WindowNames::WhatIfAnalysisForm);
  Create(MainForm, WindowNames::MainForm);  // reads the settings, waits out and frees the splash
  if (MainForm && ApplyApplicationTitle) ApplyApplicationTitle(ApplicationTitle);
}

void DestroyWindows() {
  // Reverse creation order: the main window first (it writes the settings),
  // then the others, each saving its own placement as it goes; all of it is
  // one save of the hive.
  bool saved = true;
  // The program is ending: no window it closes now gives the keyboard back.
  RemoveActivationKeeper();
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
  RemoveModalWindowKeeper();  // after the last message box
}

int RunProgram(int argc, char** argv) {
  // Before Qt or anything else reads or writes a file where the environment
  // points.
  if (const std::string refusal = ForeignFolderInEnvironment("Pelorant"); !refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return 1;
  }
  InstallTraceProcessing();
  TDisplayGuard display("Pelorant", "its windows");
  TApplication app(argc, argv);
  display.End();
  // QApplication has set the process locale: counts take its separators;
  // number conversions stay locale-independent.
  NumberLocale = SystemNumberLocale();
  std::setlocale(LC_NUMERIC, "C");
  InitProgramResources();
  SetApplicationNames();
  SetEventPumpHandler([] { QCoreApplication::processEvents(); });

  CommandLineArgument = argc > 1 && argv[1] ? argv[1] : "";

  // From here a termination request ends the program as File > Exit does.
  InstallTerminationHandling();
  int result = 1;
  CreateWindows();
  // A request that came during start-up leaves the loop unstarted.
  if (MainForm && TerminationSignal() == 0) {
    QObject::connect(MainForm, &TMainForm::Closed, &app, &QCoreApplication::quit);
    MainForm->show();
    // Without a window manager nobody gives the first window the keyboard.
    MainForm->activateWindow();
    result = app.exec();
  }
  DestroyWindows();
  SetEventPumpHandler(nullptr);
  const int request = TerminationSignal();
  RemoveTerminationHandling();
  EndAsTerminationSignalled(request);
  return result;
}
