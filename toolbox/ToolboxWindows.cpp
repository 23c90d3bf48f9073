#include "toolbox/ToolboxWindows.h"

#include "app/Program.h"
#include "toolbox/ProblemAnalysisForm.h"
#include "toolbox/QuendarixToolbox.h"
#include "toolbox/Settings.h"
#include "toolbox/VisualizerAttributes.h"

// Outside any namespace: the resource initialiser is a global function.
static void InitToolboxResources() { Q_INIT_RESOURCE(toolbox); }

void InstallToolboxWindows() {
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
}
