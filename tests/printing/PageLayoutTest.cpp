// The page's texts through a recording canvas with fixed metrics (6 px per
// character, 13 px high): where each text lands, in which font, and which
// texts the Include boxes leave out.
#include <gtest/gtest.h>

#include <QLocale>
#include <vector>

#include "printing/PageLayout.h"

namespace {

// Runs DrawPageTexts against a canvas that draws nothing but records each text with its position
// and the font in force, then compares the records with positions worked out by hand. The fixture
// supplies the texts, the margins and a sheet of a given resolution. Because the character metrics
// are fixed, each expected number follows from inches times pixels per inch, less a text width or
// height. A test changes the fixture's texts or margins before it draws, since the records are
// made during that one call.
struct TDrawn {
  QString Text;
  int X, Y;
  QString Font;
  uint8_t Style;
  int Points;
};

class TRecordingCanvas : public TPageCanvas {
 public:
  // The font stays in force until the next call, so each TextOut records the one set last.
  void SetFont(const QString& name, uint8_t style, int points) override {
    FFont = name;
    FStyle = style;
    FPoints = points;
  }
  // The title's 18 characters measure 108 px, so centred on an 816 px sheet it starts at 408 - 54
  // = 354.
  int TextWidth(const QString& text) override { return 6 * static_cast<int>(text.size()); }
  int TextHeight(const QString&) override { return 13; }
  void TextOut(int x, int y, const QString& text) override { Drawn.push_back({text, x, y, FFont, FStyle, FPoints}); }

  // Gives the first match in drawing order, or null. The pointer leads into Drawn, so another
  // TextOut may invalidate it.
  const TDrawn* Find(const QString& start) const {
    for (const TDrawn& d : Drawn)
      if (d.Text.startsWith(start)) return &d;
    return nullptr;
  }
  // A text that was not drawn fails the test and reads as an empty one.
  const TDrawn& At(const QString& start) const {
    if (const TDrawn* d = Find(start)) return *d;
    ADD_FAILURE() << "nothing drawn starts with " << start.toStdString();
    // Static, because the returned reference has to outlive the call.
    static const TDrawn none{};
    return none;
  }
  std::vector<TDrawn> Drawn;

 private:
  QString FFont;
  uint8_t FStyle = 0;
  int FPoints = 0;
};

class PageLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The default locale is process-wide; fixing it keeps the day and month names in the footer
    // independent of the machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    texts_.Title = QStringLiteral("Pelorant Flarimond");
    texts_.FileLine = QStringLiteral("Sniffer file /t/a.enc dated 1/2/2026");
    texts_.ConversationLine = QStringLiteral("Source: A  Destination: B  Protocol/App: TCP");
    // The runs end after 8, 14, 24 and 34 characters, which at 6 px each puts the column ends at
    // 48, 84, 144 and 204 px from the left margin.
    texts_.ColumnTemplate = QStringLiteral("00000001 00002 000000006 000000007");
    texts_.Font.Name = "Courier New";
    texts_.Font.Size = 8;
    texts_.Columns[0] = texts_.Columns[1] = texts_.Columns[5] = true;
    texts_.Today = QDate(2026, 12, 16);
    texts_.Page = 3;
  }
  void TearDown() override { QLocale::setDefault(QLocale::c()); }

  // The width is in pixels: 816 at 96 per inch and 408 at 48 per inch are both 8.5 in.
  static TPageDevice Sheet(int ppi, int width) {
    TPageDevice d;
    d.PixelsPerInchX = d.PixelsPerInchY = ppi;
    d.SheetWidth = width;
    return d;
  }

  TPageTexts texts_;
  TPageMargins margins_;
};

TEST_F(PageLayoutTest, EveryTextAtItsPlaceOnThePreviewSheet) {
  TRecordingCanvas c;
  DrawPageTexts(c, Sheet(96, 816), margins_, texts_);
  struct TWant {
    const char* Start;
    int X, Y;
    const char* Font;
    uint8_t Style;
    int Points;
  };
  const TWant want[] = {
      {"Pelorant Flarimond", 408 - 54, 48, "Arial", kFontBold, 10},   // centred, top at 0.5 in
      {"Sniffer file /t/a.enc dated", 408 - 108, 67, "Arial", 0, 9},  // centred, top at 0.7 in
      {"Source: A  Destination: B", 96, 96, "Arial", 0, 9},           // at the margins
      // Captions end 2 px before their columns, top at T + 0.2 in.
      {"Packet", 96 + 48 - 36 - 2, 115, "Courier New", kFontUnderline, 8},
      {"Size", 96 + 84 - 24 - 2, 115, "Courier New", kFontUnderline, 8},
      {"sBytes", 96 + 144 - 36 - 2, 115, "Courier New", kFontUnderline, 8},
      {"rBytes", 96 + 204 - 36 - 2, 115, "Courier New", kFontUnderline, 8},
      // Footer: bottom of the text at 10.5 in.
      {"Printed on Wednesday December 16, 2026", 96, 1008 - 13, "Arial", 0, 9},
      {"Page 3", 816 - 96 - 36, 1008 - 13, "Arial", 0, 9},
  };
  // The count catches a text drawn in addition to the wanted ones, which the lookups below would
  // miss.
  EXPECT_EQ(c.Drawn.size(), std::size(want));
  for (const TWant& w : want) {
    const TDrawn* d = c.Find(QLatin1String(w.Start));
    ASSERT_NE(d, nullptr) << w.Start;
    EXPECT_EQ(d->X, w.X) << w.Start;
    EXPECT_EQ(d->Y, w.Y) << w.Start;
    EXPECT_EQ(d->Font, QLatin1String(w.Font)) << w.Start;
    EXPECT_EQ(d->Style, w.Style) << w.Start;
    EXPECT_EQ(d->Points, w.Points) << w.Start;
  }
}

