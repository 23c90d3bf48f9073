// The value box: text inset and layout, padding, word wrap, custom drawing,
// bevels, transparency, the disabled look and repaints on change.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

#include "library/Colors.h"
#include "library/TextBox.h"

namespace {

struct TInk {
  // The start values are the wrong way round on purpose of the search: any pixel is smaller than
  // INT_MAX and larger than -1, so the first one found sets the four edges. Without ink they stay
  // as they are, so Empty() has to be asked first.
  int Left = INT_MAX, Top = INT_MAX, Right = -1, Bottom = -1;  // right/bottom exclusive
  int Count = 0;
  bool Empty() const { return Count == 0; }
};

// Finds the smallest rectangle around the pixels that differ from the background. The area must
// lie inside the image, and its last row and column are included.
TInk InkBounds(const QImage& image, QColor background, QRect area) {
  TInk ink;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) != background) {
        ink.Left = std::min(ink.Left, x);
        ink.Top = std::min(ink.Top, y);
        // One is added because the right and lower edges are exclusive: a single pixel at (5, 7)
        // gives left 5, top 7, right 6, bottom 8.
        ink.Right = std::max(ink.Right, x + 1);
        ink.Bottom = std::max(ink.Bottom, y + 1);
        ++ink.Count;
      }
  return ink;
}

// Compares colours exactly, so a blended pixel at the edge of a smoothed letter would not be
// counted. The fixture switches smoothing off for its font.
int CountColour(const QImage& image, QColor colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) ++n;
  return n;
}

const QColor kParentBackground(255, 0, 255);

// A value box on a magenta parent (so that unpainted pixels show), with
// distinct palette colours and an unsmoothed font.
struct TBoxFixture {
  QWidget Parent;
  // The box is a child of Parent, which deletes it, so the fixture has no destructor of its own.
  TTextBox* Box;

  TBoxFixture(int width = 121, int height = 21) {
    Parent.resize(width + 20, height + 20);
    QPalette pal = Parent.palette();
    // The same colours are set for the three groups, so a disabled or inactive box changes its
    // picture by the way it draws and not by a different palette.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      pal.setColor(group, QPalette::Window, kParentBackground);
      pal.setColor(group, QPalette::Button, QColor(192, 192, 192));
      pal.setColor(group, QPalette::Light, QColor(0, 255, 0));
      pal.setColor(group, QPalette::Midlight, QColor(0, 200, 0));
      pal.setColor(group, QPalette::Dark, QColor(0, 0, 255));
      pal.setColor(group, QPalette::Mid, QColor(0, 0, 200));
      pal.setColor(group, QPalette::Shadow, QColor(0, 0, 100));
      pal.setColor(group, QPalette::WindowText, QColor(0, 0, 0));
    }
    Parent.setPalette(pal);
    Parent.setAutoFillBackground(true);
    QFont f(QStringLiteral("Liberation Sans"), 9);
    f.setStyleStrategy(QFont::NoAntialias);
    // Palette and font are set on the parent before the box is made, and the box takes them from
    // there.
    Parent.setFont(f);
    Box = new TTextBox(&Parent);
    Box->resize(width, height);
  }
  // The parent is grabbed, not the box alone, so a pixel the box leaves unpainted shows magenta.
  // The box stands at the parent's origin, and the picture uses the box's own coordinates.
  QImage Picture() { return Parent.grab(Box->geometry()).toImage(); }
  // The expected colours are resolved through the box's palette, so the tests compare with what
  // the fixture has set and not with fixed numbers.
  QColor Face() const { return ColorToQColor(clBtnFace, Box->palette()); }
  QColor Shadow() const { return ColorToQColor(clBtnShadow, Box->palette()); }
  QColor Highlight() const { return ColorToQColor(clBtnHighlight, Box->palette()); }
  int LineHeight() const { return QFontMetrics(Box->font()).height(); }
};

