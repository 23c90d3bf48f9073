/*
 * Draws the selected packets as a vertical timeline, on the screen and on printed pages. For the
 * screen, PaintBox1Paint runs a pass that computes the columns, arranges the panel, rebuilds the
 * layout when its key has changed and renders the visible slice into FBitmap; the paint box then
 * just copies that picture. Scrolling and RequestPass lead to a pass, while a resize redraws from
 * the layout at hand. Printing builds its own paged layout and sends it through the same
 * RenderTimeline. A SelStartX above zero marks a dragged selection, which copying uses up and a
 * pass drops.
 */
#include "toolbox/TimelineView.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>

#include "app/Program.h"
#include "engine/CommonData.h"
#include "library/Colors.h"
#include "library/OrvoPanels.h"
#include "library/QtConvert.h"
#include "platform/EventPump.h"
#include "app/analysis/ToolboxSelection.h"

namespace {

constexpr int kPaintBoxWidth = 1600;
constexpr int kHeaderHeight = 17;


QColor Rgb(int32_t color) { return ColorToQColor(static_cast<TColor>(color)); }

// The box keeps its width; its list opens wide enough for the longest entry
// (frame numbers of a big trace run past the box's edge).
void FitPopupToEntries(QComboBox* box) {
  QAbstractItemView* view = box->view();
  const QFontMetrics fm(view->font());
  // Entries are alike in their letters: one far shorter in characters is
  // never the widest, and a big trace lists many thousands.
  qsizetype longest = 0;
  for (int i = 0; i < box->count(); ++i) longest = std::max(longest, box->itemText(i).size());
  int widest = 0;
  // Only entries with at least three quarters of the longest one's characters are measured: at 40
  // characters, those of 30 and up.
  for (int i = 0; i < box->count(); ++i) {
    const QString text = box->itemText(i);
    if (4 * text.size() >= 3 * longest) widest = std::max(widest, fm.horizontalAdvance(text));
  }
  // Frame, scroll bar and the item's own margins.
  const int chrome = 2 * box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                     box->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
  view->setMinimumWidth(widest > 0 ? widest + chrome : 0);
}

// QFont's own string holds no colour, so it is added; otherwise a change of colour alone would
// leave the key equal.
std::string FontKey(const QFont& f) { return f.toString().toStdString() + "/" + std::to_string(VisualizerFont.Color); }

}  // namespace

// The visualizer font as Qt wants it. The style is a set of bits, so 5 is bold and underlined, and
// the size is held within 1 to 72 because Qt takes no point size of zero or less.
QFont TimelineQFont() {
  const TFontSpec& s = VisualizerFont;
  QFont f(MapFontFamily(QString::fromLatin1(s.Name.data(), static_cast<qsizetype>(s.Name.size()))));
  f.setPointSize(std::clamp(s.Size, 1, 72));
  f.setBold((s.Style & 1) != 0);
  f.setItalic((s.Style & 2) != 0);
  f.setUnderline((s.Style & 4) != 0);
  f.setStrikeOut((s.Style & 8) != 0);
  return f;
}

TQtTextMeasure::TQtTextMeasure(const QFont& font) : FFont(font), FHeight(QFontMetrics(font).height()) {}

