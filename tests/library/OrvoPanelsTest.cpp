// Bevelled panels: caption rectangle, bevel colours, caption placement,
// the disabled look, the paint hook and copying a picture to the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "library/Colors.h"
#include "library/OrvoPanels.h"

namespace {

// The box is half-open, so Right - Left is the width in pixels. The start values are reversed
// extremes, which lets the first pixel found set all four sides. With no ink they stay at INT_MAX
// and -1, so check Empty() before using a side.
struct TInk {
  int Left = INT_MAX, Top = INT_MAX, Right = -1, Bottom = -1;  // right/bottom exclusive
  int Count = 0;
  bool Empty() const { return Count == 0; }
};

// Pixels inside `area` whose colour differs from `background`.
TInk InkBounds(const QImage& image, QColor background, QRect area = QRect()) {
  // A default QRect is null and stands for the whole image. A given area must lie inside the
  // image: pixelColor() returns an invalid colour outside it, and that would count as ink.
  if (area.isNull()) area = image.rect();
  TInk ink;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) != background) {
        ink.Left = std::min(ink.Left, x);
        ink.Top = std::min(ink.Top, y);
        // The + 1 makes the side exclusive: a last inked column of 9 gives Right = 10.
        ink.Right = std::max(ink.Right, x + 1);
        ink.Bottom = std::max(ink.Bottom, y + 1);
        ++ink.Count;
      }
  return ink;
}

// Counts exact matches only. A blended edge pixel would be missed, so text can be counted this way
// only because Prepare() turns smoothing off.
int CountColour(const QImage& image, QColor colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) ++n;
  return n;
}

// A panel with distinct palette colours and a font drawn without smoothing,
// so that every pixel of a test picture has an exact, known colour.
void Prepare(QWidget& w, int width, int height) {
  QPalette pal = w.palette();
  // All three groups get the same colours, so a lookup gives one answer whether the window is
  // active, inactive or disabled. Otherwise the expected colours would depend on the focus during
  // the run.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    pal.setColor(group, QPalette::Button, QColor(192, 192, 192));
    pal.setColor(group, QPalette::Window, QColor(192, 192, 192));
    pal.setColor(group, QPalette::Light, QColor(0, 255, 0));
    pal.setColor(group, QPalette::Midlight, QColor(0, 200, 0));
    pal.setColor(group, QPalette::Dark, QColor(0, 0, 255));
    pal.setColor(group, QPalette::Mid, QColor(0, 0, 200));
    pal.setColor(group, QPalette::Shadow, QColor(0, 0, 100));
    pal.setColor(group, QPalette::WindowText, QColor(0, 0, 0));
  }
  w.setPalette(pal);
  QFont f(QStringLiteral("Liberation Sans"), 9);
  // Without smoothing a glyph pixel is either the full text colour or the untouched background,
  // which the exact comparisons in InkBounds() and CountColour() need.
  f.setStyleStrategy(QFont::NoAntialias);
  w.setFont(f);
  w.resize(width, height);
}

// Expected colours are looked up in the widget's own palette, so the tests follow the mapping in
// ColorToQColor() instead of repeating RGB values. Call these after Prepare(), which sets that
// palette.
QColor Shadow(const QWidget& w) { return ColorToQColor(clBtnShadow, w.palette()); }
QColor Highlight(const QWidget& w) { return ColorToQColor(clBtnHighlight, w.palette()); }
QColor Face(const QWidget& w) { return ColorToQColor(clBtnFace, w.palette()); }

TEST(OrvoPanel, DefaultsOfANewCanvasPanel) {
  // Later tests build on these defaults. The repaint test writes 2, vaMiddle, bvLowered and 1 as
  // unchanged values, and several pixel tests skip exactly one pixel of bevel at each edge.
  TCanvasPanel panel;
  EXPECT_EQ(panel.Alignment(), taCenter);
  EXPECT_EQ(panel.BevelOuter(), bvLowered);
  EXPECT_EQ(panel.BevelInner(), bvNone);
  EXPECT_EQ(panel.BevelWidth(), 1);
  EXPECT_EQ(panel.BorderWidth(), 0);
  EXPECT_EQ(panel.CaptionPadding(), 2);
  EXPECT_EQ(panel.VerticalCaptionPadding(), 2);
  EXPECT_EQ(panel.VerticalAlignment(), vaMiddle);
  EXPECT_TRUE(panel.GenerateOnPaint());
  EXPECT_EQ(panel.Color(), clBtnFace);
  // The caption never takes the object's name.
  panel.setObjectName(QStringLiteral("RingMapPanel"));
  EXPECT_TRUE(panel.Caption().isEmpty());
}

