// Windows centred on the screen: where the centring puts a frame of a given
// size in an area, and a dialog that centres itself on every showing.
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTest>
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

// Where the frame of a fixed-size dialog stands once shown.
QPoint ShownFrameAt(QDialog& d) {
  d.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&d));
  QTest::qWait(20);
  return d.frameGeometry().topLeft();
}

TEST(CentreOnScreenTest, ADialogStandsCentredOnEveryShowingWhereverItWasMoved) {
  TCentredDialog d;
  d.setFixedSize(354, 221);
  d.move(3, 4);  // a place before the first showing
  for (int showing = 1; showing <= 3; ++showing) {
    SCOPED_TRACE(showing);
    const QPoint at = ShownFrameAt(d);
    const QSize frame = d.frameGeometry().size();
    EXPECT_EQ(at, QPoint(Area().left() + (Area().width() - frame.width()) / 2,
                         Area().top() + (Area().height() - frame.height()) / 2));
    d.move(at + QPoint(120, -40));  // moved while shown
    d.hide();
  }
}

}  // namespace