int TQtTextMeasure::TextWidth(std::string_view text) const {
  return QFontMetrics(FFont).horizontalAdvance(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
}

int TQtTextMeasure::TextHeight(std::string_view) const { return FHeight; }

// Sorts the corners so a drag in any direction works: from (50, 40) to (20, 10) gives left 20, top
// 10, right 50, bottom 40.
TRect NormalisedRect(int x0, int y0, int x1, int y1) {
  return TRect{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

// Adds up the nested origins. A box at (-200, 17) in a client area starting at (2, 2) of a panel
// at (0, 0) moves a left edge of 300 to 102 and a top of 10 to 29.
TRect PaintBoxToCanvas(const TRect& r, QPoint paintBoxPos, QPoint panelClientOrigin, QPoint panelPos) {
  TRect c = r;
  c.Offset(paintBoxPos.x() + panelClientOrigin.x() + panelPos.x(), paintBoxPos.y() + panelClientOrigin.y() + panelPos.y());
  return c;
}

// Draws one slice of the layout: with page 0 the rows from top down to the picture's height, else
// the items of that one-based page. The order matters: axis, ticks, labels and breaks come first
// because each row then blanks a white band across them before drawing itself.
void RenderTimeline(QImage& picture, const TTimelineLayout& layout, int64_t top, int32_t page, const QFont& font) {
  if (picture.isNull()) return;
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.setFont(font);
  const QFontMetrics fm(font);
  const int ascent = fm.ascent();
  const int w = picture.width(), h = picture.height();
  const int axis = layout.Columns.AxisX;
  const int half = layout.HalfRow;
  const bool paged = page > 0;
  auto onPage = [&](int32_t itemPage) { return !paged || itemPage == page; };
  const QColor fontColor = Rgb(VisualizerFont.Color);
  const QColor navy = Rgb(0x800000);

  int64_t axisDepth = h - 1;
  if (paged) {
    axisDepth = page >= 1 && size_t(page) <= layout.PageAxisDepth.size() ? layout.PageAxisDepth[size_t(page) - 1] : 0;
  }
  if (axisDepth > 0) {
    p.setPen(navy);
    p.drawLine(axis, 0, axis, int(std::min<int64_t>(axisDepth, h - 1)));
  }
  p.setPen(fontColor);

  // Items are in y order within a page; find those in [top, top + h).
  auto inView = [&](int64_t y, int margin) { return y + margin >= top && y - margin <= top + h; };
  // A binary search for the first item to draw, which needs the items sorted by page or by y. On
  // the screen it starts 64 pixels above top, so a label that begins a little above the picture
  // and reaches into it is still drawn in part.
  auto byPageY = [&](const auto& items, auto yOf) {
    return std::partition_point(items.begin(), items.end(), [&](const auto& it) {
      return paged ? it.Page < page : yOf(it) < top - 64;
    });
  };
  for (auto it = byPageY(layout.Ticks, [](const TTickMark& t) { return t.Y; }); it != layout.Ticks.end(); ++it) {
    // Sorted items allow stopping at the first one past the page or below the picture; those just
    // above the top are merely skipped.
    if (!onPage(it->Page) || it->Y > top + h) break;
    if (!inView(it->Y, 0)) continue;
    const int y = int(it->Y - top);
    p.drawLine(axis + 1, y, axis + (it->Long ? 9 : 4), y);
  }
  for (auto it = byPageY(layout.Labels, [](const TTimelineText& t) { return t.Top; }); it != layout.Labels.end();
       ++it) {
    if (!onPage(it->Page) || it->Top > top + h) break;
    p.drawText(it->X, int(it->Top - top) + ascent, Latin1(it->Text));
  }
  {
    QPen dotted(fontColor);
    dotted.setStyle(Qt::DotLine);
    p.setPen(dotted);
    for (auto it = byPageY(layout.Breaks, [](const TGapBreak& b) { return b.Y0; }); it != layout.Breaks.end(); ++it) {
      if (!onPage(it->Page) || it->Y0 > top + h) break;
      p.drawLine(it->X, int(it->Y0 - top), it->X, int(it->Y1 - top));
    }
    p.setPen(fontColor);
  }

  const size_t first = paged ? size_t(std::partition_point(layout.Rows.begin(), layout.Rows.end(),
                                                           [&](const TTimelineRow& r) { return r.Page < page; }) -
                                      layout.Rows.begin())
                             : FirstRowAt(layout.Rows, top, half);
  for (size_t i = first; i < layout.Rows.size(); ++i) {
    const TTimelineRow& row = layout.Rows[i];
    if (!onPage(row.Page) || row.Y - half > top + h) break;
    if (!inView(row.Y, half)) continue;
    const int y = int(row.Y - top);
    const int textTop = y - half;
    // White bands clear the row's strip on both sides and leave the axis standing. With a half row
    // of 6 they run from y - 7 to y + 7; with the axis at 200 they cover x from 201 rightwards and
    // from 0 to 198.
    p.fillRect(QRect(axis + 1, y - half - 1, w - 1 - (axis + 1), 2 * half + 3), Qt::white);
    if (axis - 1 > 0) p.fillRect(QRect(0, y - half - 1, axis - 1, 2 * half + 3), Qt::white);
    // The kind outranks the direction: a placeholder is grey and an ICMP record takes the
    // diagnostic colour whichever way it went.
    const QColor arrow = row.Kind == rkPlaceholder ? QColor(0xC0, 0xC0, 0xC0)
                         : row.Kind == rkIcmpRecord ? Rgb(DiagColor)
                         : row.Forward              ? Rgb(SourceColor)
                                                    : Rgb(DestColor);
    p.setPen(arrow);
    p.setBrush(arrow);
    const int L = row.ArrowLength;
    // Both shapes span axis + 2 to axis + 2 + L, with the tip at the right when forward and next
    // to the axis otherwise. For an axis at 100 and L of 20 that is 102 to 122, and the decode
    // text starts at 126.
    if (row.Forward) {
      const QPoint pts[] = {{axis + 2, y - half}, {axis + L - 1, y - half}, {axis + 2 + L, y},
                            {axis + L - 1, y + half}, {axis + 2, y + half}};
      p.drawPolygon(pts, 5);
    } else {
      const QPoint pts[] = {{axis + 5, y - half}, {axis + 2 + L, y - half}, {axis + 2 + L, y + half},
                            {axis + 5, y + half}, {axis + 2, y}};
      p.drawPolygon(pts, 5);
    }
    p.setPen(fontColor);
    p.setBrush(Qt::white);
    for (const auto& [column, text] : RowCells(row, layout.Columns)) {
      // RowCells must return only columns that have a section, since s is used directly. The text
      // is right-aligned, ending 2 pixels before the section's edge: EndX 120 and a width of 30
      // put its start at 88.
      const auto s = std::find_if(layout.Columns.Sections.begin(), layout.Columns.Sections.end(),
                                  [&](const TColumnSection& c) { return c.Column == column; });
      const QString t = Latin1(text);
      p.drawText(s->EndX - fm.horizontalAdvance(t) - 2, textTop + ascent, t);
    }
    const QString decode = Latin1(row.Decode);
    const int x = axis + 6 + L;
    p.drawText(x, textTop + ascent, decode);
    if (!row.Diagnostics.empty()) {
      p.setPen(Rgb(DiagColor));
      p.drawText(x + fm.horizontalAdvance(decode), textTop + ascent, Latin1(row.Diagnostics));
      p.setPen(fontColor);
    }
  }
}

THeaderStrip::THeaderStrip(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("HeaderControl1")); }

// Pass hands over the sections each time, so an unchanged set returns early and the header is not
// repainted on every scroll step.
void THeaderStrip::SetSections(const std::vector<TColumnSection>& sections) {
  bool same = sections.size() == FSections.size();
  for (size_t i = 0; same && i < sections.size(); ++i)
    same = sections[i].Caption == FSections[i].Caption && sections[i].EndX == FSections[i].EndX;
  if (same) return;
  FSections = sections;
  update();
}

void THeaderStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().button());
  int x = 0;
  for (const TColumnSection& s : FSections) {
    const QRect r(x, 0, s.Width, height());
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(r.right(), 0, r.right(), height() - 1);
    p.setPen(palette().color(QPalette::ButtonText));
    p.drawText(r, Qt::AlignCenter, Latin1(s.Caption));
    x += s.Width;
  }
  p.setPen(palette().color(QPalette::Mid));
  p.drawLine(0, height() - 1, width() - 1, height() - 1);
}

