// The timeline widget over a decoded conversation: passes, scrolling on the
// cached layout, the Diagnostic list, the rubber band and its copy, pages for
// printing, and the colour and font dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "AppTestSupport.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"
#include "library/OrvoPanels.h"
#include "platform/EventPump.h"
#include "tests/common/builders/ConversationBuilder.h"
#include "app/RegistrySettings.h"
#include "app/analysis/ProblemAnalysis.h"
#include "toolbox/TimelineView.h"
#include "app/analysis/ToolboxSelection.h"
#include "toolbox/VisualizerAttributes.h"

namespace {

using conv::kClient;
using conv::kServer;
using conv::TConversationBuilder;

// The trace just built, read and chosen whole, as the toolbox gets it.
void SelectWholeTrace() {
  TotalFrames = FrameNo;
  MarkServerPortTree();
  RangeFirst = 1;
  RangeLast = TotalFrames;
  ToolboxSelection.Refill(TPreselectionTexts{});
}

// Keeps every page the print loop hands over.
struct TPageSink : TTimelinePageSink {
  std::vector<int> Pages;
  std::vector<QImage> Pictures;
  bool Page(int n, const QImage& picture) override {
    Pages.push_back(n);
    Pictures.push_back(picture);
    return true;
  }
};

class TimelineViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ResetProgramState();
    ResetToolboxSelection();
    TickMs = 1;  // the start-up interval, which other tests' track bars change
    {
      // 200 TCP segments each way, every tenth a reset: many rows and
      // diagnostics.
      TConversationBuilder b;
      for (int i = 0; i < 200; ++i) {
        const int flags = i % 10 == 9 ? 0x14 : -1;
        b.Tcp(kClient, kServer, 1025, 80, 1000 + 100 * i, 1, 100, i * 3000.0, 0, flags);
        b.Tcp(kServer, kClient, 80, 1025, 1, 1100 + 100 * i, 0, i * 3000.0 + 1000);
      }
    }
    SelectWholeTrace();
    window_ = std::make_unique<QWidget>();
    window_->resize(640, 400);
    comments_ = new QComboBox(window_.get());
    comments_->setGeometry(0, 0, 400, 24);
    button_ = new QToolButton(window_.get());
    view_ = new TTimelineView(window_.get(), comments_, button_);
    view_->setGeometry(0, 30, 640, 370);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    RefreshPending = true;
    view_->PaintBox1Paint();
  }
  void TearDown() override {
    SetEventPumpHandler(nullptr);
    window_.reset();
    ResetToolboxSelection();
    apptest::ResetProgramState();
  }

  std::unique_ptr<QWidget> window_;
  QComboBox* comments_ = nullptr;
  QToolButton* button_ = nullptr;
  TTimelineView* view_ = nullptr;
};

TEST_F(TimelineViewTest, ScrollingPaintsTheCachedLayout) {
  const TTimelineLayout& l = view_->Layout();
  ASSERT_EQ(l.Rows.size(), 400u);
  EXPECT_EQ(comments_->count(), 20) << "one entry per reset";
  EXPECT_FALSE(RefreshPending);
  EXPECT_EQ(ProblemCounts[pdSourceToDest].Resets, 20u);
  EXPECT_GT(view_->ScrollBar1->maximum(), 0);
  const int builds = view_->LayoutBuilds();

  view_->PaintBox1MouseDown(10, 10);
  view_->PaintBox1MouseMove(50, 40);
  comments_->setCurrentIndex(3);  // the user's choice stays while the flag is down
  view_->PaintBox1Paint();
  EXPECT_EQ(view_->SelStartX, -1) << "a pass drops the rubber band";
  view_->ScrollBar1->setValue(view_->ScrollBar1->maximum() / 2);
  EXPECT_EQ(view_->LayoutBuilds(), builds) << "a scroll step does not walk the conversation again";
  // The rows in view are drawn: the arrow colour of some row shows up.
  const int64_t top = view_->ScrollBar1->value();
  const size_t first = FirstRowAt(l.Rows, top, l.HalfRow);
  ASSERT_LT(first, l.Rows.size());
  const TTimelineRow& row = l.Rows[first + 1];
  const QColor seen = view_->Bitmap().pixelColor(view_->AxisX() + 4, int(row.Y - top));
  EXPECT_EQ(seen, row.Forward ? QColor(0, 0, 255) : QColor(0, 0x80, 0x80));

  // A raised flag rebuilds the list from the cached layout and selects the first entry.
  comments_->setCurrentIndex(5);
  RefreshPending = true;
  view_->PaintBox1Paint();
  EXPECT_EQ(comments_->count(), 20);
  EXPECT_EQ(comments_->currentIndex(), 0);
  EXPECT_EQ(view_->LayoutBuilds(), builds);

  // A change of what is drawn builds anew.
  ShowPacketSize = true;
  view_->PaintBox1Paint();
  EXPECT_EQ(view_->LayoutBuilds(), builds + 1);
  EXPECT_TRUE(view_->HeaderControl1->isVisible());
}

