/*
 * Holds the shared renderer pointer, null until set and not deleted here.
 */
#include "printing/PageRenderer.h"

namespace {
TTimelinePageRenderer* Installed = nullptr;
}

TTimelinePageRenderer* TimelinePageRenderer() { return Installed; }

void SetTimelinePageRenderer(TTimelinePageRenderer* renderer) { Installed = renderer; }