// Shows the timeline's picture; paints only.
class TPaintBox : public QWidget {
 public:
  TPaintBox(QWidget* parent, TTimelineView* view) : QWidget(parent), FView(view) {
    setObjectName(QStringLiteral("PaintBox1"));
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A click takes the keys from the lists: a page key read there would
    // choose another station.
    setFocusPolicy(Qt::ClickFocus);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The opaque attribute tells Qt not to clear the background, so the whole box is painted here,
    // also where the picture is smaller or null.
    p.fillRect(rect(), Qt::white);
    p.drawImage(0, 0, FView->FBitmap);
    if (FView->SelStartX > 0) {
      QPen pen(Qt::black);
      pen.setStyle(Qt::DotLine);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      const TRect& r = FView->SelRect;
      if (!r.IsEmpty()) p.drawRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1));
    }
  }
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) FView->PaintBox1MouseDown(int(e->position().x()), int(e->position().y()));
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (e->buttons() & Qt::LeftButton) FView->PaintBox1MouseMove(int(e->position().x()), int(e->position().y()));
  }
  void keyPressEvent(QKeyEvent* e) override {
    if (!FView->ScrollKey(e->key())) QWidget::keyPressEvent(e);
  }
  // The rows scroll as the bar does under the wheel.
  void wheelEvent(QWheelEvent* e) override { QCoreApplication::sendEvent(FView->ScrollBar1, e); }

 private:
  TTimelineView* FView;
};

