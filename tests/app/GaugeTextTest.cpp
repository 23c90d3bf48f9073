// The percent text of the gauges on the main window's pages stays readable
// wherever the fill edge crosses it: each character stands out from what is
// behind it, over the filled and over the empty part.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QProgressBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/Main.h"
#include "app/Program.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"

namespace {

class GaugeTextTest : public apptest::TProgramTest {
 protected:
  GaugeTextTest() : TProgramTest(TShow::Exposed) {}
};

// The contrast ratio of two colours, (L1 + 0.05) / (L2 + 0.05) of their
// relative luminances: 1 for the same colour, 21 for black on white.
double Contrast(QRgb a, QRgb b) {
  auto linear = [](int v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  auto luminance = [&](QRgb c) {
    return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Where the gauge's text lies: its characters drawn in the gauge's font,
// centred as the gauge centres them, black on white; the coverage of each
// pixel (0 to 255) and the character it belongs to (index + 1, 0 for none).
struct TGlyphs {
  int Width = 0;
  std::vector<int> Coverage, Owner;
  int At(const std::vector<int>& v, int x, int y) const { return v[size_t(y * Width + x)]; }
};

TGlyphs DrawGlyphs(const QProgressBar* gauge) {
  const QString text = gauge->text();
  QImage image(gauge->size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter p(&image);
    p.setFont(gauge->font());
    p.setPen(Qt::black);
    p.drawText(gauge->rect(), Qt::AlignCenter, text);
  }
  const QFontMetricsF fm(gauge->font());
  const double left = (gauge->width() - fm.horizontalAdvance(text)) / 2.0;
  TGlyphs g;
  g.Width = image.width();
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const double at = x + 0.5 - left;
      int owner = 0;
      for (int i = 0; i < text.size(); ++i)
        if (at >= fm.horizontalAdvance(text.left(i)) && at < fm.horizontalAdvance(text.left(i + 1))) owner = i + 1;
      g.Owner.push_back(owner);
      g.Coverage.push_back(255 - qRed(image.pixel(x, y)));
    }
  return g;
}

// A pixel the glyphs cover at least this much (of 255) must stand out from
// the background behind it by at least this contrast ratio, the least that
// counts as readable for text.
constexpr int kInked = 160;
constexpr double kReadable = 3.0;

struct TSides {
  int OverFill = 0, OverEmpty = 0;  // glyph pixels checked on either side
};

// Every well-covered glyph pixel of the gauge's text stands out from the
// gauge's own background at that pixel (the same gauge without its text).
std::string UnreadableCharacters(QProgressBar* gauge, TSides& sides) {
  const QImage shown = gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
  gauge->setTextVisible(false);
  const QImage back = gauge->grab().toImage().convertToFormat(QImage::Format_RGB32);
  gauge->setTextVisible(true);
  if (shown.size() != gauge->size() || back.size() != gauge->size()) return "the grab is not the gauge's size";
  const TGlyphs glyphs = DrawGlyphs(gauge);
  const int w = shown.width(), h = shown.height();
  // The drawn text may sit a pixel or two off the plain centring: take the
  // shift under which the glyphs cover most of the pixels the text changed.
  int bestDx = 0, bestDy = 0, best = -1;
  for (int dy = -3; dy <= 3; ++dy)
    for (int dx = -3; dx <= 3; ++dx) {
      int score = 0;
      for (int y = std::max(0, -dy); y < std::min(h, h - dy); ++y)
        for (int x = std::max(0, -dx); x < std::min(w, w - dx); ++x)
          if (glyphs.At(glyphs.Coverage, x, y) >= kInked && shown.pixel(x + dx, y + dy) != back.pixel(x + dx, y + dy))
            ++score;
      if (score > best) best = score, bestDx = dx, bestDy = dy;
    }
  // Over the fill: the background as it is at the gauge's left in that row.
  auto overFill = [&](int x, int y) { return Contrast(back.pixel(x, y), back.pixel(std::min(4, w - 1), y)) < 1.2; };
  const QString text = gauge->text();
  std::string faults;
  for (int i = 0; i < text.size(); ++i) {
    int pixels = 0, unreadable = 0;
    double worst = 21;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (glyphs.At(glyphs.Owner, x, y) != i + 1 || glyphs.At(glyphs.Coverage, x, y) < kInked) continue;
        const int sx = x + bestDx, sy = y + bestDy;
        if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
        ++pixels;
        (overFill(sx, sy) ? sides.OverFill : sides.OverEmpty)++;
        const double contrast = Contrast(shown.pixel(sx, sy), back.pixel(sx, sy));
        worst = std::min(worst, contrast);
        if (contrast < kReadable) ++unreadable;
      }
    if (pixels == 0 || unreadable > 0)
      faults += QStringLiteral("'%1': %2 of %3 pixels do not stand out (contrast down to %4)\n")
                    .arg(text[i])
                    .arg(unreadable)
                    .arg(pixels)
                    .arg(worst, 0, 'f', 2)
                    .toStdString();
  }
  return faults;
}

// A trace's gauges shown on their page; fills from 45 to 55 percent put
// the fill edge across the middle of the text.
TEST_F(GaugeTextTest, EveryCharacterStandsOutOnBothSidesOfTheFillEdge) {
  struct TCase {
    const char* Name;
    const char* TraceOptions;
    const char* Page;
    const char* Gauge;
  };
  const TCase cases[] = {
      {"File Summary, Token Ring LLC", "--frames 2000 --medium tokenring --seed 2", "FileSummaryTabSheet", "LLCPct"},
      {"File Summary, Token Ring SNAP", "--frames 2000 --medium tokenring --seed 2", "FileSummaryTabSheet", "SnapPct"},
      {"File Summary, Station bytes", "--frames 2000 --seed 2", "FileSummaryTabSheet", "UnicastPctBytes"},
      {"DLC Error Expert, Ethernet", "--frames 2000 --seed 2 --errors", "DLCTabSheet", "EthernetGauge1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TraceFileName = testenv::GeneratedTrace("gauges.snoop", c.TraceOptions);
    MainForm->ProcessFile(MainForm);
    ASSERT_TRUE(apptest::ShownBoxes().empty());
    auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
    pages->setCurrentWidget(MainForm->findChild<QWidget*>(QString::fromLatin1(c.Page)));
    auto* gauge = MainForm->findChild<QProgressBar*>(QString::fromLatin1(c.Gauge));
    ASSERT_NE(gauge, nullptr);
    QTRY_VERIFY(gauge->isVisible());
    TSides sides;
    for (int fill = 45; fill <= 55; ++fill) {
      SCOPED_TRACE(fill);
      gauge->setValue(fill);
      ASSERT_EQ(gauge->text(), QStringLiteral("%1%").arg(fill));
      EXPECT_EQ(UnreadableCharacters(gauge, sides), "");
    }
    EXPECT_GT(sides.OverFill, 0);
    EXPECT_GT(sides.OverEmpty, 0);
  }
}

}  // namespace
