#include "app/startup/ModalWindows.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "library/PassingWindow.h"

TModalWindowKeeper* ModalWindowKeeper = nullptr;

namespace {

// Every shown modal window, each followed by the windows it belongs to.
std::vector<QWidget*> ModalWindowsAndOwners() {
  std::vector<QWidget*> windows;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->isModal()) continue;
    for (QWidget* x = w; x && std::find(windows.begin(), windows.end(), x) == windows.end(); x = WindowOwner(x))
      windows.push_back(x);
  }
  return windows;
}

}  // namespace

bool TModalWindowKeeper::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowStateChange && watched->isWidgetType() && !FPending) {
    auto* w = static_cast<QWidget*>(watched);
    if (w->isWindow() && w->isMinimized()) {
      const std::vector<QWidget*> windows = ModalWindowsAndOwners();
      if (std::find(windows.begin(), windows.end(), w) != windows.end()) {
        // Once the window system has done minimizing; the windows that go
        // with it are restored together.
        FPending = true;
        QTimer::singleShot(0, this, [this] { RestoreModalWindows(); });
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

void TModalWindowKeeper::RestoreModalWindows() {
  FPending = false;
  const std::vector<QWidget*> windows = ModalWindowsAndOwners();
  // Owners first, so that each dialog comes back above its own.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    QWidget* w = *it;
    if (!w->isMinimized()) continue;
    w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
    w->show();
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
}

void InstallModalWindowKeeper() {
  if (ModalWindowKeeper || !qApp) return;
  ModalWindowKeeper = new TModalWindowKeeper(qApp);
  qApp->installEventFilter(ModalWindowKeeper);
}

void RemoveModalWindowKeeper() {
  delete ModalWindowKeeper;  // which also takes it off the application
  ModalWindowKeeper = nullptr;
}