TTimelineView::TTimelineView(QWidget* parent, QComboBox* comments, QToolButton* problemButton)
    : QWidget(parent), FComments(comments), FProblemButton(problemButton) {
  CanvasPanel1 = new TCanvasPanel(this);
  CanvasPanel1->setObjectName(QStringLiteral("CanvasPanel1"));
  CanvasPanel1->SetBevelOuter(bvNone);
  Panel2 = new QFrame(CanvasPanel1);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel2->setLineWidth(2);
  HeaderControl1 = new THeaderStrip(Panel2);
  HeaderControl1->hide();
  PaintBox1 = new TPaintBox(Panel2, this);
  ScrollBar1 = new QScrollBar(Qt::Vertical, Panel2);
  ScrollBar1->setObjectName(QStringLiteral("ScrollBar1"));
  ScrollBar1->setSingleStep(12);
  ScrollBar2 = new QScrollBar(Qt::Horizontal, Panel2);
  ScrollBar2->setObjectName(QStringLiteral("ScrollBar2"));
  ScrollBar2->setSingleStep(9);
  ScrollBar2->setPageStep(72);
  ScrollBar1->setMaximum(0);
  ScrollBar2->setMaximum(0);
  connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { PaintBox1Paint(); });
  // The picture has the full width of the box, so a sideways scroll moves the box and needs no
  // pass.
  connect(ScrollBar2, &QScrollBar::valueChanged, this,
          [this](int v) { PaintBox1->move(Panel2->contentsRect().left() - v, PaintBox1->y()); });
  if (FComments) {
    // Qt sends activated for a user's choice, not for a change made in code, so the refill in Pass
    // does not scroll the rows.
    connect(FComments, &QComboBox::activated, this, [this](int i) { PacketCommentsChange(i); });
    // The whole entry, also where the box cuts it.
    connect(FComments, &QComboBox::currentIndexChanged, FComments,
            [box = FComments] { box->setToolTip(box->currentText()); });
  }
}

TTimelineView::~TTimelineView() = default;

