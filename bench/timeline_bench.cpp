// The toolbox timeline over long TCP conversations: the first pass (the walk
// of both directions, checks, layout and the picture of the first page) and
// one-page scroll steps on the laid-out conversation. One JSON line per case:
// frames, first_pass_ms, scroll_ms (median of the steps). Asserts nothing.
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>


#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"
#include "toolbox/TimelineView.h"
#include "app/analysis/ToolboxSelection.h"
#include "tests/common/builders/ConversationBuilder.h"
#include "tests/common/builders/FrameBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

void Run(int frames) {
  ResetToolboxSelection();
  {
    conv::TConversationBuilder b(mtEthernet);
    for (int i = 0; i < frames / 2; ++i) {
      // Every hundredth segment a reset, so the Diagnostic list has entries.
      const int flags = i % 100 == 99 ? 0x14 : -1;
      b.Tcp(conv::kClient, conv::kServer, 1025, 80, 1000 + 512 * uint32_t(i), 1, 512, i * 4000.0, 0, flags);
      b.Tcp(conv::kServer, conv::kClient, 80, 1025, 1, 1512 + 512 * uint32_t(i), 0, i * 4000.0 + 900);
    }
  }
  TotalFrames = FrameNo;
  MarkServerPortTree();
  RangeFirst = 1;
  RangeLast = TotalFrames;
  ToolboxSelection.Refill(TPreselectionTexts{});

  QWidget window;
  window.resize(800, 600);
  auto* comments = new QComboBox(&window);
  auto* button = new QToolButton(&window);
  auto* view = new TTimelineView(&window, comments, button);
  view->setGeometry(0, 0, 800, 600);
  window.show();
  QApplication::processEvents();

  RefreshPending = true;
  ShowDeltaTime = true;  // a layout of its own, not one a resize made
  const Clock::time_point t0 = Clock::now();
  view->PaintBox1Paint();
  const double first = Ms(t0, Clock::now());

  std::vector<double> steps;
  QScrollBar* bar = view->ScrollBar1;
  for (int i = 0; i < 200 && bar->value() < bar->maximum(); ++i) {
    const Clock::time_point s0 = Clock::now();
    bar->setValue(bar->value() + bar->pageStep());
    steps.push_back(Ms(s0, Clock::now()));
  }
  std::sort(steps.begin(), steps.end());
  const double median = steps.empty() ? 0 : steps[steps.size() / 2];
  std::printf("{\"frames\": %zu, \"first_pass_ms\": %.1f, \"scroll_ms\": %.3f}\n", view->Layout().Rows.size(), first,
              median);
  std::fflush(stdout);
  ShowDeltaTime = false;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  for (const int n : {10000, 100000, 200000}) Run(n);
  return 0;
}