TEST_F(PageLayoutTest, WithEveryIncludeBoxClearedOnlyTitleConversationAndCaptionsRemain) {
  texts_.IncludeFileName = texts_.IncludePrintedOnDate = texts_.IncludePageNumber = false;
  TRecordingCanvas c;
  DrawPageTexts(c, Sheet(96, 816), margins_, texts_);
  std::vector<QString> drawn;
  for (const TDrawn& d : c.Drawn) drawn.push_back(d.Text);
  // Comparing the whole list checks the drawing order too.
  EXPECT_EQ(drawn, (std::vector<QString>{"Pelorant Flarimond", "Source: A  Destination: B  Protocol/App: TCP", "Packet",
                                         "Size", "sBytes", "rBytes"}));
}

TEST_F(PageLayoutTest, MarginsMoveTheConversationCaptionsAndFooterButNotTheHeader) {
  // The order is left, right, top, then bottom: 0.5 in gives x 48, and 2.0 in gives 192 px at the
  // right and at the top.
  margins_ = {0.5, 2.0, 2.0, 1.0};
  TRecordingCanvas c;
  DrawPageTexts(c, Sheet(96, 816), margins_, texts_);
  EXPECT_EQ(c.At("Pelorant").Y, 48);
  EXPECT_EQ(c.At("Sniffer").Y, 67);
  EXPECT_EQ(c.At("Source").X, 48);
  EXPECT_EQ(c.At("Source").Y, 192);
  EXPECT_EQ(c.At("Packet").Y, 211);  // 2.2 in
  EXPECT_EQ(c.At("Printed").Y, 995);
  EXPECT_EQ(c.At("Page").X, 816 - 192 - 36);
}

TEST_F(PageLayoutTest, PreviewFontsShrinkWithTheSheetButNeverBelowOnePoint) {
  texts_.Font.Size = 1;
  TRecordingCanvas c;
  DrawPageTexts(c, Sheet(48, 408), margins_, texts_);  // 50 %
  EXPECT_EQ(c.At("Pelorant").Points, 5);
  EXPECT_EQ(c.At("Source").Points, 4);  // 4.5 cut to 4
  EXPECT_EQ(c.At("Packet").Points, 1);  // 0.5 would be no font at all
  EXPECT_EQ(c.At("Source").Y, 48);
}

TEST_F(PageLayoutTest, OnThePrinterFontsKeepTheirSizeAndTextsShiftByTheOffsets) {
  // 8.5 in at 600 per inch is 5100 px; the width here is 50 less, 25 for each side. Left and top
  // positions count from the paper's edge and so lose the offset, while the page number and the
  // title are placed within the 5050.
  TPageDevice d = Sheet(600, 5050);
  d.Printer = true;
  d.OffsetX = 25;
  d.OffsetY = 30;
  TRecordingCanvas c;
  DrawPageTexts(c, d, margins_, texts_);
  EXPECT_EQ(c.At("Pelorant").Points, 10);
  EXPECT_EQ(c.At("Source").X, 600 - 25);
  EXPECT_EQ(c.At("Source").Y, 600 - 30);
  EXPECT_EQ(c.At("Pelorant").Y, 300 - 30);
  // Right-aligned and centred texts stay within the printable width.
  EXPECT_EQ(c.At("Page").X, 5050 - 600 - 36);
  EXPECT_EQ(c.At("Page").Y, 6300 - 13 - 30);
  EXPECT_EQ(c.At("Pelorant").X, 2525 - 54);
}

TEST_F(PageLayoutTest, ColumnsTheTimelineHasNotLaidOutGetNoCaption) {
  // Without a template there are no column ends to align captions to; the other texts do not
  // depend on it.
  texts_.ColumnTemplate.clear();
  TRecordingCanvas c;
  DrawPageTexts(c, Sheet(96, 816), margins_, texts_);
  EXPECT_EQ(c.Find("Packet"), nullptr);
  EXPECT_NE(c.Find("Source"), nullptr);
}

}  // namespace