void TTimelineView::resizeEvent(QResizeEvent*) {
  CanvasPanel1->setGeometry(rect());
  Panel2->setGeometry(CanvasPanel1->rect());
  ArrangePanel();
  // A new size only needs the picture of the laid-out rows; the passes that
  // follow choices handle the Diagnostic list.
  if (FBitmap.size() != PaintBox1->size()) FBitmap = QImage(PaintBox1->size(), QImage::Format_RGB32);
  if (FHaveLayout) {
    // Shortening the range can move the bar; blocked, that does not start a pass, and the value
    // read next is the new one.
    const QSignalBlocker block(ScrollBar1);
    ScrollBar1->setMaximum(int(ScrollMaximum(FLayout.EndY, PaintBox1->height())));
    RenderTimeline(FBitmap, FLayout, ScrollBar1->value(), 0, TimelineQFont());
  } else if (!FBitmap.isNull()) {
    FBitmap.fill(Qt::white);
  }
  PaintBox1->update();
}

void TTimelineView::ArrangePanel() {
  const QRect c = Panel2->contentsRect();
  const int sbw = ScrollBar1->sizeHint().width();
  const int sbh = ScrollBar2->sizeHint().height();
  const bool header = !HeaderControl1->isHidden();
  const int top = header ? kHeaderHeight : 0;
  ScrollBar1->setPageStep(std::max(Panel2->height(), 1));
  ScrollBar1->setGeometry(c.left() + c.width() - sbw, c.top() + top, sbw, std::max(c.height() - sbh - top, 0));
  ScrollBar2->setGeometry(c.left(), c.top() + c.height() - sbh, std::max(c.width() - sbw, 0), sbh);
  if (header) HeaderControl1->setGeometry(c.left(), c.top(), std::max(c.width() - sbw, 0), kHeaderHeight);
  {
    const QSignalBlocker block(ScrollBar2);
    // The box is 1600 pixels wide: with 1000 left beside the bar, the range ends at 600.
    ScrollBar2->setMaximum(std::max(kPaintBoxWidth - (c.width() - sbw), 0));
  }
  PaintBox1->setGeometry(c.left() - ScrollBar2->value(), ScrollBar1->y(), kPaintBoxWidth, ScrollBar1->height());
  // The box can be wider than the panel, so it goes beneath the bars and header it would otherwise
  // cover.
  PaintBox1->lower();
}

// Joins requests made before the event loop runs again into one pass. The flag drops before the
// pass, so a request made during it queues another.
void TTimelineView::RequestPass() {
  if (FPassQueued) return;
  FPassQueued = true;
  QTimer::singleShot(0, this, [this] {
    FPassQueued = false;
    PaintBox1Paint();
  });
}

// Passes do not nest. A call during a pass only asks for another round, and the loop runs until no
// request is left, so the last picture reflects the latest state.
void TTimelineView::PaintBox1Paint() {
  if (FInPass) {
    FRerun = true;
    return;
  }
  FInPass = true;
  do {
    FRerun = false;
    Pass();
  } while (FRerun);
  FInPass = false;
}

