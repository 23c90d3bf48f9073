#include "library/PassingWindow.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QWidget>
#include <QWindow>
#include <algorithm>

TActivationKeeper* ActivationKeeper = nullptr;

namespace {

bool Usable(const QWidget* w) { return w && w->isVisible() && !w->isMinimized(); }

QWidget* MainWindowBesides(const QWidget* passing) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w != passing && qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
  return nullptr;
}

// Whether the program has the keyboard and no shown window of it other
// than passing holds it: a popup (a menu, a completion list) counts as the
// window it belongs to. The platform's focus, not
// QApplication::activeWindow, which Qt clears as the active window is
// hidden. A window already hidden may still hold it for a moment.
bool KeysLeftBy(const QWidget* passing) {
  const QWindow* focus = QGuiApplication::focusWindow();
  if (!focus) return false;
  const QWidget* w = nullptr;
  for (const QWidget* t : QApplication::topLevelWidgets())
    if (t->windowHandle() == focus) w = t;
  while (w && (w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip)) {
    const QWidget* owner = WindowOwner(w);
    if (!owner && w->focusProxy()) owner = w->focusProxy()->window();
    if (!owner) return true;
    w = owner;
  }
  return !w || w == passing || !w->isVisible();
}

// Windows the keyboard goes to and comes back from; menus, tips and the
// splash never take it.
bool TakesTheKeyboard(const QWidget* w) {
  if (!w->isWindow()) return false;
  switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Tool:
      return true;
    default:
      return false;
  }
}

}  // namespace

QWidget* WindowOwner(const QWidget* window) {
  if (!window) return nullptr;
  if (QWidget* parent = window->parentWidget()) return parent->window();
  const QWindow* handle = window->windowHandle();
  const QWindow* owner = handle ? handle->transientParent() : nullptr;
  if (!owner) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowHandle() == owner) return w;
  return nullptr;
}

void GiveActivationBack(QWidget* passing, QWidget* passedOver) {
  if (!passing) return;
  // Else another application has the keyboard, or a window of the program
  // the user went on in.
  if (!KeysLeftBy(passing)) return;
  QWidget* to = passedOver != passing && Usable(passedOver) ? passedOver : nullptr;
  if (!to) to = WindowOwner(passing);
  if (!Usable(to)) to = MainWindowBesides(passing);
  if (!Usable(to) || to == passing) return;
  // Asked of the window itself: QWidget::activateWindow does nothing where
  // Qt still counts the window active through the one going.
  if (QWindow* handle = to->windowHandle()) handle->requestActivate();
}

void ShowPassing(QWidget* passing) {
  if (!passing) return;
  passing->setAttribute(Qt::WA_ShowWithoutActivating, QGuiApplication::focusWindow() == nullptr);
  passing->show();
}

bool TActivationKeeper::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type != QEvent::Show && type != QEvent::Hide) || event->spontaneous() || !watched->isWidgetType())
    return QObject::eventFilter(watched, event);
  auto* w = static_cast<QWidget*>(watched);
  if (!TakesTheKeyboard(w)) return QObject::eventFilter(watched, event);
  QPointer<QWidget> passedOver;
  for (const TPassing& p : FShown)
    if (p.Window == w) passedOver = p.PassedOver;
  FShown.erase(std::remove_if(FShown.begin(), FShown.end(),
                              [w](const TPassing& p) { return !p.Window || p.Window == w; }),
               FShown.end());
  if (type == QEvent::Show) {
    // Sent before the window is on the screen: the active window is still
    // the one it passes over.
    QWidget* active = QApplication::activeWindow();
    FShown.push_back({w, active != w ? active : nullptr});
  } else {
    // Sent once the window is off the screen.
    GiveActivationBack(w, passedOver);
  }
  return QObject::eventFilter(watched, event);
}

void InstallActivationKeeper() {
  if (ActivationKeeper || !qApp) return;
  ActivationKeeper = new TActivationKeeper(qApp);
  qApp->installEventFilter(ActivationKeeper);
}

void RemoveActivationKeeper() {
  delete ActivationKeeper;  // which also takes it off the application
  ActivationKeeper = nullptr;
}
