/*
 * Hands the program a pair of functions for each toolbox window, filed under the window's name.
 * The first function builds the window and sets its global pointer, and the second only resets
 * that pointer to null and deletes nothing. No window is built here, since the lambdas run later,
 * when the program calls them.
 */
#include "toolbox/ToolboxWindows.h"

#include "app/Program.h"
#include "toolbox/LatencyAnalysis.h"
#include "toolbox/ProblemAnalysisForm.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/Settings.h"
#include "toolbox/ThroughputAnalysis.h"
#include "toolbox/VisualizerAttributes.h"
#include "toolbox/WhatIfAnalysis.h"

// Outside any namespace: the resource initialiser is a global function.
static void InitToolboxResources() { Q_INIT_RESOURCE(toolbox); }

void InstallToolboxWindows() {
  // Registers the Qt resources by hand, which Qt needs when they are linked in from a static
  // library. It comes first so that they are there before a maker can run.
  InitToolboxResources();
  InstallWindowMaker(
      "ProblemSettings", [] { return ProblemSettings = new TProblemSettings(); }, [] { ProblemSettings = nullptr; });
  InstallWindowMaker(
      "VisualizerAttributes", [] { return VisualizerAttributes = new TVisualizerAttributes(); },
      [] { VisualizerAttributes = nullptr; });
  InstallWindowMaker(
      "ProblemAnalysisForm", [] { return ProblemAnalysisForm = new TProblemAnalysisForm(); },
      [] { ProblemAnalysisForm = nullptr; });
  InstallWindowMaker(
      "QuendarixToolboxForm", [] { return QuendarixToolboxForm = new TQuendarixToolboxForm(); },
      [] { QuendarixToolboxForm = nullptr; });
  InstallWindowMaker(
      "LatencyAnalysisForm", [] { return LatencyAnalysisForm = new TLatencyAnalysisForm(); },
      [] { LatencyAnalysisForm = nullptr; });
  InstallWindowMaker(
      "ThroughputAnalysisForm", [] { return ThroughputAnalysisForm = new TThroughputAnalysisForm(); },
      [] { ThroughputAnalysisForm = nullptr; });
  InstallWindowMaker(
      "WhatIfAnalysisForm", [] { return WhatIfAnalysisForm = new TWhatIfAnalysisForm(); },
      [] { WhatIfAnalysisForm = nullptr; });
}