void TTimelineView::Pass() {
  const QFont font = TimelineQFont();
  const TQtTextMeasure measure(font);
  // Holds what the layout depends on. While it stays equal, as when scrolling, the layout is
  // reused and just rendered again; anything new that affects the layout has to join it.
  const TKey key{CurrentTimelineSelection(FRangeFirst, FRangeLast), TTimelineOptions::Current(), FontKey(font),
                 ToolboxSelection.Generation, PacketList.Count()};

  const TColumnLayout columns = ComputeColumns(key.Options, measure);
  HeaderControl1->SetSections(columns.Sections);
  // Comes before ArrangePanel, which leaves room for the header only if it is not hidden.
  if (HeaderControl1->isHidden() != columns.Template.empty()) HeaderControl1->setVisible(!columns.Template.empty());
  ArrangePanel();
  if (FBitmap.size() != PaintBox1->size()) FBitmap = QImage(PaintBox1->size(), QImage::Format_RGB32);

  if (!FHaveLayout || !(key == FKey)) {
    TTimelineInput in;
    in.Selection = key.Selection;
    in.Options = key.Options;
    in.Measure = &measure;
    FLayout = BuildTimelineLayout(in);
    FKey = key;
    FHaveLayout = true;
    ++FLayoutBuilds;
  }
  // The selection is in paint box coordinates and would frame other rows after a scroll, so a pass
  // drops it.
  SelStartX = -1;
  ProblemCounts = FLayout.Counts;
  {
    // The range first, so a shorter picture is drawn from where the bar ends up.
    const QSignalBlocker block(ScrollBar1);
    ScrollBar1->setMaximum(int(ScrollMaximum(FLayout.EndY, PaintBox1->height())));
  }
  FScrollTop = ScrollBar1->value();
  RenderTimeline(FBitmap, FLayout, FScrollTop, 0, font);

  if (FProblemButton)
    FProblemButton->setEnabled(FLayout.CommentTotal > 0 && ApplicationWindow(WindowNames::ProblemAnalysisForm) != nullptr);
  PaintBox1->update();

  if (FComments) {
    // Refilling and selecting would fire currentIndexChanged; as it is blocked, the tip is set by
    // hand at the end.
    const QSignalBlocker block(FComments);
    QPalette pal = FComments->palette();
    pal.setColor(QPalette::Text, Rgb(DiagColor));
    pal.setColor(QPalette::ButtonText, Rgb(DiagColor));
    FComments->setPalette(pal);
    if (RefreshPending) {
      FComments->clear();
      QStringList entries;
      entries.reserve(qsizetype(FLayout.Diagnostics.size()));
      for (const TDiagnosticEntry& d : FLayout.Diagnostics) entries << Latin1(d.Text);
      FComments->addItems(entries);
      FitPopupToEntries(FComments);
      FCommentIndex = 0;
    }
    FComments->setCurrentIndex(FCommentIndex < FComments->count() ? FCommentIndex : -1);
    FComments->setToolTip(FComments->currentText());
  }
  RefreshPending = false;
  ++FPasses;
}

// Returns false for a key it does not handle, so the caller can pass it on. The move goes through
// the bar, which keeps it in range and starts a pass through valueChanged.
bool TTimelineView::ScrollKey(int key) {
  QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
  switch (key) {
    case Qt::Key_PageDown: action = QAbstractSlider::SliderPageStepAdd; break;
    case Qt::Key_PageUp: action = QAbstractSlider::SliderPageStepSub; break;
    case Qt::Key_Down: action = QAbstractSlider::SliderSingleStepAdd; break;
    case Qt::Key_Up: action = QAbstractSlider::SliderSingleStepSub; break;
    case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
    case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
    default: return false;
  }
  ScrollBar1->triggerAction(action);
  return true;
}

// Moves the bar silently; the old slice stays on the screen until the next pass.
void TTimelineView::ResetScroll() {
  const QSignalBlocker block(ScrollBar1);
  ScrollBar1->setValue(0);
}

void TTimelineView::PacketCommentsChange(int index) {
  if (!FComments || index < 0 || index >= FComments->count()) return;
  FCommentIndex = index;
  // Every change of what is drawn rebuilds the list, so its entries are
  // those of the current layout; their rows may have moved (a new font).
  if (size_t(index) >= FLayout.Diagnostics.size()) return;
  const int64_t y = FLayout.Diagnostics[size_t(index)].Y;
  // Puts the row at mid-height: y 5000 in a box 600 high gives 4700, while y 100 gives 0. The
  // clamp comes before the narrowing to int, and the bar then limits the value to its own maximum.
  const int64_t target = std::clamp<int64_t>(y - ScrollBar1->height() / 2, 0, INT32_MAX);
  ScrollBar1->setValue(int(target));
}

// Starts a selection at the anchor point. The rectangle is empty until the mouse moves, so a plain
// click draws no outline.
void TTimelineView::PaintBox1MouseDown(int x, int y) {
  SelStartX = SelEndX = x;
  SelStartY = SelEndY = y;
  SelRect = TRect{x, y, x, y};
  PaintBox1->update();
}

