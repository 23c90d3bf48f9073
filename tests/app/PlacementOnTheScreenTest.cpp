// The program itself, started twice on one settings folder on the X server
// of the desktop run, with a trace on its command line: at either start the
// main window's frame lies inside the screen's available area, its least
// size fits there too, and it has its design size where the area has room
// for it, else as much of the area as it can take; at the first start the
// window manager places it (the desktop run has a desktop whose area does
// not begin at the screen's corner, too). The desktop run starts
// it on screens of several sizes. In the window itself, at its design size
// and at a smaller one, every page is whole: shown without scrolling at the
// design size, and scrolled, never squeezed, below it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <optional>
#include <string>

#include "AppTestSupport.h"
#include "HiveFixture.h"
#include "TestEnv.h"
#include "TextFitCheck.h"
#include "WindowWaits.h"
#include "app/Main.h"
#include "app/Placement.h"
#include "platform/Registry.h"

static void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }
static void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

// Bounds for a loaded machine running the sanitizer build.
constexpr int kStartMs = 60000;
constexpr int kEndMs = 20000;
constexpr int kToolMs = 10000;
const QSize kDesignSize(850, 643);

// An X tool's standard output; empty when it failed or did not end in time.
QString Tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(kToolMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    p.kill();
    p.waitForFinished(kToolMs);
    return {};
  }
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// The first match's numbers in a tool's output.
std::optional<QList<int>> Numbers(const QString& text, const QString& pattern) {
  const QRegularExpressionMatch m = QRegularExpression(pattern).match(text);
  if (!m.hasMatch()) return std::nullopt;
  QList<int> v;
  for (int i = 1; i <= m.lastCapturedIndex(); ++i) v.append(m.captured(i).toInt());
  return v;
}

// The main window as the X server holds it.
struct TShownWindow {
  QRect Frame;   // the window manager's frame, title bar included
  QSize Client;  // the window's own size
  QSize Least;   // the least size the program asks the window manager for
  bool PositionGiven;  // the program names a position in WM_NORMAL_HINTS
};

std::optional<TShownWindow> ShownWindow(const QString& id) {
  const QString info = Tool("xwininfo", {"-id", id});
  const QString props = Tool("xprop", {"-id", id, "_NET_FRAME_EXTENTS", "WM_NORMAL_HINTS"});
  const auto x = Numbers(info, R"(Absolute upper-left X:\s+(-?\d+))");
  const auto y = Numbers(info, R"(Absolute upper-left Y:\s+(-?\d+))");
  const auto w = Numbers(info, R"(\n\s*Width:\s+(\d+))");
  const auto h = Numbers(info, R"(\n\s*Height:\s+(\d+))");
  // left, right, top, bottom
  const auto e = Numbers(props, R"(_NET_FRAME_EXTENTS\(CARDINAL\) = (\d+), (\d+), (\d+), (\d+))");
  const auto least = Numbers(props, R"(minimum size: (\d+) by (\d+))");
  if (!x || !y || !w || !h || !e || !least || (*e)[2] == 0) return std::nullopt;
  const QRect client(x->at(0), y->at(0), w->at(0), h->at(0));
  return TShownWindow{client.adjusted(-e->at(0), -e->at(2), e->at(1), e->at(3)), client.size(),
                      QSize(least->at(0), least->at(1)), props.contains("specified location")};
}

class MainWindowOnTheScreenTest : public testenv::THiveTest {
 protected:
  void SetUp() override {
    if (!windowwait::OnX11()) GTEST_SKIP() << "needs an X server with a window manager (the desktop run has one)";
    for (const char* tool : {"xdotool", "xwininfo", "xprop"})
      if (Tool("sh", {"-c", QStringLiteral("command -v %1").arg(tool)}).isEmpty()) GTEST_SKIP() << "needs " << tool;
    THiveTest::SetUp();
  }
  void TearDown() override {
    if (FProgram.state() != QProcess::NotRunning) {
      FProgram.kill();
      FProgram.waitForFinished(kEndMs);
    }
    THiveTest::TearDown();
  }

