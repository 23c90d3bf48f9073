#pragma once
// The toolbox's timeline as the report's page renderer.
#include "printing/PageRenderer.h"

class TToolboxTimelinePages : public TTimelinePageRenderer {
 public:
  int64_t RenderPages(QObject* sender, int64_t first, int64_t last, int width, int height, bool preview,
                      const TPageSink& sink) override;
  QString ColumnTemplate() const override;
};

// The renderer the program installs; it reaches the toolbox when it is called.
TToolboxTimelinePages& ToolboxTimelinePages();