// The inset is BorderWidth plus BevelWidth for each cut other than bvNone. Lowered and raised at
// width 2 with border 3 give 2 + 2 + 3 = 7. With both cuts bvNone the width of 5 adds nothing and
// only the border of 4 remains. bvSpace takes up room like a visible bevel.
TEST(OrvoPanel, CaptionRectIsInsetByBorderAndEachBevel) {
  struct Case {
    TBevelCut Outer, Inner;
    int BevelWidth, BorderWidth, Inset;
  };
  const Case cases[] = {
      {bvLowered, bvNone, 1, 0, 1},  {bvLowered, bvRaised, 2, 3, 7}, {bvNone, bvNone, 5, 4, 4},
      {bvNone, bvSpace, 3, 0, 3},    {bvRaised, bvLowered, 1, 0, 2},
  };
  for (const Case& c : cases) {
    TCanvasPanel panel;
    panel.resize(100, 60);
    panel.SetBevelOuter(c.Outer);
    panel.SetBevelInner(c.Inner);
    panel.SetBevelWidth(c.BevelWidth);
    panel.SetBorderWidth(c.BorderWidth);
    const TRect expected{c.Inset, c.Inset, 100 - c.Inset, 60 - c.Inset};
    EXPECT_EQ(panel.GetCaptionRect(), expected) << "outer " << c.Outer << " inner " << c.Inner;
  }
}

TEST(OrvoPanel, BevelsBorderAndFillHaveTheirColours) {
  // Lowered outer (2 px), border 3, raised inner (2 px): rings from outside in.
  TCanvasPanel panel;
  // From the left, columns 0-1 are the outer bevel, 2-4 the border, 5-6 the inner bevel, and the
  // fill starts at 7. Mirrored on the right of the 40 px panel, the outer bevel is 38-39 and the
  // inner one 33-34; at the bottom of the 30 px height they are 28-29 and 23-24.
  Prepare(panel, 40, 30);
  panel.SetBevelOuter(bvLowered);
  panel.SetBevelInner(bvRaised);
  panel.SetBevelWidth(2);
  panel.SetBorderWidth(3);
  panel.SetColor(0x000080);  // red as 0x00BBGGRR
  const QImage img = panel.grab().toImage();
  const QColor red(128, 0, 0);
  struct Probe {
    int X, Y;
    QColor Expected;
    const char* What;
  };
  // The top-right and bottom-left corners belong to two edges of different colours. The right and
  // bottom edges win there, so both corners of the lowered bevel show the highlight.
  const Probe probes[] = {
      {0, 10, Shadow(panel), "outer left"},          {10, 0, Shadow(panel), "outer top"},
      {1, 10, Shadow(panel), "outer left, ring 2"},  {39, 10, Highlight(panel), "outer right"},
      {10, 29, Highlight(panel), "outer bottom"},    {39, 0, Highlight(panel), "top-right corner"},
      {0, 29, Highlight(panel), "bottom-left corner"}, {3, 10, red, "border"},
      {5, 10, Highlight(panel), "inner left"},       {6, 6, Highlight(panel), "inner top-left, ring 2"},
      {34, 10, Shadow(panel), "inner right"},        {10, 24, Shadow(panel), "inner bottom"},
      {7, 7, red, "fill"},                           {20, 15, red, "fill centre"},
  };
  for (const Probe& p : probes) EXPECT_EQ(img.pixelColor(p.X, p.Y), p.Expected) << p.What;
}

TEST(OrvoPanel, SpaceAndRaisedCutsUseHighlightTopLeft) {
  // bvSpace is expected to look just like bvRaised. With the default width of 1 the bevel is
  // column 0 and column 19 of the 20 px panel, and (5, 5) is already the face.
  for (TBevelCut cut : {bvRaised, bvSpace}) {
    TCanvasPanel panel;
    Prepare(panel, 20, 20);
    panel.SetBevelOuter(cut);
    const QImage img = panel.grab().toImage();
    EXPECT_EQ(img.pixelColor(0, 5), Highlight(panel)) << cut;
    EXPECT_EQ(img.pixelColor(19, 5), Shadow(panel)) << cut;
    EXPECT_EQ(img.pixelColor(5, 5), Face(panel)) << cut;
  }
}

