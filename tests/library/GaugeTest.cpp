// The gauge's fill covers its value's share of the bar under every style Qt
// ships: none at 0 %, half of the bar at 50 %, up to the frame at 100 %.
#include <QImage>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <memory>

#include "library/Gauge.h"

namespace {

// The columns of the gauge's picture that show the fill colour anywhere
// (the text over the fill never covers a whole column).
struct TFillExtent {
  int First = -1, Last = -1;
  int Width() const { return First < 0 ? 0 : Last - First + 1; }
};

TFillExtent FilledColumns(TGauge& gauge, int value, QRgb fill) {
  gauge.setValue(value);
  const QImage image = gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
  TFillExtent e;
  for (int x = 0; x < image.width(); ++x)
    for (int y = 0; y < image.height(); ++y)
      if (image.pixel(x, y) == fill) {
        if (e.First < 0) e.First = x;
        e.Last = x;
        break;
      }
  return e;
}

TEST(GaugeFillTest, TheFillMatchesTheFigureUnderEveryStyle) {
  const QRgb fill = qRgb(0, 200, 0);  // a colour no style draws of its own
  const QStringList styles = QStyleFactory::keys();
  ASSERT_FALSE(styles.isEmpty());
  for (const QString& name : styles) {
    SCOPED_TRACE(name.toStdString());
    std::unique_ptr<QStyle> style(QStyleFactory::create(name));
    ASSERT_NE(style, nullptr);
    TGauge gauge;
    gauge.setStyle(style.get());
    QPalette pal = gauge.palette();
    pal.setColor(QPalette::Highlight, QColor(fill));
    gauge.setPalette(pal);
    gauge.setRange(0, 100);
    gauge.setTextVisible(true);
    gauge.resize(201, 17);

    EXPECT_EQ(FilledColumns(gauge, 0, fill).Width(), 0);
    const TFillExtent whole = FilledColumns(gauge, 100, fill);
    ASSERT_GT(whole.Width(), 0);
    // Full: from inside the left frame to inside the right one, the same
    // few pixels of frame on either side.
    const int leftFrame = whole.First, rightFrame = gauge.width() - 1 - whole.Last;
    EXPECT_LE(leftFrame, 4);
    EXPECT_LE(std::abs(rightFrame - leftFrame), 1) << "fill ends " << rightFrame << " px short of the right edge";
    // Half: half of the full width, from the same left edge.
    const TFillExtent half = FilledColumns(gauge, 50, fill);
    EXPECT_EQ(half.First, whole.First);
    EXPECT_LE(std::abs(2 * half.Width() - whole.Width()), 2)
        << "50 % fills " << half.Width() << " of " << whole.Width() << " px";
  }
}

}  // namespace
