#include "library/PassingWindow.h"

#include <QApplication>
#include <QMainWindow>
#include <QWidget>

namespace {

bool Usable(const QWidget* w) { return w && w->isVisible() && !w->isMinimized(); }

}  // namespace

void GiveActivationBack(QWidget* passing) {
  if (!passing) return;
  const QWidget* active = QApplication::activeWindow();
  // The user went on in another window meanwhile: that one keeps the keys.
  if (active && active != passing && active->isVisible()) return;
  QWidget* to = passing->parentWidget() ? passing->parentWidget()->window() : nullptr;
  if (!Usable(to)) {
    to = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != passing && qobject_cast<QMainWindow*>(w) && w->isVisible()) {
        to = w;
        break;
      }
  }
  if (Usable(to)) to->activateWindow();
}
