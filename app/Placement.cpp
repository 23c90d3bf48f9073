#include "app/Placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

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

namespace {

void PutInt32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Clamps one axis: a window larger than the screen shrinks to it, and one
// that sticks out moves back in.
void ClampAxis(int32_t& pos, int32_t& size, int32_t screen) { FitAxis(pos, size, 0, screen); }

}  // namespace

std::vector<uint8_t> EncodeFormPlacement(const TFormPlacement& p) {
  std::vector<uint8_t> b(FormPlacementSize);
  PutInt32(b, 0, p.Height);
  PutInt32(b, 4, p.Left);
  PutInt32(b, 8, p.Top);
  PutInt32(b, 12, p.Width);
  b[16] = p.WindowState;
  return b;
}

std::optional<TFormPlacement> DecodeFormPlacement(const std::vector<uint8_t>& bytes) {
  if (bytes.size() != FormPlacementSize) return std::nullopt;
  TFormPlacement p;
  p.Height = GetInt32(bytes, 0);
  p.Left = GetInt32(bytes, 4);
  p.Top = GetInt32(bytes, 8);
  p.Width = GetInt32(bytes, 12);
  p.WindowState = bytes[16];
  if (p.Width <= 0 || p.Height <= 0 || p.WindowState > 2) return std::nullopt;
  return p;
}

void ClampFormPlacement(TFormPlacement& p, int32_t screenWidth, int32_t screenHeight) {
  if (p.WindowState == 2) return;
  ClampAxis(p.Left, p.Width, screenWidth);
  ClampAxis(p.Top, p.Height, screenHeight);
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
