// Transaction analysis of an NCP conversation whose requests all go
// unanswered: every request is followed by a server packet with another
// sequence number, so each reply search has the whole rest of the reverse
// chain before it. The cost per request must stay flat as the trace grows.
// Prints its figures; asserts nothing.
#include <chrono>
#include <cstdio>
#include <cstdlib>


#include "engine/Analyze.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "tests/common/builders/ConversationBuilder.h"
#include "tests/common/builders/FrameBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void Run(int requests) {
  const Clock::time_point t0 = Clock::now();
  conv::TConversationBuilder b(mtEthernet);
  for (int i = 0; i < requests; ++i) {
    b.NcpRequest(conv::kClient, conv::kServer, uint8_t(1 + i % 127), 2000.0 * i);
    b.NcpReply(conv::kServer, conv::kClient, 200, 2000.0 * i + 700);
  }
  const Clock::time_point t1 = Clock::now();

  if (!conv::Select(conv::IpxKey(conv::kClient), conv::IpxKey(conv::kServer))) {
    std::printf("no conversation\n");
    std::exit(1);
  }
  conv::ResetInputs();
  TAnalysisInput in = conv::Input();
  in.LatencyMode = true;
  in.IncludeMediaTime = false;
  RunAnalysis(in);
  const Clock::time_point t2 = Clock::now();

  const double analyse = Seconds(t1, t2);
  std::printf("%7d unanswered requests: decode %.3f s, analysis %.4f s (%.3f us per request), "
              "state %d, frames %d/%d, latencies %d\n",
              requests, Seconds(t0, t1), analyse, analyse * 1e6 / requests, int(AnalysisState), FwdFrames,
              RevFrames, LatencyCount);
}

}  // namespace

int main() {
  for (const int n : {25000, 50000, 100000}) Run(n);
  return 0;
}
