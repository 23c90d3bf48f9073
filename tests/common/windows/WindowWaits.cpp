/*
 * Polls a window's state until Qt and, on X, the X server agree on it. Reader functions run xprop
 * or xwininfo through ToolOutput and pick one value from the printed text; the Wait functions call
 * them from predicates that QTest::qWaitFor repeats while it handles events. Qt's own state is
 * tested first in each predicate, so no process is started until Qt already agrees. Off X the Qt
 * half alone decides.
 */
#include "WindowWaits.h"

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <QWindow>

namespace windowwait {

// Blocks without running the event loop. A failed start, a timeout, a crash and a nonzero exit
// code all give an empty string, just like a tool that prints nothing. After a timeout the process
// is killed and given one more second to end.
QString ToolOutput(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(5000)) {
    p.kill();
    p.waitForFinished(1000);
    return {};
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

namespace {

// Dereferences the window handle, so callers check HasWindow first.
QString Id(QWidget* w) { return QString::number(w->windowHandle()->winId()); }

// The platform handle is tested too because QWindow::winId() would create a missing native window,
// and a query would then change what it observes.
bool HasWindow(QWidget* w) { return w && w->windowHandle() && w->windowHandle()->handle(); }

}  // namespace

bool OnX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

QString WmState(QWidget* w) {
  if (!HasWindow(w)) return {};
  const QString out = ToolOutput(QStringLiteral("xprop"), {QStringLiteral("-id"), Id(w), QStringLiteral("WM_STATE")});
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("window state: (\\w+)")).match(out);
  return m.hasMatch() ? m.captured(1) : QString();
}

std::optional<QMargins> FrameExtents(QWidget* w) {
  if (!HasWindow(w)) return std::nullopt;
  const QString out =
      ToolOutput(QStringLiteral("xprop"), {QStringLiteral("-id"), Id(w), QStringLiteral("_NET_FRAME_EXTENTS")});
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)")).match(out);
  if (!m.hasMatch()) return std::nullopt;
  // The property lists left, right, top, bottom, but QMargins takes left, top, right, bottom,
  // hence captures 1, 3, 2, 4: "= 1, 2, 30, 4" becomes QMargins(1, 30, 2, 4).
  return QMargins(m.captured(1).toInt(), m.captured(3).toInt(), m.captured(2).toInt(), m.captured(4).toInt());
}

QString MapState(QWidget* w) {
  if (!HasWindow(w)) return {};
  const QString out = ToolOutput(QStringLiteral("xwininfo"), {QStringLiteral("-id"), Id(w)});
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Map State: (\\w+)")).match(out);
  return m.hasMatch() ? m.captured(1) : QString();
}

QString TextProperty(QWidget* w, const char* atom) {
  if (!HasWindow(w)) return QStringLiteral("<no window>");
  // Trimming removes the final newline, without which the closing quote could not be the last
  // character.
  const QString line =
      ToolOutput(QStringLiteral("xprop"), {QStringLiteral("-notype"), QStringLiteral("-id"), Id(w), QString::fromLatin1(atom)})
          .trimmed();
  if (line.isEmpty()) return QStringLiteral("<xprop failed>");
  const qsizetype open = line.indexOf(QLatin1String(" = \""));
  if (open < 0 || !line.endsWith(QLatin1Char('"'))) return QStringLiteral("<") + line + ">";
  QString value;
  // Starts after the four characters of ` = "` and stops before the closing quote. A backslash is
  // dropped and the character after it kept, so `a\"b` yields `a"b`.
  for (qsizetype i = open + 4; i < line.size() - 1; ++i) {
    if (line[i] == QLatin1Char('\\') && i + 1 < line.size() - 1) ++i;
    value += line[i];
  }
  return value;
}

bool PositionRequested(QWidget* w) {
  if (!HasWindow(w)) return false;
  const QString out =
      ToolOutput(QStringLiteral("xprop"), {QStringLiteral("-id"), Id(w), QStringLiteral("WM_NORMAL_HINTS")});
  return out.contains(QLatin1String("specified location"));
}

WId ActiveWindowId() {
  const QString out = ToolOutput(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")});
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("window id # (0x[0-9a-fA-F]+)")).match(out);
  return m.hasMatch() ? WId(m.captured(1).toULongLong(nullptr, 16)) : WId(0);
}

// The deadline is checked between polls, so a slow xprop call can carry the wait past timeoutMs.
bool WaitFramed(QWidget* w, int timeoutMs) {
  return QTest::qWaitFor(
      [w] {
        if (!HasWindow(w) || !w->isVisible()) return false;
        if (!OnX11()) return w->windowHandle()->isExposed();
        const std::optional<QMargins> extents = FrameExtents(w);
        // Equality with frameMargins shows that Qt has also taken in the new frame, not just that
        // the property is set.
        return extents && !extents->isNull() && w->windowHandle()->frameMargins() == *extents;
      },
      timeoutMs);
}

bool WaitMapped(QWidget* w, int timeoutMs) {
  return QTest::qWaitFor(
      [w] {
        if (!HasWindow(w) || !w->isVisible() || !w->windowHandle()->isExposed()) return false;
        return !OnX11() || MapState(w) == QLatin1String("IsViewable");
      },
      timeoutMs);
}

bool WaitMinimized(QWidget* w, int timeoutMs) {
  return QTest::qWaitFor(
      [w] {
        if (!HasWindow(w) || !w->isMinimized()) return false;
        return !OnX11() || (WmState(w) == QLatin1String("Iconic") && MapState(w) == QLatin1String("IsUnMapped"));
      },
      timeoutMs);
}

bool WaitRestored(QWidget* w, int timeoutMs) {
  return QTest::qWaitFor(
      [w] {
        if (!HasWindow(w) || w->isMinimized() || !w->isVisible() || !w->windowHandle()->isExposed()) return false;
        return !OnX11() || (WmState(w) == QLatin1String("Normal") && MapState(w) == QLatin1String("IsViewable"));
      },
      timeoutMs);
}

bool WaitActive(QWidget* w, int timeoutMs) {
  return QTest::qWaitFor(
      [w] {
        if (!HasWindow(w) || QApplication::activeWindow() != w || !w->isActiveWindow()) return false;
        return !OnX11() || ActiveWindowId() == w->windowHandle()->winId();
      },
      timeoutMs);
}

void LayOutNow() {
  // Not a wait: what the loop was left holds no timer, and a layout that
  // changes a size posts its parent's (and a memo its scroll bars) anew.
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents();
}

// The tool's result is dropped, so a failed request shows up only when a later WaitMinimized times
// out.
void MinimizeAsTheUser(QWidget* w) {
  if (!HasWindow(w)) return;
  if (OnX11()) ToolOutput(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), Id(w)});
  else w->windowHandle()->setWindowStates(Qt::WindowMinimized);
}

// Runs the process itself because ToolOutput returns the same empty string for failure and for
// silent success. At 20 ms a key, the 10 s limit leaves room for roughly 500 characters.
bool TypeOnKeyboard(const QString& text) {
  if (!OnX11()) return false;
  QProcess p;
  p.start(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PressKeys(const QString& keys) {
  if (!OnX11()) return false;
  QProcess p;
  p.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("20"), keys});
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace windowwait
