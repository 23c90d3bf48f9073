#include "app/Placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "library/global/ScreenCentre.h"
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

// Windows the window manager frames alike: of one type, and both of a fixed
// size or both resizable (a resizable window may get a grip in its frame).
bool FramedAlike(const QWidget* a, const QWidget* b) {
  const auto fixed = [](const QWidget* w) { return w->minimumSize() == w->maximumSize(); };
  return a->windowType() == b->windowType() && fixed(a) == fixed(b);
}

// Follows one window through the session: whether it has been shown (so it
// has a position of its own, even one the window manager chose) and the
// frame it had when last shown. A window gets its watch when its placement
// is first restored, fitted or shown, which is before its first showing.
class TPlacementWatch : public QObject {
 public:
  explicit TPlacementWatch(QWidget* form) : QObject(form), FForm(form), FShown(form->isVisible()) {
    form->installEventFilter(this);
  }
  bool Shown() const { return FShown; }
  QSize LastFrame() const { return FLastFrame; }
  void NoteFrame() {
    if (const QSize frame = FrameExtra(FForm); FForm->isVisible() && !frame.isEmpty()) FLastFrame = frame;
  }

  static TPlacementWatch* Of(QWidget* form) {
    if (TPlacementWatch* watch = Find(form)) return watch;
    return new TPlacementWatch(form);
  }
  static TPlacementWatch* Find(const QWidget* form) {
    for (QObject* child : form->children())
      if (auto* watch = dynamic_cast<TPlacementWatch*>(child)) return watch;
    return nullptr;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != FForm) return false;
    switch (event->type()) {
      case QEvent::Show:
        FShown = true;
        [[fallthrough]];
      case QEvent::Move:
      case QEvent::Resize:
        NoteFrame();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QWidget* FForm;
  bool FShown;
  QSize FLastFrame;
};

// What the window manager adds around the window. Before it is shown a
// window has no frame yet: it gets the one it had when last shown, or the
// one of a window on the screen that is framed alike. Without either none
// is reserved; the fit is made again once the window is framed.
QSize ExpectedFrame(const QWidget* form) {
  const QSize own = FrameExtra(form);
  if (!own.isEmpty() || Frameless(form)) return own.expandedTo(QSize(0, 0));
  if (const TPlacementWatch* watch = TPlacementWatch::Find(form); watch && !watch->LastFrame().isEmpty())
    return watch->LastFrame();
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other == form || !other->isVisible() || Frameless(other) || !FramedAlike(form, other)) continue;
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

// A window that was neither shown nor given a position (a restored one, or
// its design position) has no placement yet: its first showing leaves it to
// the window manager or centres it.
bool HasPlacement(const QWidget* form) {
  if (form->testAttribute(Qt::WA_Moved)) return true;
  const TPlacementWatch* watch = TPlacementWatch::Find(form);
  return watch ? watch->Shown() : form->isVisible();
}

// The content of a window that scrolls where its screen is too small for
// it (ScrollContentWhenSmall).
class TScrolledContent : public QObject {
 public:
  TScrolledContent(QWidget* form, QScrollArea* scroll, bool fixed)
      : QObject(form), FForm(form), FScroll(scroll), FContent(scroll->widget()), FFixed(fixed) {
    if (FContent) FContent->installEventFilter(this);
  }

  static TScrolledContent* Find(const QWidget* form) {
    for (QObject* child : form->children())
      if (auto* content = dynamic_cast<TScrolledContent*>(child)) return content;
    return nullptr;
  }

  // The window's least (or fixed) size: the content's, within the room its
  // screen leaves it.
  void Bound() {
    const QWidget* content = FScroll->widget();
    const QRect area = AvailableArea(FForm);
    if (!content || area.isEmpty()) return;
    const QSize room = (area.size() - ExpectedFrame(FForm)).expandedTo(QSize(1, 1));
    const QSize need = content->minimumSize().expandedTo(content->minimumSizeHint());
    const int bar = FScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FScroll);
    const QSize least = ScrolledLeastSize(need, room, bar);
    if (FFixed) {
      if (FForm->minimumSize() != least || FForm->maximumSize() != least) FForm->setFixedSize(least);
    } else if (FForm->minimumSize() != least) {
      FForm->setMinimumSize(least);
    }
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The content's least size changed (a list that widened to its entries).
    if (event->type() == QEvent::LayoutRequest && watched == FContent) Bound();
    return false;
  }