// The next row's white band starts RowHeight pixels below a row's text
// top, so a row must hold every pixel its text inks, descenders included.
TEST_F(TimelineViewTest, ARowHoldsEveryPixelOfItsText) {
  for (const int size : {6, 7, 8, 9, 10, 11, 12, 14}) {
    SCOPED_TRACE(size);
    VisualizerFont.Size = size;
    view_->PaintBox1Paint();
    const int rowHeight = view_->Layout().RowHeight;
    EXPECT_EQ(rowHeight % 2, 1);
    const QFont f = TimelineQFont();
    QImage probe(300, 80, QImage::Format_RGB32);
    probe.fill(Qt::white);
    const int top = 20;
    {
      QPainter p(&probe);
      p.setFont(f);
      p.drawText(0, top + QFontMetrics(f).ascent(), QStringLiteral("gMpqyj|Rep; NCP Seq=64"));
    }
    int first = -1, last = -1;
    for (int y = 0; y < probe.height(); ++y)
      for (int x = 0; x < probe.width(); ++x)
        if (probe.pixelColor(x, y) != QColor(Qt::white)) {
          if (first < 0) first = y;
          last = y;
          break;
        }
    EXPECT_GE(first, top);
    EXPECT_LE(last, top + rowHeight - 1) << "row height " << rowHeight;
  }
}

TEST_F(TimelineViewTest, AShorterPictureIsDrawnFromWhereTheBarEndsUp) {
  view_->ScrollBar1->setValue(view_->ScrollBar1->maximum());
  view_->SetRange(1, 4);  // four rows: nothing to scroll
  view_->PaintBox1Paint();
  EXPECT_EQ(view_->ScrollBar1->value(), 0);
  const TTimelineRow& first = view_->Layout().Rows.front();
  EXPECT_EQ(view_->Bitmap().pixelColor(view_->AxisX() + 4, int(first.Y)), QColor(0, 0, 255));
}

TEST_F(TimelineViewTest, ChoosingADiagnosticBringsItsRowToTheMiddle) {
  ASSERT_GE(comments_->count(), 10);
  const int64_t y = view_->Layout().Diagnostics[9].Y;
  comments_->setCurrentIndex(9);
  emit comments_->activated(9);
  EXPECT_EQ(view_->ScrollBar1->value(), y - view_->ScrollBar1->height() / 2);
  EXPECT_EQ(view_->CommentIndex(), 9);
  EXPECT_EQ(comments_->currentIndex(), 9) << "a pass without the flag keeps the chosen entry";
}

TEST_F(TimelineViewTest, NoPassStartsInsideAnother) {
  int nested = 0;
  bool ranInside = false;
  SetEventPumpHandler([&] {
    if (nested++ >= 3) return;
    const int before = view_->Passes();
    view_->PaintBox1Paint();  // as a scroll during the pass would
    ranInside = ranInside || view_->Passes() != before;
  });
  ShowDeltaTime = true;  // a new layout, so the walk pumps events
  const int passes = view_->Passes();
  QTest::qWait(30);  // the walk's first pump hands events on at once
  view_->PaintBox1Paint();
  EXPECT_GE(nested, 1);
  EXPECT_FALSE(ranInside);
  EXPECT_EQ(view_->Passes(), passes + 2) << "requests during a pass give one more pass after it";
}