  // Starts the program on the trace and waits until the trace is read (its
  // name is in the main window's caption, the reading windows are gone) and
  // the main window's frame has settled inside the area, or the bound is up.
  // The window as last seen, nullopt when it never showed framed.
  std::optional<TShownWindow> StartAndSettle(const QString& trace) {
    FProgram.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProgram.start(QStringLiteral(PELORANT_BINARY_DIR "/app/Pelorant"), {trace});
    if (!FProgram.waitForStarted(kStartMs)) return std::nullopt;
    const QString pid = QString::number(FProgram.processId());
    const QString caption = "^Pelorant Quendarix .* - " + QRegularExpression::escape(QFileInfo(trace).fileName()) + "$";
    std::optional<TShownWindow> seen;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kStartMs && FProgram.state() == QProcess::Running) {
      const QStringList main = Tool("xdotool", {"search", "--onlyvisible", "--pid", pid, "--name", caption})
                                   .split('\n', Qt::SkipEmptyParts);
      const QStringList all =
          Tool("xdotool", {"search", "--onlyvisible", "--pid", pid}).split('\n', Qt::SkipEmptyParts);
      if (main.size() == 1 && all.size() == 1) {
        seen = ShownWindow(main.front());
        if (seen && Area().contains(seen->Frame)) return seen;
      }
      QThread::msleep(50);
    }
    return seen;
  }
  // Ends the program as a logout does, which saves as File > Exit does.
  bool End() {
    FProgram.terminate();
    return FProgram.waitForFinished(kEndMs);
  }
  static QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  QProcess FProgram;
};

TEST_F(MainWindowOnTheScreenTest, TheFrameLiesInsideTheAreaAtTheFirstStartAndTheNext) {
  const QString trace = QString::fromStdString(
      testenv::GeneratedTrace("screen.snoop", "--frames 300 --clients 4 --servers 2 --seed 7"));
  std::optional<TShownWindow> first;
  for (const char* start : {"first start", "next start"}) {
    SCOPED_TRACE(start);
    const auto shown = StartAndSettle(trace);
    ASSERT_TRUE(shown) << "the main window was not shown in a frame";
    const QSize frameExtra = shown->Frame.size() - shown->Client;
    EXPECT_TRUE(Area().contains(shown->Frame)) << ::testing::PrintToString(shown->Frame) << " in "
                                                << ::testing::PrintToString(Area());
    // Smaller than the area, so the user can make it fit himself.
    EXPECT_LE(shown->Least.width() + frameExtra.width(), Area().width());
    EXPECT_LE(shown->Least.height() + frameExtra.height(), Area().height());
    // The design size where the area has room for it, else as much of the
    // area as the frame can take.
    EXPECT_EQ(shown->Frame.size(), (kDesignSize + frameExtra).boundedTo(Area().size()));
    if (first) {
      // The next start comes back as the first one ended.
      EXPECT_EQ(shown->Frame, first->Frame);
    } else {
      // With no placement stored, where the window goes is the window
      // manager's choice, made inside the area.
      EXPECT_FALSE(shown->PositionGiven) << "the first start names a position of its own";
    }
    first = shown;
    ASSERT_TRUE(End()) << "the program did not end";
    ResetRegistryCache();
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kPlacementKey));
    const auto stored = DecodeFormPlacement(reg.ReadBinary("MainForm").value_or(std::vector<uint8_t>{}));
    ASSERT_TRUE(stored);
    EXPECT_EQ(QSize(stored->Width, stored->Height), shown->Client);
  }
}

// The main window at a size, with a trace on every page.
struct TPagesCase {
  const char* Name;
  QSize Size;
  bool Scrolled;  // smaller than the pages' content
};

class MainWindowPagesTest : public apptest::TProgramTest, public ::testing::WithParamInterface<TPagesCase> {
 protected:
  void BeforeShow() override { MainForm->resize(GetParam().Size); }
  // The window at its size with a trace read, and its scrolled pages.
  void ReadATrace() {
    ASSERT_TRUE(QTest::qWaitFor([] { return MainForm->size() == GetParam().Size; }));
    ASSERT_TRUE(apptest::ProcessTraceOnPage(testenv::GeneratedTrace("pages.snoop", "--frames 300 --errors"),
                                            "FileSummaryTabSheet"));
    scroll = MainForm->findChild<QScrollArea*>();
    pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
    ASSERT_TRUE(scroll && pages);
    content = scroll->widget();
    view = scroll->viewport();
  }
  QScrollArea* scroll = nullptr;
  QTabWidget* pages = nullptr;
  QWidget* content = nullptr;
  QWidget* view = nullptr;
};