TEST(TextBox, DefaultsOfANewValueBox) {
  TTextBox box;
  EXPECT_EQ(box.size(), QSize(121, 21));
  EXPECT_EQ(box.Alignment(), taLeftJustify);
  EXPECT_EQ(box.Layout(), tlCenter);
  // Several tests below build on these defaults: one outer bevel of width 1 and a padding of 2
  // give the text inset of 3 that they use.
  EXPECT_EQ(box.BevelOuter(), bvLowered);
  EXPECT_EQ(box.BevelInner(), bvNone);
  EXPECT_EQ(box.BevelWidth(), 1);
  EXPECT_EQ(box.BorderWidth(), 0);
  EXPECT_EQ(box.Padding(), 2);
  EXPECT_EQ(box.Color(), clBtnFace);
  EXPECT_FALSE(box.Transparent());
  EXPECT_FALSE(box.WordWrap());
  EXPECT_EQ(box.focusPolicy(), Qt::NoFocus);
}

TEST(TextBox, InsetCountsPaddingBorderAndEachBevel) {
  struct Case {
    TBevelCut Outer, Inner;
    int BevelWidth, BorderWidth, Padding, Inset;
  };
  // The inset is padding plus border plus the bevel width for each bevel other than bvNone. The
  // second case gives 2 + 3 + 2 * 2 = 9. bvSpace takes room as well, 5 + 1 + 3 = 9, while a width
  // of 4 without a bevel adds nothing.
  const Case cases[] = {
      {bvLowered, bvNone, 1, 0, 2, 3}, {bvLowered, bvRaised, 2, 3, 2, 9}, {bvNone, bvNone, 4, 0, 0, 0},
      {bvSpace, bvNone, 3, 1, 5, 9},   {bvNone, bvLowered, 1, 0, 10, 11},
  };
  for (const Case& c : cases) {
    TTextBox box;
    box.SetBevelOuter(c.Outer);
    box.SetBevelInner(c.Inner);
    box.SetBevelWidth(c.BevelWidth);
    box.SetBorderWidth(c.BorderWidth);
    box.SetPadding(c.Padding);
    // With the text at the top, TextRect is the whole padded area and does not depend on the font.
    box.SetLayout(tlTop);
    EXPECT_EQ(box.CaptionInset(), c.Inset);
    // The rectangle is not limited when the inset is more than half the height: an inset of 11 in
    // a height of 21 gives top 11 and bottom 10.
    const TRect expected{c.Inset, c.Inset, 121 - c.Inset, 21 - c.Inset};
    EXPECT_EQ(box.TextRect(), expected);
  }
}

TEST(TextBox, LayoutPlacesOneLineAtTopMiddleOrBottom) {
  for (int height : {21, 40}) {
    TBoxFixture f(121, height);
    f.Box->SetCaption(QStringLiteral("1,234,567"));
    const int inset = 3;
    const int line = f.LineHeight();
    struct Case {
      TTextLayout Layout;
      int Top;
    };
    // The middle position shares out what the line leaves free. With a line of 14 pixels and a
    // height of 40, 40 - 6 - 14 = 20 remain, so the text starts at 3 + 10 = 13.
    const Case cases[] = {
        {tlTop, inset}, {tlBottom, height - inset - line}, {tlCenter, inset + (height - 2 * inset - line) / 2}};
    for (const Case& c : cases) {
      f.Box->SetLayout(c.Layout);
      const TRect r = f.Box->TextRect();
      EXPECT_EQ(r.Top, c.Top) << "layout " << c.Layout << " height " << height;
      // At the top the rectangle keeps its full height, so its size equals one line only for the
      // other two layouts.
      if (c.Layout != tlTop) {
        EXPECT_EQ(r.Bottom - r.Top, line);
      }
      if (c.Layout == tlBottom) {
        EXPECT_EQ(r.Bottom, height - inset);
      }
      // What is drawn stays inside the placed rectangle.
      const TInk ink = InkBounds(f.Picture(), f.Face(), QRect(1, 1, 119, height - 2));
      ASSERT_FALSE(ink.Empty());
      EXPECT_GE(ink.Top, r.Top);
      EXPECT_LE(ink.Bottom, std::min(r.Bottom, height - inset));
      EXPECT_GE(ink.Left, inset);
    }
    // A single line in the middle leaves equal room above and below (within
    // the one pixel the halving drops).
    f.Box->SetLayout(tlCenter);
    const TRect r = f.Box->TextRect();
    EXPECT_LE(std::abs((r.Top - inset) - (height - inset - r.Bottom)), 1);
  }
}

