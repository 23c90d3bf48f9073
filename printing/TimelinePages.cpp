/*
 * Draws report pages by forwarding to the toolbox's timeline view, which is looked up anew on each
 * call, so the renderer can be installed before the toolbox exists.
 */
#include "printing/TimelinePages.h"

#include <algorithm>
#include <climits>

#include "toolbox/QuendarixToolbox.h"
#include "toolbox/TimelineView.h"

namespace {

TTimelineView* ToolboxTimeline() { return QuendarixToolboxForm ? QuendarixToolboxForm->Timeline() : nullptr; }

// A plain cast to a 32-bit int would wrap page 4294967297 to 1; here it stops at INT_MAX.
int ClampPage(int64_t page) { return static_cast<int>(std::clamp<int64_t>(page, INT_MIN, INT_MAX)); }

}  // namespace

int64_t TToolboxTimelinePages::RenderPages(QObject*, int64_t first, int64_t last, int width, int height, bool preview,
                                           const TPageSink& sink) {
  TTimelineView* view = ToolboxTimeline();
  if (!view) return 1;
  // Turns the caller's callable into the sink object the view expects; its bool result goes back
  // to the view unchanged.
  struct TForward : TTimelinePageSink {
    const TPageSink& Sink;
    explicit TForward(const TPageSink& s) : Sink(s) {}
    bool Page(int number, const QImage& picture) override { return Sink(number, picture); }
  } forward(sink);
  return view->DrawVisualizerPackets(ClampPage(first), ClampPage(last), width, height, preview, forward);
}

QString TToolboxTimelinePages::ColumnTemplate() const {
  const TTimelineView* view = ToolboxTimeline();
  return view ? QString::fromStdString(view->ColumnTemplate()) : QString();
}

TToolboxTimelinePages& ToolboxTimelinePages() {
  static TToolboxTimelinePages pages;
  return pages;
}
