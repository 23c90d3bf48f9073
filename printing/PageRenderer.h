#pragma once
// The timeline's paged renderer as the printing sees it: one pass over the
// conversation that hands the wanted pages over as they are drawn, so P
// pages cost one pass and not P.
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>

class QObject;

// Gets each wanted page, in order, as soon as it is drawn; returns false to
// want no more (the pass still walks the rest of the conversation, whose
// problem counters describe the last pass).
using TPageSink = std::function<bool(int64_t page, const QImage& picture)>;

class TTimelinePageRenderer {
 public:
  virtual ~TTimelinePageRenderer() = default;
  // Draws pages first..last, each width x height, and hands them to sink;
  // returns the timeline's number of pages. Pages past the end are not
  // handed over.
  virtual int64_t RenderPages(QObject* sender, int64_t first, int64_t last, int width, int height, bool preview,
                              const TPageSink& sink) = 0;
  // Sample texts of the shown columns, as the timeline's last layout left
  // them; the page captions are placed by it.
  virtual QString ColumnTemplate() const = 0;
  // Puts the timeline back on the screen after an interrupted paged pass.
  virtual void LeavePagedMode() {}
};

// The installed renderer, or nullptr (no timeline: nothing to print).
TTimelinePageRenderer* TimelinePageRenderer();
void SetTimelinePageRenderer(TTimelinePageRenderer* renderer);