TEST(OrvoPanel, CaptionSitsInsidePaddedCaptionRectAsAligned) {
  struct Case {
    TAlignment Horizontal;
    TVerticalAlignment Vertical;
  };
  const Case cases[] = {{taLeftJustify, vaTop}, {taRightJustify, vaBottom}, {taCenter, vaMiddle}};
  for (const Case& c : cases) {
    TCanvasPanel panel;
    Prepare(panel, 160, 60);
    panel.SetBevelOuter(bvLowered);
    panel.SetBevelInner(bvRaised);
    panel.SetBevelWidth(2);
    panel.SetBorderWidth(3);
    panel.SetCaption(QStringLiteral("HHHH"));
    panel.SetAlignment(c.Horizontal);
    panel.SetVerticalAlignment(c.Vertical);
    const QImage img = panel.grab().toImage();
    const QRect padded(9, 9, 160 - 18, 60 - 18);  // caption rect 7 + padding 2
    // The search covers the whole caption rectangle, not just the padded part, so a caption that
    // strays into the padding is still seen. The bevels lie outside it and don't count as ink.
    const TInk ink = InkBounds(img, Face(panel), QRect(7, 7, 146, 46));
    // Must come before the bounds checks: an empty result has Left = INT_MAX and Right = -1, which
    // would satisfy all four of them.
    ASSERT_FALSE(ink.Empty());
    EXPECT_GE(ink.Left, padded.left());
    // QRect::right() is the last column inside, here 150, while ink.Right is exclusive, hence the
    // + 1.
    EXPECT_LE(ink.Right, padded.right() + 1);
    EXPECT_GE(ink.Top, padded.top());
    EXPECT_LE(ink.Bottom, padded.bottom() + 1);
    // Vertical placement works on the line box, and an "H" leaves the room for descenders and part
    // of the ascent empty. Half a line of tolerance allows for that; horizontally 2 px is enough
    // for the space beside the glyphs.
    const int lineGap = QFontMetrics(panel.font()).height();
    switch (c.Horizontal) {
      case taLeftJustify: EXPECT_LE(ink.Left, padded.left() + 2); break;
      case taRightJustify: EXPECT_GE(ink.Right, padded.right() + 1 - 2); break;
      case taCenter: EXPECT_NEAR(ink.Left - padded.left(), padded.right() + 1 - ink.Right, 2); break;
    }
    switch (c.Vertical) {
      case vaTop: EXPECT_LE(ink.Top, padded.top() + lineGap / 2); break;
      case vaBottom: EXPECT_GE(ink.Bottom, padded.bottom() + 1 - lineGap / 2); break;
      case vaMiddle: EXPECT_NEAR(ink.Top - padded.top(), padded.bottom() + 1 - ink.Bottom, lineGap / 2); break;
    }
  }
}

TEST(OrvoPanel, CaptionShowsMnemonicAmpersandOnlyOnce) {
  // "&&" is one ampersand, as in the caption of any button.
  TCanvasPanel one, two;
  Prepare(one, 80, 20);
  Prepare(two, 80, 20);
  // Both captions start at the same left edge, so comparing the right ends of the ink compares the
  // text widths. Centred text would spread the difference over both sides.
  one.SetAlignment(taLeftJustify);
  two.SetAlignment(taLeftJustify);
  one.SetCaption(QStringLiteral("A&&B"));
  two.SetCaption(QStringLiteral("A&B"));
  const TInk amp = InkBounds(one.grab().toImage(), Face(one), QRect(1, 1, 78, 18));
  const TInk plain = InkBounds(two.grab().toImage(), Face(two), QRect(1, 1, 78, 18));
  EXPECT_GT(amp.Right, plain.Right);  // "A&B" is wider than "AB"
}

TEST(OrvoPanel, EmptyCaptionDrawsBevelsAndFillAndStillFiresOnPaint) {
  TCanvasPanel panel;
  Prepare(panel, 50, 30);
  int paints = 0;
  panel.OnPaint = [&](TOrvoCustomPanel* sender, QPainter&) {
    EXPECT_EQ(sender, &panel);
    ++paints;
  };
  // grab() paints the panel at once although it was never shown, so the hook has run exactly once
  // when it returns.
  const QImage img = panel.grab().toImage();
  EXPECT_EQ(paints, 1);
  // The rectangle leaves out the one-pixel default bevel, so any ink in it would have to come from
  // a caption or a wrong fill.
  EXPECT_TRUE(InkBounds(img, Face(panel), QRect(1, 1, 48, 28)).Empty());
  EXPECT_EQ(img.pixelColor(0, 0), Shadow(panel));
}