TEST(TextBox, CentringTextTallerThanTheBoxTruncatesTowardZero) {
  TBoxFixture f;
  f.Box->SetCaption(QStringLiteral("Tall"));
  const int inset = 3;
  const int line = f.LineHeight();
  // Height - (bottom + top) = -3: the shift is -1, not -2.
  f.Box->resize(121, 2 * inset + line - 3);
  f.Box->SetLayout(tlCenter);
  // The upper edge goes above the inset, from 3 to 2. Rounding down would give 1, so this fixes
  // the direction of rounding for negative room.
  EXPECT_EQ(f.Box->TextRect().Top, inset - 1);
}

TEST(TextBox, PaddingMovesTheTextInward) {
  struct Case {
    TAlignment Alignment;
    uint16_t Padding;
  };
  const Case cases[] = {{taLeftJustify, 2}, {taLeftJustify, 12}, {taRightJustify, 2}, {taRightJustify, 12}};
  for (const Case& c : cases) {
    TBoxFixture f;
    f.Box->SetCaption(QStringLiteral("HH"));
    f.Box->SetAlignment(c.Alignment);
    f.Box->SetPadding(c.Padding);
    // One pixel of outer bevel and the padding: 3 for a padding of 2, and 13 for a padding of 12.
    const int inset = 1 + c.Padding;
    const TInk ink = InkBounds(f.Picture(), f.Face(), QRect(1, 1, 119, 19));
    ASSERT_FALSE(ink.Empty());
    if (c.Alignment == taLeftJustify) {
      EXPECT_GE(ink.Left, inset);
      // Letters may start slightly inside their own cell, so up to two pixels of extra room are
      // accepted. The lower limit is strict, because text must not enter the padding.
      EXPECT_LE(ink.Left, inset + 2);
    } else {
      // The right edge of the ink is exclusive and so can equal 121 - inset. With a padding of 12
      // it must lie between 106 and 108.
      EXPECT_LE(ink.Right, 121 - inset);
      EXPECT_GE(ink.Right, 121 - inset - 2);
    }
  }
}

TEST(TextBox, WordWrapBreaksALongCaptionIntoLines) {
  const QString text = QStringLiteral("alpha beta gamma delta epsilon");
  for (bool wrap : {false, true}) {
    TBoxFixture f(70, 80);
    f.Box->SetLayout(tlTop);
    f.Box->SetWordWrap(wrap);
    f.Box->SetCaption(text);
    const TInk ink = InkBounds(f.Picture(), f.Face(), QRect(1, 1, 68, 78));
    ASSERT_FALSE(ink.Empty());
    const int line = f.LineHeight();
    if (wrap) {
      // Ink on two lines cannot be taller than two line heights, so a greater height means that a
      // third line was drawn.
      EXPECT_GT(ink.Bottom - ink.Top, 2 * line);  // at least three lines
      EXPECT_LE(ink.Right, 70 - 3);
    } else {
      EXPECT_LE(ink.Bottom - ink.Top, line);
    }
    // The measured height follows the wrapping too.
    f.Box->SetLayout(tlCenter);
    const TRect r = f.Box->TextRect();
    if (wrap)
      EXPECT_GE(r.Bottom - r.Top, 3 * line);
    else
      EXPECT_EQ(r.Bottom - r.Top, line);
  }
}

TEST(TextBox, TabsAreExpandedAndAmpersandsShownAsTyped) {
  TBoxFixture a, b;
  a.Box->SetCaption(QStringLiteral("A&B"));
  b.Box->SetCaption(QStringLiteral("AB"));
  const TInk withAmp = InkBounds(a.Picture(), a.Face(), QRect(1, 1, 119, 19));
  const TInk without = InkBounds(b.Picture(), b.Face(), QRect(1, 1, 119, 19));
  // If the ampersand were taken as a shortcut mark, it would vanish and both captions would be
  // about equally wide.
  EXPECT_GT(withAmp.Right, without.Right + 3);  // the ampersand is drawn

  TBoxFixture t;
  t.Box->SetCaption(QStringLiteral("A\tB"));
  const TInk tabbed = InkBounds(t.Picture(), t.Face(), QRect(1, 1, 119, 19));
  // The tab must push "B" well away from "A"; a tab drawn as nothing or as a narrow sign would
  // stay within the ten pixels.
  EXPECT_GT(tabbed.Right - tabbed.Left, without.Right - without.Left + 10);
}