TEST_P(MainWindowPagesTest, EveryPageIsWholeAndReachable) {
  ReadATrace();
  if (HasFatalFailure()) return;
  for (int i = 0; i < pages->count(); ++i) {
    SCOPED_TRACE(pages->tabText(i).toStdString());
    pages->setCurrentIndex(i);
    windowwait::LayOutNow();
    EXPECT_EQ(MainForm->size(), GetParam().Size);
    // Laid out at its least size at the smallest, so every text shows whole.
    EXPECT_EQ(textfit::Faults(MainForm), std::vector<std::string>{});
    if (!GetParam().Scrolled) {
      EXPECT_EQ(content->size(), view->size()) << "the page fills the window as it did without scrolling";
      EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
      EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
      continue;
    }
    EXPECT_GT(content->height(), view->height());
    // Scrolled to the end, the content's far corner is the view's.
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
    EXPECT_EQ(content->geometry().bottomRight(), view->rect().bottomRight());
    scroll->verticalScrollBar()->setValue(0);
    scroll->horizontalScrollBar()->setValue(0);
    EXPECT_EQ(content->geometry().topLeft(), QPoint(0, 0));
  }
}

// Tab takes the keyboard through the controls of each page, from the
// page's tab; every control it reaches inside the scrolled content is
// brought into sight, whole where the view holds it.
TEST_P(MainWindowPagesTest, TabBringsTheControlItMovesToIntoSight) {
  ReadATrace();
  if (HasFatalFailure()) return;
  int reachedOutside = 0;  // controls Tab reached that lay out of sight before
  for (int i = 0; i < pages->count(); ++i) {
    SCOPED_TRACE(pages->tabText(i).toStdString());
    pages->setCurrentIndex(i);
    windowwait::LayOutNow();
    scroll->verticalScrollBar()->setValue(0);
    scroll->horizontalScrollBar()->setValue(0);
    pages->tabBar()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([this] { return pages->tabBar()->hasFocus(); }));
    for (int n = 0; n < 30; ++n) {
      QWidget* from = QApplication::focusWidget();
      ASSERT_NE(from, nullptr);
      // Where the next control stands before the key, seen from the view.
      QWidget* next = from->nextInFocusChain();
      while (next && next != from && (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible() || !next->isEnabled()))
        next = next->nextInFocusChain();
      const bool outside =
          next && content->isAncestorOf(next) && !view->rect().contains(QRect(next->mapTo(view, QPoint(0, 0)), next->size()));
      QTest::keyClick(from, Qt::Key_Tab);
      QWidget* now = QApplication::focusWidget();
      if (!now || !content->isAncestorOf(now)) continue;
      // One that fits the view stands wholly in it; a larger one (a grid)
      // shows a part. The page may settle its layout first.
      const auto at = [this, now] { return QRect(now->mapTo(view, QPoint(0, 0)), now->size()); };
      const auto inSight = [&] {
        const bool fits = at().width() <= view->width() && at().height() <= view->height();
        return fits ? view->rect().contains(at()) : view->rect().intersects(at());
      };
      EXPECT_TRUE(QTest::qWaitFor(inSight, 2000))
          << now->objectName().toStdString() << " at " << ::testing::PrintToString(at()) << " in "
          << ::testing::PrintToString(view->rect());
      if (outside && now == next) ++reachedOutside;
    }
  }
  if (GetParam().Scrolled) {
    EXPECT_GT(reachedOutside, 0) << "Tab reached no control that lay out of sight";
  }
}

// 640 x 420: the room a 800 x 600 screen leaves with a panel and a frame,
// less a margin.
INSTANTIATE_TEST_SUITE_P(Sizes, MainWindowPagesTest,
                         ::testing::Values(TPagesCase{"DesignSize", kDesignSize, false},
                                           TPagesCase{"Small", QSize(640, 420), true}),
                         [](const ::testing::TestParamInfo<TPagesCase>& info) { return std::string(info.param.Name); });

}  // namespace
