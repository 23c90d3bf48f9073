#include "app/Placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "app/Main.h"
#include "platform/Registry.h"

namespace {

// The screen the window is on, judged by its centre; the primary screen
// when that point is on none (a placement of a screen no longer there).
QRect AvailableArea(const QWidget* form) {
  const QRect frame = form->frameGeometry();
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect();
}

QSize FrameExtra(const QWidget* w) { return w->frameGeometry().size() - w->size(); }

// What the window manager adds around the window. Before its first show a
// window has no frame yet; it will get the one the other framed windows
// have, so that one is reserved.
QSize ExpectedFrame(const QWidget* form) {
  const QSize own = FrameExtra(form);
  if (!own.isEmpty() || (form->windowFlags() & Qt::FramelessWindowHint)) return own.expandedTo(QSize(0, 0));
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other == form || !other->isVisible() || (other->windowFlags() & Qt::FramelessWindowHint)) continue;
    const QSize extra = FrameExtra(other);
    if (!extra.isEmpty()) return extra;
  }
  return QSize(0, 0);
}

// The least size the window can take: the one set on it, else its layout's.
QSize LeastSize(const QWidget* form) {
  const QSize set = form->minimumSize();
  return set.isNull() ? form->minimumSizeHint().expandedTo(QSize(0, 0)) : set;
}

}  // namespace

void FitAxis(int32_t& pos, int32_t& size, int32_t areaPos, int32_t areaSize, int32_t least, int32_t frame) {
  least = std::max(least, 0);
  frame = std::max(frame, 0);
  const int64_t room = static_cast<int64_t>(areaSize) - frame;
  if (size > room) size = static_cast<int32_t>(std::max<int64_t>(room, least));
  const int64_t end = static_cast<int64_t>(areaPos) + areaSize;
  int64_t p = pos;
  if (p + size + frame > end) p = end - size - frame;
  if (p < areaPos) p = areaPos;
  pos = static_cast<int32_t>(p);
}

void KeepFormOnScreen(QWidget* form) {
  if (!form || !form->isWindow() || (form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  const QRect area = AvailableArea(form);
  if (area.isEmpty()) return;
  const QSize frame = ExpectedFrame(form);
  const QSize least = LeastSize(form);
  int32_t x = form->x(), y = form->y(), w = form->width(), h = form->height();
  FitAxis(x, w, area.left(), area.width(), least.width(), frame.width());
  FitAxis(y, h, area.top(), area.height(), least.height(), frame.height());
  if (QSize(w, h) != form->size()) form->resize(w, h);
  if (QPoint(x, y) != form->pos()) form->move(x, y);
}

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
  if (restoreSize) form->resize(p->Width, p->Height);
  form->move(p->Left, p->Top);
  // The placement may come from a larger screen, or one no longer there.
  KeepFormOnScreen(form);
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
  // By now the frame the window manager draws is known.
  KeepFormOnScreen(form);
  form->show();
  form->raise();
  form->activateWindow();
}