TEST(TextBox, CustomDrawGetsThePaddedRectAndMaySuppressTheText) {
  TBoxFixture f;
  f.Box->SetBorderWidth(2);
  f.Box->SetLayout(tlBottom);
  f.Box->SetCaption(QStringLiteral("123"));
  // A second box with the same border and no caption gives the picture of the bare frame, which
  // the suppressed drawing is compared with later.
  TBoxFixture empty;
  empty.Box->SetBorderWidth(2);
  const QImage blank = empty.Picture();

  TRect seen{};
  int calls = 0;
  bool keepDefault = true;
  f.Box->OnCustomDrawCaption = [&](TTextBox* sender, QPainter& canvas, const TRect& r, bool& defaultDraw) {
    EXPECT_EQ(sender, f.Box);
    // The flag arrives as true, so a handler that does not touch it leaves the normal text drawing
    // on.
    EXPECT_TRUE(defaultDraw);
    seen = r;
    ++calls;
    if (!keepDefault) {
      defaultDraw = false;
      canvas.fillRect(QRect(r.Left, r.Top, 4, 4), QColor(255, 0, 0));
    }
  };
  const QImage withText = f.Picture();
  EXPECT_EQ(calls, 1);
  // The inset is 1 for the bevel, 2 for the border and 2 for the padding, so 5 on each side: 121 -
  // 5 = 116 and 21 - 5 = 16.
  EXPECT_EQ(seen, (TRect{5, 5, 116, 16}));  // before the layout moves it
  EXPECT_NE(withText, blank);

  keepDefault = false;
  QImage suppressed = f.Picture();
  EXPECT_EQ(calls, 2);
  // The square covers pixels 5 to 8 in both directions. Its colour shows that what the handler
  // paints stays in the picture when the text is suppressed.
  EXPECT_EQ(suppressed.pixelColor(6, 6), QColor(255, 0, 0));
  // Apart from the handler's own square, only bevels and fill are shown.
  QPainter(&suppressed).fillRect(QRect(5, 5, 4, 4), f.Face());
  // The pictures are compared pixel by pixel, which is why the square had to be painted over with
  // the face colour first.
  EXPECT_EQ(suppressed, blank);
}

TEST(TextBox, BevelCutsBorderAndTransparency) {
  struct Case {
    TBevelCut Outer;
    bool Transparent;
  };
  const Case cases[] = {{bvLowered, false}, {bvRaised, false}, {bvSpace, false}, {bvLowered, true}};
  for (const Case& c : cases) {
    TBoxFixture f(40, 21);
    f.Box->SetBevelOuter(c.Outer);
    f.Box->SetBorderWidth(1);
    f.Box->SetTransparent(c.Transparent);
    f.Box->SetColor(0x008000);  // green as 0x00BBGGRR
    const QImage img = f.Picture();
    // Transparency applies to the inner area alone, so the parent shows through there while the
    // border keeps the box's colour.
    const QColor fill = c.Transparent ? kParentBackground : QColor(0, 128, 0);
    // A lowered edge is dark at the top left and light at the bottom right, and a raised one the
    // other way round. bvSpace draws no line, so the parent's background shows at the edge.
    QColor topLeft = f.Shadow(), bottomRight = f.Highlight();
    if (c.Outer == bvRaised) std::swap(topLeft, bottomRight);
    if (c.Outer == bvSpace) topLeft = bottomRight = kParentBackground;
    // The samples lie along the sides, away from the corners where two bevel lines meet. In a box
    // of 40 by 21 the last column is 39 and the last row is 20.
    EXPECT_EQ(img.pixelColor(0, 10), topLeft) << c.Outer;
    EXPECT_EQ(img.pixelColor(10, 0), topLeft) << c.Outer;
    EXPECT_EQ(img.pixelColor(39, 10), bottomRight) << c.Outer;
    EXPECT_EQ(img.pixelColor(10, 20), bottomRight) << c.Outer;
    EXPECT_EQ(img.pixelColor(1, 10), QColor(0, 128, 0)) << "border";
    EXPECT_EQ(img.pixelColor(20, 10), fill) << "fill, transparent " << c.Transparent;
  }
}

