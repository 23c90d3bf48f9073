// Windows centred on the screen: where the centring puts a frame of a given
// size in an area, a dialog that centres itself on every showing, and the
// wait for the window manager's frame.
#include <QDialog>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <QShowEvent>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

#include "library/global/ScreenCentre.h"

namespace {

TEST(CentreInAreaTest, TheWholeFrameStandsCentredInTheArea) {
  struct TCase {
    const char* What;
    QRect Geometry;  // outer position (ignored) and the window's own size
    QRect Area;
    QSize Extra;
    QPoint Expected;  // the frame's top left
  };
  const TCase cases[] = {
      // 1280 x 1024: (1280 - 356) / 2 = 462, (1024 - 242) / 2 = 391.
      {"print dialog in a thin frame", {0, 0, 354, 221}, {0, 0, 1280, 1024}, {2, 21}, {462, 391}},
      // No frame at all: 926 / 2 = 463, 803 / 2 rounds down to 401.
      {"no frame", {700, 5, 354, 221}, {0, 0, 1280, 1024}, {0, 0}, {463, 401}},
      // A thick frame moves the window up and left by half of it: 936 / 2, 582 / 2.
      {"thick frame", {-50, -50, 336, 402}, {0, 0, 1280, 1024}, {8, 40}, {468, 291}},
      // An area below a 30 px panel: 495 / 2 = 247, 30 + 352 / 2 = 206.
      {"below a panel", {10, 10, 783, 617}, {0, 30, 1280, 994}, {2, 25}, {247, 206}},
      // A screen left of the origin: -1024 + 720 / 2, 538 / 2.
      {"screen left of the origin", {0, 0, 300, 200}, {-1024, 0, 1024, 768}, {4, 30}, {-664, 269}},
      // Just fits: the frame fills the area.
      {"exact fit", {0, 0, 354, 221}, {10, 20, 356, 242}, {2, 21}, {10, 20}},
      // Wider than the area: starts at its left edge; 79 / 2 = 39 down.
      {"wider than the area", {300, 300, 900, 500}, {0, 0, 800, 600}, {2, 21}, {0, 39}},
      // Taller than the area: the title bar stays at the area's top.
      {"taller than the area", {0, 0, 300, 700}, {100, 50, 800, 600}, {6, 30}, {347, 50}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const QRect r = CentreInArea(c.Geometry, c.Area, c.Extra);
    EXPECT_EQ(r.topLeft(), c.Expected);
    EXPECT_EQ(r.size(), c.Geometry.size()) << "the size never changes";
  }
}

class TCentredDialog : public QDialog {
 protected:
  void showEvent(QShowEvent* event) override {
    QDialog::showEvent(event);
    if (!event->spontaneous()) CentreOnScreen(this);
  }
};

QRect Area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

QPoint CentredFrame(QSize frame) {
  return {Area().left() + (Area().width() - frame.width()) / 2, Area().top() + (Area().height() - frame.height()) / 2};
}

bool Framed(const QWidget& w) { return w.frameGeometry().size() != w.size(); }

TEST(CentreOnScreenTest, ADialogStandsCentredOnEveryShowingWhereverItWasMoved) {
  TCentredDialog d;
  d.setFixedSize(354, 221);
  d.move(3, 4);  // a place before the first showing
  for (int showing = 1; showing <= 3; ++showing) {
    SCOPED_TRACE(showing);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    // The window manager frames it in its own time; centred once it has.
    const bool centred =
        QTest::qWaitFor([&] { return Framed(d) && d.frameGeometry().topLeft() == CentredFrame(d.frameGeometry().size()); });
    ASSERT_TRUE(Framed(d));
    const QPoint at = d.frameGeometry().topLeft();
    EXPECT_TRUE(centred);
    EXPECT_EQ(at, CentredFrame(d.frameGeometry().size()));
    d.move(at + QPoint(120, -40));  // moved while shown
    EXPECT_TRUE(QTest::qWaitFor([&] { return d.frameGeometry().topLeft() == at + QPoint(120, -40); }));
    d.hide();
  }
}

class TPaintedWindow : public QWidget {
 public:
  int Paints = 0;

 protected:
  void paintEvent(QPaintEvent*) override { ++Paints; }
};

// An action waiting for the frame runs once the window manager has framed
// the window, seeing the frame, and once only; a window that never gets a
// frame runs none, however it is shown, moved and painted.
TEST(WhenFramedTest, TheActionWaitsForTheFrameAndRunsOnce) {
  for (const bool frameless : {true, false}) {
    SCOPED_TRACE(frameless ? "frameless" : "framed");
    TPaintedWindow w;
    w.setWindowFlag(Qt::FramelessWindowHint, frameless);
    w.resize(300, 200);
    w.move(Area().topLeft() + QPoint(100, 80));
    int runs = 0;
    QSize frameSeen;
    bool mappedWhenRun = false;
    WhenFramed(&w, [&] {
      ++runs;
      frameSeen = FrameExtra(&w);
      mappedWhenRun = w.windowHandle()->isExposed();
    });
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Paints > 0; }));
    if (!frameless) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return runs > 0; }));
      EXPECT_TRUE(Framed(w));
      EXPECT_GT(frameSeen.height(), 0) << "the frame was known when the action ran";
      // Until it maps the window the window manager may still be putting
      // the frame together.
      EXPECT_TRUE(mappedWhenRun) << "the window was on the screen when the action ran";
    }
    const QPoint to = w.pos() + QPoint(40, 30);
    w.move(to);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.pos() == to; }));
    const int paints = w.Paints;
    w.update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Paints > paints; }));
    EXPECT_EQ(runs, frameless ? 0 : 1);
  }
}

}  // namespace