 private:
  QWidget* FForm;
  QScrollArea* FScroll;
  QObject* FContent;
  bool FFixed;
};

}  // namespace

QSize ScrolledLeastSize(const QSize& content, const QSize& room, int bar) {
  // A bar one way takes room the other way.
  const int w = content.width() + (content.height() > room.height() ? bar : 0);
  const int h = content.height() + (content.width() > room.width() ? bar : 0);
  return {std::min(w, room.width()), std::min(h, room.height())};
}

namespace {

// The whole control in sight, with a little room around it; of one larger
// than the view its top left. (ensureWidgetVisible keeps only a text box's
// cursor in sight, not the box.)
void ScrollIntoSight(QScrollArea* scroll, const QWidget* control) {
  const QRect r(control->mapTo(scroll->widget(), QPoint(0, 0)), control->size());
  constexpr int kRoom = 6;
  scroll->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + kRoom, r.height() / 2 + kRoom);
}

}  // namespace

void ScrollToFocus(QScrollArea* scroll) {
  if (!scroll || !qApp) return;
  // From the loop, once the layouts that the change set off have run (a
  // page may settle its height after the control took the focus), and
  // never while a window that is going takes its controls with it.
  QObject::connect(qApp, &QApplication::focusChanged, scroll, [scroll = QPointer<QScrollArea>(scroll)](QWidget*, QWidget* now) {
    if (!now) return;
    QTimer::singleShot(0, now, [scroll, now] {
      if (scroll && scroll->widget() && scroll->widget()->isAncestorOf(now) && now->hasFocus())
        ScrollIntoSight(scroll, now);
    });
  });
}

void ScrollContentWhenSmall(QWidget* form, QScrollArea* scroll, bool fixedSize) {
  if (!form || !scroll || TScrolledContent::Find(form)) return;
  (new TScrolledContent(form, scroll, fixedSize))->Bound();
  ScrollToFocus(scroll);
}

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

QRect FitIntoArea(const QRect& geometry, const QRect& area, const QSize& least, const QSize& frameExtra) {
  int32_t x = geometry.x(), y = geometry.y(), w = geometry.width(), h = geometry.height();
  FitAxis(x, w, area.left(), area.width(), least.width(), frameExtra.width());
  FitAxis(y, h, area.top(), area.height(), least.height(), frameExtra.height());
  return QRect(x, y, w, h);
}

namespace {

// The fit; mayMove false leaves the position as it is.
void FitOnScreen(QWidget* form, bool mayMove) {
  if (!form || !form->isWindow() || (form->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  const QRect area = AvailableArea(form);
  if (area.isEmpty()) return;
  if (TScrolledContent* content = TScrolledContent::Find(form)) content->Bound();
  // Fit again once the real frame is known: the guess may be short of it.
  // A window the window manager places stays where it puts it: as its frame
  // comes, the widget may still hold the position it had before the frame,
  // which would read as lying outside.
  if (FrameExtra(form).isEmpty() && !Frameless(form)) {
    TPlacementWatch* watch = TPlacementWatch::Of(form);
    const bool placed = HasPlacement(form);
    WhenFramed(form, [form, watch, placed] {
      watch->NoteFrame();
      FitOnScreen(form, placed);
    });
  }
  const QRect fit = FitIntoArea(QRect(form->pos(), form->size()), area, LeastSize(form), ExpectedFrame(form));
  if (fit.size() != form->size()) form->resize(fit.size());
  // A window not placed yet keeps its position unset, so that its first
  // showing still leaves it to the window manager.
  if (mayMove && fit.topLeft() != form->pos() && HasPlacement(form)) form->move(fit.topLeft());
}

}  // namespace

void KeepFormOnScreen(QWidget* form) { FitOnScreen(form, true); }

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
  if (!form) return false;
  TPlacementWatch::Of(form);
  TRegistry reg(THive::CurrentUser);
  if (!reg.OpenKeyReadOnly(kPlacementKey)) return false;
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
  // Without a placement of its own the window writes none, so that the next
  // start places it as this one would have.
  if (!form || !HasPlacement(form)) return;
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
  TPlacementWatch::Of(form);
  if (form->isMinimized()) form->setWindowState(form->windowState() & ~Qt::WindowMinimized);
  // By now the frame the window manager draws is known.
  KeepFormOnScreen(form);
  form->show();
  form->raise();
  form->activateWindow();
}