TEST_F(TimelineViewTest, CopyTakesTheDraggedAreaOrTheWhole) {
  ShowPacketSize = true;  // the header moves the paint box down
  view_->PaintBox1Paint();
  view_->ScrollBar2->setValue(30);  // and sideways
  const QImage whole = view_->SelectionPicture();
  EXPECT_EQ(whole.size(), view_->CanvasPanel1->size());

  view_->PaintBox1MouseDown(100, 20);
  view_->PaintBox1MouseMove(40, 90);
  EXPECT_EQ(view_->SelRect, (TRect{40, 20, 100, 90}));
  const QImage picked = view_->SelectionPicture();
  EXPECT_EQ(picked, view_->Bitmap().copy(40, 20, 60, 70).convertToFormat(picked.format()));
  EXPECT_EQ(view_->SelStartX, -1);

  view_->PaintBox1MouseDown(0, 5);  // a drag from x = 0 counts as none
  view_->PaintBox1MouseMove(30, 30);
  EXPECT_EQ(view_->SelectionPicture().size(), view_->CanvasPanel1->size());

  view_->PaintBox1MouseDown(20, 20);  // a click without a drag
  view_->SpeedButton1Click();
  EXPECT_TRUE(QGuiApplication::clipboard()->image().isNull());
}

TEST_F(TimelineViewTest, PagesComeInOrderAndLeaveTheScreenAlone) {
  TPageSink sink;
  const int entries = comments_->count();
  comments_->setCurrentIndex(4);
  button_->setEnabled(false);
  RefreshPending = true;
  const int pages = view_->DrawVisualizerPackets(2, 4, 600, 300, true, sink);
  EXPECT_GT(pages, 4);
  EXPECT_EQ(sink.Pages, (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(sink.Pictures[0].size(), QSize(601, 301));
  EXPECT_TRUE(RefreshPending) << "a paged pass leaves the flag to the screen";
  EXPECT_EQ(comments_->count(), entries);
  EXPECT_EQ(comments_->currentIndex(), 4);
  EXPECT_FALSE(button_->isEnabled());

  // A page outside the range is white and the count still right.
  QImage page(601, 301, QImage::Format_RGB32);
  page.fill(Qt::red);
  int count = 0;
  {
    QPainter p(&page);
    view_->DrawVisualizerPackets(nullptr, p, pages + 1, 600, 300, false, count);
  }
  EXPECT_EQ(count, pages);
  QImage white(601, 301, QImage::Format_RGB32);
  white.fill(Qt::white);
  EXPECT_EQ(page, white);
  {
    QPainter p(&page);
    view_->DrawVisualizerPackets(nullptr, p, 1, 600, 300, false, count);
  }
  EXPECT_NE(page, white);
}

// In the font dialog itself no size above 14 points can be chosen: a larger
// one picked from the list or typed falls back to 14, while smaller ones can
// still be typed digit by digit.
TEST(VisualizerAttributesTest, TheFontDialogOffersNoSizeAboveFourteen) {
  QFont start(QStringLiteral("Liberation Sans"));
  start.setPointSize(8);
  TTimelineFontDialog dialog(start, 0);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QListView* sizes = nullptr;
  QModelIndex twenty;
  for (QListView* list : dialog.FontBox->findChildren<QListView*>()) {
    const QModelIndexList hits = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole,
                                                      QStringLiteral("20"), 1, Qt::MatchExactly);
    if (!hits.isEmpty()) sizes = list, twenty = hits.front();
  }
  ASSERT_NE(sizes, nullptr) << "the chooser's list of sizes";
  QLineEdit* sizeField = nullptr;
  for (QLineEdit* edit : dialog.FontBox->findChildren<QLineEdit*>())
    if (edit->text() == QLatin1String("8")) sizeField = edit;
  ASSERT_NE(sizeField, nullptr) << "the chooser's size field";

  sizes->setCurrentIndex(twenty);
  QTest::qWait(20);
  EXPECT_EQ(dialog.SelectedFont().pointSize(), 14);
  EXPECT_EQ(sizeField->text(), QStringLiteral("14"));

  for (const auto& [typed, shown, size] :
       {std::tuple{"20", "14", 14}, std::tuple{"12", "12", 12}, std::tuple{"99", "14", 14}, std::tuple{"5", "5", 5}}) {
    SCOPED_TRACE(typed);
    sizeField->setFocus();
    sizeField->selectAll();
    QTest::keyClicks(sizeField, QString::fromLatin1(typed));
    QTest::qWait(20);
    EXPECT_EQ(sizeField->text(), QString::fromLatin1(shown));
    EXPECT_EQ(dialog.SelectedFont().pointSize(), size);
  }
}

TEST(VisualizerAttributesTest, OkCommitsCancelKeepsAndTheFontStaysSmall) {
  apptest::ResetProgramState();
  TVisualizerAttributes dialog;
  dialog.ChooseColor = [](int32_t& c) {
    c = 0x00FF00;
    return true;
  };
  QFont big(QStringLiteral("Liberation Mono"));
  big.setPointSize(20);
  big.setBold(true);
  bool confirm = true;
  int32_t offered = -1;
  dialog.ChooseFont = [&](QFont& f, int32_t& c) {
    offered = c;
    f = big;
    c = 0x0080FF;
    return confirm;
  };
  VisualizerFont.Color = 0x123456;
  dialog.FormActivate();
  EXPECT_EQ(dialog.SampleColor(), 0x123456);
  dialog.Button2Click();
  dialog.Button3Click();
  EXPECT_EQ(offered, 0x123456) << "the font dialog starts from the committed colour";
  EXPECT_EQ(dialog.SampleFont().pointSize(), 14);
  EXPECT_EQ(dialog.SampleColor(), 0x0080FF);
  EXPECT_EQ(dialog.Panel3->palette().color(QPalette::WindowText), QColor(0xFF, 0x80, 0x00));
  dialog.Button5->click();  // Cancel
  EXPECT_EQ(DestColor, 0x808000);
  EXPECT_EQ(VisualizerFont.Name, "MS Sans Serif");
  EXPECT_EQ(VisualizerFont.Color, 0x123456);

  dialog.FormActivate();
  EXPECT_EQ(dialog.PanelColor(dialog.Panel2), 0x808000) << "a cancelled change does not survive";
  EXPECT_EQ(dialog.SampleColor(), 0x123456);
  // Cancel in the font dialog shows the committed font and colour again.
  dialog.Button3Click();
  confirm = false;
  dialog.Button3Click();
  EXPECT_EQ(dialog.SampleColor(), 0x123456);
  EXPECT_NE(dialog.SampleFont().family(), big.family());
  confirm = true;
  dialog.Button2Click();
  dialog.Button3Click();
  dialog.Button4Click();
  EXPECT_EQ(DestColor, 0x00FF00);
  EXPECT_EQ(SourceColor, 0xFF0000);
  EXPECT_EQ(VisualizerFont.Name, "Liberation Mono");
  EXPECT_EQ(VisualizerFont.Size, 14);
  EXPECT_EQ(VisualizerFont.Style, 1);
  EXPECT_EQ(VisualizerFont.Color, 0x0080FF) << "the colour chosen with the font is stored with it";
  apptest::ResetProgramState();
}

// Pixels of picture within r whose colour is c.
int PixelsOf(const QImage& picture, QRect r, QColor c) {
  int n = 0;
  r = r.intersected(picture.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) n += picture.pixelColor(x, y) == c;
  return n;
}

// Pixels of text drawn in one of the primaries (smoothed edges included):
// channel (0 red, 1 green, 2 blue) well above the other two.
int TintedPixels(const QImage& picture, QRect r, int channel) {
  int n = 0;
  r = r.intersected(picture.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      const int v[3] = {c.red(), c.green(), c.blue()};
      n += v[channel] > v[(channel + 1) % 3] + 60 && v[channel] > v[(channel + 2) % 3] + 60;
    }
  return n;
}

// Dark pixels that are grey (as black text smooths to).
int GreyInk(const QImage& picture, QRect r) {
  int n = 0;
  r = r.intersected(picture.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      n += qGray(c.rgb()) < 160 && std::abs(c.red() - c.green()) < 20 && std::abs(c.green() - c.blue()) < 20;
    }
  return n;
}

TEST(RenderTimelineTest, TicksLabelsAndGapLinesTakeTheFontColour) {
  apptest::ResetProgramState();
  VisualizerFont.Color = 0x0000A0;  // dark red
  const QColor red(0xA0, 0, 0);
  TTimelineLayout l;
  l.RowHeight = 13;
  l.HalfRow = 6;
  l.Columns.AxisX = 5;
  l.Ticks = {{10, 1, true}, {12, 1, false}};
  l.Labels = {{20, 1, 21, "500 ms"}};
  l.Breaks = {{40, 60, 1, 29}};
  QImage picture(200, 100, QImage::Format_RGB32);
  RenderTimeline(picture, l, 0, 0, TimelineQFont());
  EXPECT_EQ(PixelsOf(picture, QRect(6, 10, 9, 1), red), 9) << "a long tick, 9 pixels";
  EXPECT_EQ(PixelsOf(picture, QRect(6, 12, 9, 1), red), 4) << "a short tick, 4 pixels";
  const int dots = PixelsOf(picture, QRect(29, 40, 1, 21), red);
  EXPECT_GE(dots, 6) << "the dotted gap line";
  EXPECT_LT(dots, 21) << "dotted, not solid";
  EXPECT_GT(TintedPixels(picture, QRect(21, 20, 60, 14), 0), 10) << "the label";
  EXPECT_EQ(GreyInk(picture, QRect(6, 0, 194, 100)), 0) << "nothing in the old black";
  apptest::ResetProgramState();
}

// Dotted gap lines in column x of a page picture: runs of at least five
// dots three pixels apart. Returns the y of each run's first dot.
std::vector<int> DottedRuns(const QImage& page, int x) {
  std::vector<int> runs;
  const auto ink = [&](int y) { return y >= 0 && y < page.height() && page.pixelColor(x, y) != QColor(Qt::white); };
  for (int y = 0; y < page.height(); ++y) {
    if (!ink(y) || ink(y - 1) || ink(y + 1) || ink(y + 2)) continue;
    int dots = 1;
    while (ink(y + 3 * dots) && !ink(y + 3 * dots + 1) && !ink(y + 3 * dots - 1)) ++dots;
    if (dots >= 5) runs.push_back(y);
    y += 3 * dots;
  }
  return runs;
}

// Six frames half a second apart on pages 300 pixels high: the screen shows
// five breaks with their "500 ms", and so do the pages, the gaps that cross
// a page foot included.
TEST(TimelinePagesTest, EveryBreakAndItsLabelReachThePages) {
  apptest::ResetProgramState();
  ResetToolboxSelection();
  TickMs = 1;
  {
    TConversationBuilder b;
    for (int i = 0; i < 6; ++i) b.Udp(kClient, kServer, 1500, 2000, 20, 1000 + i * 500000.0);
  }
  SelectWholeTrace();
  QWidget window;
  window.resize(640, 400);
  auto* view = new TTimelineView(&window, nullptr, nullptr);
  view->setGeometry(0, 0, 640, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  view->PaintBox1Paint();
  ASSERT_EQ(view->Layout().Breaks.size(), 5u);
  const int column = view->AxisX() + 24;

  TPageSink sink;
  const int pages = view->DrawVisualizerPackets(1, 100, 600, 299, true, sink);
  ASSERT_GE(pages, 4);
  ASSERT_GE(sink.Pictures.size(), size_t(pages));
  int breaks = 0;
  for (int n = 0; n < pages; ++n) {
    SCOPED_TRACE(n + 1);
    for (const int y : DottedRuns(sink.Pictures[size_t(n)], column)) {
      ++breaks;
      // Its label starts 17 pixels down, left of the line.
      EXPECT_GT(GreyInk(sink.Pictures[size_t(n)], QRect(column - 8, y + 17, 40, 14)), 10) << "the label of the break at " << y;
    }
  }
  EXPECT_EQ(breaks, 5);
  ResetToolboxSelection();
  apptest::ResetProgramState();
}

// The colour chosen in the real font dialog (its colour button opens Qt's
// colour dialog) draws the timeline's text and ticks and is kept over a
// restart.
TEST_F(TimelineViewTest, TheFontColourChosenInTheFontDialogDrawsTheTimelineAndIsKept) {
  const QColor green(0, 0xA0, 0);
  TVisualizerAttributes dialog;
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  int step = 0;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* colors = qobject_cast<QColorDialog*>(modal); colors && step == 1) {
      step = 2;
      colors->setCurrentColor(green);
      colors->accept();
    } else if (auto* fonts = qobject_cast<TTimelineFontDialog*>(modal)) {
      if (step == 0) {
        step = 1;
        QTimer::singleShot(0, fonts->ColorButton, &QPushButton::click);
      } else if (step == 2) {
        step = 3;
        EXPECT_EQ(fonts->SelectedColor(), 0x00A000);
        fonts->Buttons->button(QDialogButtonBox::Ok)->click();
      }
    }
  });
  poll.start();
  QTest::mouseClick(dialog.Button3, Qt::LeftButton);
  poll.stop();
  ASSERT_EQ(step, 3) << "the font dialog and its colour dialog were shown";
  EXPECT_EQ(dialog.Panel3->palette().color(QPalette::WindowText), green) << "the sample shows the colour";
  EXPECT_EQ(VisualizerFont.Color, 0) << "nothing is committed before OK";
  QTest::mouseClick(dialog.Button4, Qt::LeftButton);
  EXPECT_EQ(VisualizerFont.Color, 0x00A000);

  view_->PaintBox1Paint();
  const TTimelineLayout& l = view_->Layout();
  ASSERT_FALSE(l.Ticks.empty());
  const TTickMark& tick = l.Ticks.front();
  EXPECT_EQ(view_->Bitmap().pixelColor(view_->AxisX() + 2, int(tick.Y)), green);
  // The frame number and the decode line of the first row are written in it.
  const TTimelineRow& row = l.Rows.front();
  const QRect text(0, int(row.Y) - l.HalfRow, 400, l.RowHeight);
  EXPECT_GT(TintedPixels(view_->Bitmap(), text, 1), 30);
  EXPECT_EQ(GreyInk(view_->Bitmap(), text), 0);

  // A restart reads it back; the dialog shows it again.
  std::vector<std::string> recent(8);
  WriteSettings(recent, true);
  VisualizerFont = TFontSpec{};
  bool tips = true;
  ReadSettings(recent, tips);
  EXPECT_EQ(VisualizerFont.Color, 0x00A000);
  dialog.FormActivate();
  EXPECT_EQ(dialog.SampleColor(), 0x00A000);
}

}  // namespace