TEST(OrvoPanel, OnPaintDrawsOverCaptionAndGenerateOnPaintFalseStopsIt) {
  TCanvasPanel panel;
  Prepare(panel, 60, 30);
  panel.SetCaption(QStringLiteral("Ring"));
  // Taken before the hook is set, as the reference for the last comparison.
  const QImage plain = panel.grab().toImage();

  int paints = 0;
  panel.OnPaint = [&](TOrvoCustomPanel*, QPainter& canvas) {
    ++paints;
    canvas.fillRect(QRect(40, 5, 10, 10), Qt::red);
  };
  const QImage hooked = panel.grab().toImage();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(hooked.pixelColor(45, 10), QColor(Qt::red));

  // The hook stays assigned; only the flag keeps it from running. Equality with the first picture
  // shows that the caption is still drawn and the red square is gone.
  panel.SetGenerateOnPaint(false);
  const QImage stopped = panel.grab().toImage();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(stopped, plain);
}

TEST(OrvoPanel, DisabledCaptionIsEmbossedAndPanelStillTakesClicks) {
  TCanvasPanel panel;
  Prepare(panel, 80, 30);
  panel.SetCaption(QStringLiteral("Map"));
  const QImage enabled = panel.grab().toImage();
  // The bevel itself is drawn in the shadow and highlight colours, so it has to be cut away before
  // those colours can tell anything about the caption.
  const QRect inside(1, 1, 78, 28);
  EXPECT_GT(CountColour(enabled.copy(inside), Qt::black), 0);
  EXPECT_EQ(CountColour(enabled.copy(inside), Shadow(panel)), 0);

  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.SetEnabled(false);
  EXPECT_TRUE(panel.isEnabled());  // the look changes, input does not
  const QImage disabled = panel.grab().toImage().copy(inside);
  EXPECT_EQ(CountColour(disabled, Qt::black), 0);
  // Despite its name this is the box around both copies, since either colour differs from the
  // face. Its left and top therefore come from the shadow copy and its right and bottom from the
  // highlight copy: a caption at columns 20 to 40 would give 20 to 41.
  const TInk shadow = InkBounds(disabled, Face(panel));
  ASSERT_GT(CountColour(disabled, Shadow(panel)), 0);
  ASSERT_GT(CountColour(disabled, Highlight(panel)), 0);
  // The highlight copy lies one pixel right of and below the shadow copy.
  const TInk enabledInk = InkBounds(enabled.copy(inside), Face(panel));
  EXPECT_EQ(shadow.Left, enabledInk.Left);
  EXPECT_EQ(shadow.Top, enabledInk.Top);
  EXPECT_EQ(shadow.Right, enabledInk.Right + 1);
  EXPECT_EQ(shadow.Bottom, enabledInk.Bottom + 1);

  int clicks = 0;
  panel.OnClick = [&](TOrvoCustomPanel*) { ++clicks; };
  // Qt delivers no mouse clicks to a disabled widget, so this one arrives only because
  // SetEnabled(false) leaves isEnabled() true.
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(clicks, 1);
}

// Counts the paints a shown panel receives.
struct TPaintCounter {
  // Replaces any OnPaint already set. The hook keeps the address of this counter, so the counter
  // must not be copied or moved while the panel can still paint.
  explicit TPaintCounter(TOrvoCustomPanel& panel) {
    panel.OnPaint = [this](TOrvoCustomPanel*, QPainter&) { ++Paints; };
  }
  int Paints = 0;
};

TEST(OrvoPanel, WritingAPropertyRepaintsOnlyWhenTheValueChanges) {
  TCanvasPanel panel;
  Prepare(panel, 60, 30);
  TPaintCounter counter(panel);
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  struct Case {
    const char* Name;
    std::function<void()> Same, Other;
  };
  // All rows share one panel and each changes only its own property, so every Same still meets the
  // default value when its turn comes. A new row must write the value the panel holds at that
  // point.
  const Case cases[] = {
      {"CaptionPadding", [&] { panel.SetCaptionPadding(2); }, [&] { panel.SetCaptionPadding(5); }},
      {"VerticalAlignment", [&] { panel.SetVerticalAlignment(vaMiddle); }, [&] { panel.SetVerticalAlignment(vaTop); }},
      {"VerticalCaptionPadding", [&] { panel.SetVerticalCaptionPadding(2); },
       [&] { panel.SetVerticalCaptionPadding(4); }},
      {"BevelOuter", [&] { panel.SetBevelOuter(bvLowered); }, [&] { panel.SetBevelOuter(bvRaised); }},
      {"BevelWidth", [&] { panel.SetBevelWidth(1); }, [&] { panel.SetBevelWidth(3); }},
      {"Enabled", [&] { panel.SetEnabled(true); }, [&] { panel.SetEnabled(false); }},
  };
  for (const Case& c : cases) {
    // Lets paints still pending from showing the panel or from the previous row arrive before the
    // counter is cleared; they would otherwise be blamed on Same.
    QApplication::processEvents();
    counter.Paints = 0;
    c.Same();
    QApplication::processEvents();
    EXPECT_EQ(counter.Paints, 0) << c.Name;
    c.Other();
    // A repaint arrives later through the event loop, so this waits up to 200 x 10 ms, about two
    // seconds, and stops at the first paint.
    for (int i = 0; i < 200 && counter.Paints == 0; ++i) QTest::qWait(10);
    EXPECT_GT(counter.Paints, 0) << c.Name;
  }
}