void TTimelineView::PaintBox1MouseMove(int x, int y) {
  SelRect = NormalisedRect(SelStartX, SelStartY, x, y);
  SelEndX = x;
  SelEndY = y;
  PaintBox1->update();
}

// The picture of the selection or, without one, of the whole canvas panel. A selection serves
// once: the next call takes the whole panel unless another has been dragged.
QImage TTimelineView::SelectionPicture() {
  if (SelStartX <= 0) {
    const QRect r = CanvasPanel1->rect();
    return CanvasPanel1->GrabRect(ToTRect(r));
  }
  const TRect sel = SelRect;
  SelStartX = -1;  // the focus rectangle goes before the grab
  const QPoint client = Panel2->contentsRect().topLeft();
  // The paint box's position already contains the client origin, so it is taken off before
  // PaintBoxToCanvas adds it.
  const TRect r = PaintBoxToCanvas(sel, PaintBox1->pos() - client, client, Panel2->pos());
  return CanvasPanel1->GrabRect(r);
}

void TTimelineView::SpeedButton1Click() {
  if (SelStartX <= 0) {
    CanvasPanel1->CopyRectToClipboard(ToTRect(CanvasPanel1->rect()));
    return;
  }
  const TRect sel = SelRect;
  SelStartX = -1;
  const QPoint client = Panel2->contentsRect().topLeft();
  CanvasPanel1->CopyRectToClipboard(PaintBoxToCanvas(sel, PaintBox1->pos() - client, client, Panel2->pos()));
  PaintBox1->update();
}

// Sends the pages from first to last to the sink, which can stop the run by returning false, and
// returns the page count of the whole layout. The layout is local, so the screen's stays, but
// ProblemCounts is overwritten. One picture is reused for each page, so a sink that keeps a page
// must copy it.
int TTimelineView::DrawVisualizerPackets(int first, int last, int width, int height, bool, TTimelinePageSink& sink) {
  const QFont font = TimelineQFont();
  const TQtTextMeasure measure(font);
  TTimelineInput in;
  in.Selection = CurrentTimelineSelection(FRangeFirst, FRangeLast);
  in.Options = TTimelineOptions::Current();
  in.Measure = &measure;
  // A height of 999 makes pages of 1000 pixel rows, the same as the picture below; the two must
  // match, or rows would be cut off.
  in.PageHeight = std::max(height + 1, 1);
  const TTimelineLayout layout = BuildTimelineLayout(in);
  ProblemCounts = layout.Counts;
  QImage page(std::max(width + 1, 1), std::max(height + 1, 1), QImage::Format_RGB32);
  for (int n = std::max(first, 1); n <= last; ++n) {
    RenderTimeline(page, layout, 0, n, font);
    if (!sink.Page(n, page)) break;
    PumpEvents();
  }
  return layout.PageCount;
}

// Draws a single page onto the canvas and reports the page count. For page 0 the loop runs from 1
// to 0 and the sink gets nothing, so the blank picture below is what covers the canvas.
void TTimelineView::DrawVisualizerPackets(QObject*, QPainter& canvas, int page, int width, int height, bool preview,
                                          int& pageCount) {
  struct TOnePage : TTimelinePageSink {
    QPainter& Canvas;
    explicit TOnePage(QPainter& c) : Canvas(c) {}
    bool Page(int, const QImage& picture) override {
      Canvas.drawImage(0, 0, picture);
      return true;
    }
  } sink(canvas);
  // A page outside the range is drawn white.
  pageCount = DrawVisualizerPackets(page, page, width, height, preview, sink);
  if (page < 1 || page > pageCount) {
    QImage blank(std::max(width + 1, 1), std::max(height + 1, 1), QImage::Format_RGB32);
    blank.fill(Qt::white);
    canvas.drawImage(0, 0, blank);
  }
}