TEST(TextBox, DisabledTextIsEmbossed) {
  TBoxFixture f;
  f.Box->SetCaption(QStringLiteral("00:01:05"));
  // The bevel is drawn in the same shadow and highlight colours as disabled text, so it has to be
  // cut off before those colours are counted.
  const QRect inside(1, 1, 119, 19);
  const QImage enabled = f.Picture().copy(inside);
  EXPECT_GT(CountColour(enabled, Qt::black), 0);

  f.Box->setEnabled(false);
  const QImage disabled = f.Picture().copy(inside);
  EXPECT_EQ(CountColour(disabled, Qt::black), 0);
  EXPECT_GT(CountColour(disabled, f.Shadow()), 0);
  EXPECT_GT(CountColour(disabled, f.Highlight()), 0);
  const TInk before = InkBounds(enabled, f.Face(), enabled.rect());
  const TInk after = InkBounds(disabled, f.Face(), disabled.rect());
  EXPECT_EQ(after.Left, before.Left);
  EXPECT_EQ(after.Top, before.Top);
  // The disabled text is drawn twice, with one copy a pixel further right and down. The ink
  // therefore grows by one at the right and the bottom, while the left and upper edges stay where
  // they were.
  EXPECT_EQ(after.Right, before.Right + 1);
  EXPECT_EQ(after.Bottom, before.Bottom + 1);
}

TEST(TextBox, WritingAPropertyRepaintsOnlyWhenTheValueChanges) {
  TBoxFixture f;
  int paints = 0;
  // The handler runs on each paint of the box, so it serves as a paint counter. It leaves the flag
  // alone, and the drawing itself does not change.
  f.Box->OnCustomDrawCaption = [&](TTextBox*, QPainter&, const TRect&, bool&) { ++paints; };
  // A hidden widget is not repainted, so the box has to be on screen before the counting means
  // anything.
  f.Parent.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.Parent));
  TTextBox& box = *f.Box;
  struct Case {
    const char* Name;
    // Same writes the value the box already has, and Other a different one. The cases share one
    // box, so each property must still have its default when its turn comes.
    std::function<void()> Same, Other;
  };
  const Case cases[] = {
      {"BevelInner", [&] { box.SetBevelInner(bvNone); }, [&] { box.SetBevelInner(bvRaised); }},
      {"BevelOuter", [&] { box.SetBevelOuter(bvLowered); }, [&] { box.SetBevelOuter(bvSpace); }},
      {"BevelWidth", [&] { box.SetBevelWidth(1); }, [&] { box.SetBevelWidth(2); }},
      {"BorderWidth", [&] { box.SetBorderWidth(0); }, [&] { box.SetBorderWidth(1); }},
      {"Padding", [&] { box.SetPadding(2); }, [&] { box.SetPadding(3); }},
      {"Caption", [&] { box.SetCaption(QString()); }, [&] { box.SetCaption(QStringLiteral("7")); }},
  };
  for (const Case& c : cases) {
    // Handles what the previous case may have left waiting before the counter is reset; a late
    // repaint would otherwise be blamed on the unchanged write.
    QApplication::processEvents();
    paints = 0;
    c.Same();
    QApplication::processEvents();
    EXPECT_EQ(paints, 0) << c.Name;
    c.Other();
    // Waits for at most 200 times 10 ms, about two seconds, and stops at the first paint. The
    // unchanged write has no such wait, since there nothing is expected to arrive.
    for (int i = 0; i < 200 && paints == 0; ++i) QTest::qWait(10);
    EXPECT_GT(paints, 0) << c.Name;
  }
}

}  // namespace
