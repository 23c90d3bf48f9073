#include "library/global/ScreenCentre.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// The frame as the window system has it now. The widget learns of its frame
// only when the window moves, and a window manager may finish framing a
// window without moving it, which leaves the widget with a frame taken
// halfway (none, or one smaller than the window).
QMargins FrameMargins(const QWidget* w) {
  if (const QWindow* window = w->windowHandle(); window && window->handle()) return window->frameMargins();
  const QRect frame = w->frameGeometry();
  const QRect own = w->geometry();
  return {own.left() - frame.left(), own.top() - frame.top(), frame.right() - own.right(), frame.bottom() - own.bottom()};
}

bool Mapped(const QWidget* w) {
  const QWindow* window = w->windowHandle();
  return window && window->isExposed();
}

// One axis: where the outer edge goes; size is the window's own size.
int32_t CentreAxis(int32_t size, int32_t areaPos, int32_t areaSize, int32_t frame) {
  const int64_t outer = static_cast<int64_t>(size) + std::max(frame, 0);
  const int64_t spare = static_cast<int64_t>(areaSize) - outer;
  // Halving rounds down, also for an odd spare.
  const int64_t offset = spare > 0 ? spare / 2 : 0;
  return static_cast<int32_t>(areaPos + offset);
}

void Centre(QWidget* form) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  if (area.isEmpty()) return;
  const QRect at = CentreInArea(QRect(form->pos(), form->size()), area, FrameExtra(form).expandedTo(QSize(0, 0)));
  // Where its own area goes, inside the frame it has now. move() puts the
  // own area at the given corner plus the frame the widget last knew of,
  // so that frame is taken off again.
  const QMargins frame = FrameMargins(form);
  const QPoint own = at.topLeft() + QPoint(std::max(frame.left(), 0), std::max(frame.top(), 0));
  const QPoint known = form->geometry().topLeft() - form->frameGeometry().topLeft();
  // Moved even where it stands already: a window never moved would get
  // the dialog's own placing over its owner.
  form->move(own - known);
}

// Waits, for one window, until the window manager has put it in its frame.
class TFrameWatch : public QObject {
 public:
  explicit TFrameWatch(QWidget* form) : QObject(form), FForm(form) { form->installEventFilter(this); }
  void Add(std::function<void()> action) { FActions.push_back(std::move(action)); }

  static TFrameWatch* Of(QWidget* form) {
    for (QObject* child : form->children())
      if (auto* watch = dynamic_cast<TFrameWatch*>(child)) return watch;
    return new TFrameWatch(form);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != FForm || FActions.empty()) return false;
    switch (event->type()) {
      // The window manager frames a window without a word to the widget;
      // by its first painting after the mapping the frame is known. Before
      // it maps the window the frame may be one it is still putting
      // together (the window not yet moved inside it).
      case QEvent::Show:
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Paint:
      case QEvent::WindowActivate:
        if (FForm->isVisible() && Mapped(FForm) && !FrameExtra(FForm).isEmpty()) {
          std::vector<std::function<void()>> actions;
          actions.swap(FActions);
          for (const auto& action : actions) action();
        }
        break;
      case QEvent::Hide:
        FActions.clear();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget* FForm;
  std::vector<std::function<void()>> FActions;
};

}  // namespace

QSize FrameExtra(const QWidget* w) {
  const QMargins frame = FrameMargins(w);
  return {frame.left() + frame.right(), frame.top() + frame.bottom()};
}

bool Frameless(const QWidget* w) { return w->windowFlags() & Qt::FramelessWindowHint; }

void WhenFramed(QWidget* form, std::function<void()> action) {
  if (form) TFrameWatch::Of(form)->Add(std::move(action));
}

QRect CentreInArea(const QRect& geometry, const QRect& area, const QSize& frameExtra) {
  const int32_t x = CentreAxis(geometry.width(), area.left(), area.width(), frameExtra.width());
  const int32_t y = CentreAxis(geometry.height(), area.top(), area.height(), frameExtra.height());
  return QRect(QPoint(x, y), geometry.size());
}

void CentreOnScreen(QWidget* form) {
  if (!form || !form->isWindow() || (form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  if (FrameExtra(form).isEmpty() && !Frameless(form)) WhenFramed(form, [form] { Centre(form); });
  Centre(form);
}