// Pixels that text drawn alone would ink but picture leaves white.
int LostPixels(const QImage& picture, const QFont& font, int x, int top, const std::string& text) {
  const QFontMetrics fm(font);
  const QString s = QString::fromLatin1(text.c_str());
  QImage alone(picture.size(), QImage::Format_RGB32);
  alone.fill(Qt::white);
  {
    QPainter p(&alone);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(x, top + fm.ascent(), s);
  }
  // Around the text, with room for smoothing.
  const QRect r = QRect(x - 4, top - 4, fm.horizontalAdvance(s) + 8, fm.height() + 8).intersected(picture.rect());
  int lost = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int px = r.left(); px <= r.right(); ++px)
      lost += alone.pixelColor(px, y) != QColor(Qt::white) && picture.pixelColor(px, y) == QColor(Qt::white);
  return lost;
}

// Gaps whose last labelled tick lies next to the following row (9 and 19
// ms), one with room (41 ms) and a long one with its break: every pixel of
// every label shows, on the screen and on pages whose feet cut the gaps.
TEST(TimelineLabelsTest, NoRowCoversAnyPartOfALabel) {
  apptest::ResetProgramState();
  ResetToolboxSelection();
  TickMs = 1;
  {
    TConversationBuilder b;
    double t = 1000;
    for (const double gapMs : {0.0, 9.0, 19.0, 41.0, 500.0, 9.0}) {
      t += gapMs * 1000;
      b.Udp(kClient, kServer, 1500, 2000, 20, t);
    }
  }
  SelectWholeTrace();
  QWidget window;
  window.resize(640, 900);
  auto* view = new TTimelineView(&window, nullptr, nullptr);
  view->setGeometry(0, 0, 640, 900);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  for (const char* name : {"MS Sans Serif", "Courier New"})
    for (const int size : {8, 11, 14}) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(size));
      VisualizerFont.Name = name;
      VisualizerFont.Size = size;
      const QFont font = TimelineQFont();
      view->PaintBox1Paint();
      const TTimelineLayout& l = view->Layout();
      ASSERT_EQ(l.Rows.size(), 6u);
      ASSERT_GE(l.Labels.size(), 8u);
      ASSERT_LT(l.EndY, view->Bitmap().height()) << "all of it in view";
      for (const TTimelineText& t : l.Labels)
        EXPECT_EQ(LostPixels(view->Bitmap(), font, t.X, int(t.Top), t.Text), 0) << "\"" << t.Text << "\" at " << t.Top;

      TPageSink sink;
      const int pages = view->DrawVisualizerPackets(1, 100, 600, 150, true, sink);
      ASSERT_GE(pages, 3);
      ASSERT_GE(sink.Pictures.size(), size_t(pages));
      TTimelineInput in;
      in.Selection = CurrentTimelineSelection(RangeFirst, RangeLast);
      in.Options = TTimelineOptions::Current();
      const TQtTextMeasure measure(font);
      in.Measure = &measure;
      in.PageHeight = 151;
      const TTimelineLayout paged = BuildTimelineLayout(in);
      ASSERT_EQ(paged.PageCount, pages);
      for (const TTimelineText& t : paged.Labels)
        EXPECT_EQ(LostPixels(sink.Pictures[size_t(t.Page - 1)], font, t.X, int(t.Top), t.Text), 0)
            << "\"" << t.Text << "\" at " << t.Top << " on page " << t.Page;
    }
  ResetToolboxSelection();
  apptest::ResetProgramState();
}
