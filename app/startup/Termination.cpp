#include "app/startup/Termination.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "app/Main.h"
#include "app/Program.h"
#include "engine/ReadTraceFile.h"
#include "engine/dialogs/ProcessTraceForm.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];
// Until the main window has closed, the end is tried again at this
// interval: a dialog or a message box may come up after the first try.
constexpr int kEndIntervalMs = 50;

std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written in a signal handler");
int gPipe[2] = {-1, -1};
struct sigaction gOldActions[kSignalCount];
bool gTaken[kSignalCount] = {};
bool gInstalled = false;
QSocketNotifier* gNotifier = nullptr;
QTimer* gEndTimer = nullptr;

extern "C" void OnTerminationSignal(int sig) {
  const int savedErrno = errno;
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  int none = 0;
  if (!gSignal.compare_exchange_strong(none, sig)) {
    // Another thread took a request a moment ago: this one ends the
    // process at once, as soon as the handler returns.
    sigaction(sig, &defaultAction, nullptr);
    raise(sig);
    errno = savedErrno;
    return;
  }
  // Any further request takes the default action, which ends the process
  // at once.
  for (int i = 0; i < kSignalCount; ++i)
    if (gTaken[i]) sigaction(kSignals[i], &defaultAction, nullptr);
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(gPipe[1], &byte, 1);
  errno = savedErrno;
}

// Windows being asked to go whose asking has not returned: one that raises
// a box as it closes waits in that box's loop, and is not asked again from
// inside it.
std::vector<QPointer<QWidget>> gClosing;

bool BeingClosed(QWidget* w) { return std::find(gClosing.begin(), gClosing.end(), w) != gClosing.end(); }

template <class F>
void AskToGo(QWidget* w, F ask) {
  if (BeingClosed(w)) return;
  gClosing.emplace_back(w);
  ask();
  gClosing.pop_back();  // the asks inside this one have taken theirs off
}

// One try at the end. Menus and modal dialogs each run an event loop of
// their own inside the main one: closing them lets the loops below return.
// A box that a closing window raises is a modal dialog too, put away by the
// next try, which runs inside that box's loop.
void CloseWindowsAndStopRead() {
  for (int n = 0; n < 16; ++n) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
  }
  for (const QPointer<QWidget> w : QApplication::topLevelWidgets()) {
    if (!w || !w->isVisible() || !w->isModal()) continue;
    AskToGo(w, [&w] {
      if (auto* dialog = qobject_cast<QDialog*>(w.data())) {
        dialog->reject();
        // A dialog that keeps itself up on Escape is put away all the same.
        if (w && w->isVisible()) dialog->done(QDialog::Rejected);
      } else {
        w->close();
      }
    });
  }
  // A read stops after its current frame, and once it is done its closing
  // wait ends, as the dialog's button does both.
  if (ReadInProgress()) {
    if (ProcessTraceFileForm)
      ProcessTraceFileForm->CancelButtonClick();
    else
      RequestReadStop();
  }
  // Refused while a file is processed into the window: the read, then the
  // analysis of the views, whose closing and settle waits the request has
  // ended. Once that is over the window closes itself, or the next try
  // closes it, and its closing quits the application's loop.
  if (MainForm)
    AskToGo(MainForm, [] { MainForm->close(); });
  else
    QCoreApplication::quit();
}

void OnRequestByte() {
  char bytes[16];
  while (read(gPipe[0], bytes, sizeof bytes) > 0) {
  }
  if (gEndTimer->isActive()) return;
  ProgramEndRequested = true;
  gEndTimer->start();
  CloseWindowsAndStopRead();
}

}  // namespace

void InstallTerminationHandling() {
  if (gInstalled || !qApp) return;
  if (pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gPipe[0] = gPipe[1] = -1;
    return;  // the signals keep their default action
  }
  gInstalled = true;
  gSignal = 0;
  gNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(gNotifier, &QSocketNotifier::activated, gNotifier, [] { OnRequestByte(); });
  gEndTimer = new QTimer(qApp);
  gEndTimer->setInterval(kEndIntervalMs);
  // Queued: the timer's own event returns at once, so the timer goes on
  // firing inside a box's loop that a try has started.
  QObject::connect(gEndTimer, &QTimer::timeout, gEndTimer, [] { CloseWindowsAndStopRead(); },
                   Qt::QueuedConnection);

  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  for (int s : kSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < kSignalCount; ++i) {
    sigaction(kSignals[i], nullptr, &gOldActions[i]);
    // Started under nohup, or in the background by a shell: stays so.
    gTaken[i] = gOldActions[i].sa_handler != SIG_IGN;
    if (gTaken[i]) sigaction(kSignals[i], &action, nullptr);
  }
}

void RemoveTerminationHandling() {
  if (!gInstalled) return;
  for (int i = 0; i < kSignalCount; ++i)
    if (gTaken[i]) sigaction(kSignals[i], &gOldActions[i], nullptr);
  delete gNotifier;
  gNotifier = nullptr;
  delete gEndTimer;
  gEndTimer = nullptr;
  close(gPipe[0]);
  close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
  gInstalled = false;
  gSignal = 0;
  ProgramEndRequested = false;
}

int TerminationSignal() { return gSignal.load(); }

void EndAsTerminationSignalled(int sig) {
  if (sig == 0) return;
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigaction(sig, &defaultAction, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);  // not reached: the default action of each of them ends the process
}