// --- clipboard --------------------------------------------------------------

TCanvasPanel* MakeMapPanel() {
  // The caller owns the panel; the tests below hold it in a unique_ptr. Red covers pixels 10 to 19
  // both ways, and blue covers columns 30 to 34 and rows 20 to 24.
  auto* panel = new TCanvasPanel;
  Prepare(*panel, 60, 40);
  // Without a bevel the panel's own colour reaches its very edge, so corner pixels can be checked
  // against it.
  panel->SetBevelOuter(bvNone);
  panel->SetColor(0xFFFFFF);
  panel->OnPaint = [](TOrvoCustomPanel*, QPainter& canvas) {
    canvas.fillRect(QRect(10, 10, 10, 10), QColor(255, 0, 0));
    canvas.fillRect(QRect(30, 20, 5, 5), QColor(0, 0, 255));
  };
  return panel;
}

TEST(CanvasPanel, CopyRectToClipboardPutsThatRectangleAsAPicture) {
  std::unique_ptr<TCanvasPanel> panel(MakeMapPanel());
  // Right and bottom are exclusive, so the picture is 40 - 5 by 30 - 5 pixels, and picture (x, y)
  // is panel (x + 5, y + 5). The probes at 14 and 15 lie on either side of the red square's
  // corner.
  panel->CopyRectToClipboard({5, 5, 40, 30});
  const QImage img = QGuiApplication::clipboard()->image();
  ASSERT_EQ(img.size(), QSize(35, 25));
  EXPECT_EQ(img.pixelColor(5, 5), QColor(255, 0, 0));    // panel (10, 10)
  EXPECT_EQ(img.pixelColor(14, 14), QColor(255, 0, 0));  // panel (19, 19)
  EXPECT_EQ(img.pixelColor(15, 15), QColor(Qt::white));  // panel (20, 20)
  EXPECT_EQ(img.pixelColor(25, 15), QColor(0, 0, 255));  // panel (30, 20)
  EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::white));
}

TEST(CanvasPanel, RectanglePartlyOutsideThePanelKeepsItsSize) {
  std::unique_ptr<TCanvasPanel> panel(MakeMapPanel());
  panel->SetColor(0x00FFFF);  // yellow, to tell the panel from the white outside
  // The size is 20 + 10 by 15 + 5 and the panel's origin lands at (10, 5). The part beyond the
  // panel is kept and filled white, not clipped off.
  panel->CopyRectToClipboard({-10, -5, 20, 15});
  const QImage img = QGuiApplication::clipboard()->image();
  ASSERT_EQ(img.size(), QSize(30, 20));
  EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::white));       // outside
  EXPECT_EQ(img.pixelColor(10, 5), QColor(255, 255, 0));    // panel (0, 0)
  EXPECT_EQ(img.pixelColor(20, 15), QColor(255, 0, 0));     // panel (10, 10)
  EXPECT_EQ(img.pixelColor(29, 19), QColor(255, 0, 0));     // panel (19, 14)
}

TEST(CanvasPanel, EmptyOrInvertedRectanglePutsAnEmptyPicture) {
  std::unique_ptr<TCanvasPanel> panel(MakeMapPanel());
  // In turn: no width, no height, both sides inverted, and all zero.
  const TRect rects[] = {{10, 10, 10, 30}, {10, 10, 30, 10}, {30, 30, 10, 10}, {0, 0, 0, 0}};
  for (const TRect& r : rects) {
    // Text is put there anew for each rectangle, so its absence afterwards proves that the call
    // replaced the contents and did not just return early on an empty rectangle.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    panel->CopyRectToClipboard(r);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasImage());
    EXPECT_FALSE(data->hasText());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(0, 0));
  }
}

}  // namespace
