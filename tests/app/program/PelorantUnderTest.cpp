// The program as it ships, for the tests that start it and end it by a
// signal: the same start-up, loop and end, with what only a test wants
// given before the program's own arguments:
//   --settle-ms N      the reading and the analysis windows stay up N ms
//                      after their work (the program has no such switch)
//   --step-top-margin  once the command-line trace is read, the timeline's
//                      print dialog is opened and its top margin stepped up
//                      once, not applied; then "ready" goes to standard error
#include <QCoreApplication>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/Main.h"
#include "app/Program.h"
#include "app/startup/Startup.h"
#include "engine/ReadTraceFile.h"
#include "engine/Trace.h"
#include "library/OrvoPanels.h"
#include "platform/EventPump.h"
#include "printing/PrintSelection2.h"
#include "printing/SpinButtons.h"
#include "toolbox/QuendarixToolbox.h"
#include "ui_PrintSelectionForm2.h"
#include "ui_QuendarixToolboxForm.h"

namespace {

bool gStepTopMargin = false;

bool TraceRead() {
  return MainForm && MainForm->isVisible() && !TBusyGuard::IsBusy() && !ReadInProgress() &&
         !CommandLineArgument.empty() && TraceFileName == CommandLineArgument && TotalFrames > 0;
}

void StepTopMarginOnceShown() {
  if (!PrintSelectionForm2 || !PrintSelectionForm2->isVisible()) {
    QTimer::singleShot(20, qApp, StepTopMarginOnceShown);
    return;
  }
  Ui::PrintSelectionForm2* ui = PrintSelectionForm2->Form();
  const QString before = ui->TopMarginPnl->Caption();
  ui->SpinButton2->UpButton()->click();
  std::fprintf(stderr, "%s\n", ui->TopMarginPnl->Caption() != before ? "ready" : "the margin did not step");
}

// Runs inside the application object's constructor.
void OnApplicationCreated() {
  if (!gStepTopMargin) return;
  auto* poll = new QTimer(qApp);
  poll->setInterval(20);
  QObject::connect(poll, &QTimer::timeout, poll, [poll] {
    if (!TraceRead() || !QuendarixToolboxForm) return;
    poll->deleteLater();
    poll->stop();
    QTimer::singleShot(0, qApp, StepTopMarginOnceShown);
    QuendarixToolboxForm->show();
    QuendarixToolboxForm->Form()->ToolButton3->click();  // the dialog's own loop runs here
  });
  poll->start();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(OnApplicationCreated)

int main(int argc, char** argv) {
  std::vector<char*> args{argv[0]};
  TWaitTimes waits;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--settle-ms") == 0 && i + 1 < argc) {
      waits.SettleMs = uint32_t(std::strtoul(argv[++i], nullptr, 10));
    } else if (std::strcmp(argv[i], "--step-top-margin") == 0) {
      gStepTopMargin = true;
    } else {
      args.push_back(argv[i]);
    }
  }
  SetWaitTimesForTests(waits);
  int count = int(args.size());
  args.push_back(nullptr);
  return RunProgram(count, args.data());
}
