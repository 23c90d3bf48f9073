#include "app/Placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "app/Main.h"
#include "platform/Registry.h"

bool RestoreFormPlacement(QWidget* form, bool restoreSize) {
  TRegistry reg(THive::CurrentUser);
  if (!form || !reg.OpenKeyReadOnly(kPlacementKey)) return false;
  const auto bytes = reg.ReadBinary(form->objectName().toStdString());
  if (!bytes) return false;
  auto p = DecodeFormPlacement(*bytes);
  if (!p) return false;
  switch (p->WindowState) {
    case 1:
      form->setWindowState(Qt::WindowMinimized);
      break;
    case 2:
      form->setWindowState(Qt::WindowMaximized);
      return true;
    default:
      form->setWindowState(Qt::WindowNoState);
      break;
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize size = screen->geometry().size();
    ClampFormPlacement(*p, size.width(), size.height());
  }
  if (restoreSize) form->resize(p->Width, p->Height);
  form->move(p->Left, p->Top);
  return true;
}

void SaveFormPlacement(QWidget* form) {
  if (!form) return;
  TRegistry reg(THive::CurrentUser);
  if (!reg.OpenKey(kPlacementKey, true)) return;
  TFormPlacement p;
  p.Height = form->height();
  p.Left = form->x();
  p.Top = form->y();
  p.Width = form->width();
  p.WindowState = form->isMaximized() ? 2 : form->isMinimized() ? 1 : 0;
  reg.WriteBinary(form->objectName().toStdString(), EncodeFormPlacement(p));
}

void ShowWindowNormal(QWidget* form) {
  if (!form) return;
  if (form->isMinimized()) form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
  form->show();
  form->raise();
  form->activateWindow();
}

