#pragma once
// The timeline widget of the toolbox: the picture of one layout pass
// (TimelineLayout) in an off-screen image, shown in a paint box 1600 pixels
// wide with a column header and two scroll bars, the rubber-band selection
// and its copy to the clipboard, and the paged renderer for printing.
//
// A pass never runs inside a paint handler and never inside another pass:
// requests made while one runs (its event pumping lets the user scroll or
// click) are served by one more pass after it. The layout is cached; a pass
// whose inputs are unchanged (a scroll step) only draws the rows in view.
#include <QFrame>
#include <QImage>
#include <QWidget>
#include <functional>
#include <memory>

#include "platform/Rect.h"
#include "app/analysis/TimelineLayout.h"

class QComboBox;
class QScrollBar;
class QToolButton;
class TCanvasPanel;

// Receives the pages of a paged pass, in order, each once: number (1-based)
// and its picture ((width + 1) x (height + 1) pixels). Returning false stops
// the delivery (a cancelled print); the page count is still known.
class TTimelinePageSink {
 public:
  virtual ~TTimelinePageSink() = default;
  virtual bool Page(int number, const QImage& picture) = 0;
};

// The timeline font as Qt draws it (stored names mapped to installed faces).
QFont TimelineQFont();

// Text metrics of a QFont for the layout.
class TQtTextMeasure : public TTextMeasure {
 public:
  explicit TQtTextMeasure(const QFont& font);
  int TextWidth(std::string_view text) const override;
  int TextHeight(std::string_view text) const override;

 private:
  QFont FFont;
  int FHeight;
};

// Draws rows, ticks, labels and breaks of layout whose y lies in
// [top, top + picture height) on picture; page 0 means a screen layout.
void RenderTimeline(QImage& picture, const TTimelineLayout& layout, int64_t top, int32_t page, const QFont& font);

// The rubber band: the rectangle spanned by two corners, normalised.
TRect NormalisedRect(int x0, int y0, int x1, int y1);
// A rectangle of the paint box in the canvas panel's coordinates.
TRect PaintBoxToCanvas(const TRect& r, QPoint paintBoxPos, QPoint panelClientOrigin, QPoint panelPos);

class THeaderStrip : public QWidget {
 public:
  explicit THeaderStrip(QWidget* parent);
  void SetSections(const std::vector<TColumnSection>& sections);
  const std::vector<TColumnSection>& Sections() const { return FSections; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::vector<TColumnSection> FSections;
};

class TTimelineView : public QWidget {
  Q_OBJECT
 public:
  // comments: the Diagnostic list; problemButton: enabled when a pass found
  // diagnostics (and the summary window exists).
  TTimelineView(QWidget* parent, QComboBox* comments, QToolButton* problemButton);
  ~TTimelineView() override;

  // Asks for a pass; requests within one turn of the event loop, or while a
  // pass runs, are served by one pass.
  void RequestPass();
  // One pass now (not from a paint handler); nested calls are deferred.
  void PaintBox1Paint();
  int Passes() const { return FPasses; }
  // Back to the first row without a pass of its own (a pass follows).
  void ResetScroll();
  // A key of the focused rows: page, line, first and last row by the
  // vertical bar's steps. False for any other key.
  bool ScrollKey(int key);
  // The frame range drawn, as the toolbox's spin edits last gave it.
  void SetRange(int32_t first, int32_t last) {
    FRangeFirst = first;
    FRangeLast = last;
  }
  int LayoutBuilds() const { return FLayoutBuilds; }

  // Paged rendering: one walk of the whole conversation split into pages of
  // width x height, pages first..last delivered to sink. Returns the page
  // count. Never touches the Diagnostic list, its index, the problem button
  // or RefreshPending; the problem counters are those of this walk.
  int DrawVisualizerPackets(int first, int last, int width, int height, bool preview, TTimelinePageSink& sink);
  // One page drawn at (0, 0) of canvas; pageCount receives the page count.
  void DrawVisualizerPackets(QObject* sender, QPainter& canvas, int page, int width, int height, bool preview,
                             int& pageCount);

  // The copy button: the whole area, or the rubber band when there is one.
  void SpeedButton1Click();
  QImage SelectionPicture();  // what SpeedButton1Click puts on the clipboard

  const TTimelineLayout& Layout() const { return FLayout; }
  const QImage& Bitmap() const { return FBitmap; }
  int AxisX() const { return FLayout.Columns.AxisX; }
  const std::string& ColumnTemplate() const { return FLayout.Columns.Template; }
  int CommentIndex() const { return FCommentIndex; }

  // Rubber band state: SelStartX <= 0 means none.
  TRect SelRect;
  int SelStartX = -1, SelStartY = 0, SelEndX = 0, SelEndY = 0;

  TCanvasPanel* CanvasPanel1 = nullptr;
  QFrame* Panel2 = nullptr;
  THeaderStrip* HeaderControl1 = nullptr;
  QWidget* PaintBox1 = nullptr;
  QScrollBar* ScrollBar1 = nullptr;
  QScrollBar* ScrollBar2 = nullptr;

  void PaintBox1MouseDown(int x, int y);
  void PaintBox1MouseMove(int x, int y);
  void PacketCommentsChange(int index);

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  struct TKey {
    TTimelineSelection Selection;
    TTimelineOptions Options;
    std::string Font;
    uint32_t Generation = 0;
    int32_t Packets = 0;
    bool operator==(const TKey&) const = default;
  };
  void ArrangePanel();
  void Pass();

  QComboBox* FComments;
  QToolButton* FProblemButton;
  QImage FBitmap;
  TTimelineLayout FLayout;
  TKey FKey;
  bool FHaveLayout = false;
  bool FInPass = false;
  bool FRerun = false;
  bool FPassQueued = false;
  int FPasses = 0;
  int FLayoutBuilds = 0;
  int FCommentIndex = 0;
  int64_t FScrollTop = 0;
  int32_t FRangeFirst = 1;
  int32_t FRangeLast = INT32_MAX;
  friend class TPaintBox;
};
