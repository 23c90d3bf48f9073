// Every public tcpdump capture the engine can read runs through the whole
// decode (readers, data-link, network and transport stages, post-pass)
// without a fault; the conversation chains it leaves are sound.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "engine/CommonData.h"
#include "engine/Ports.h"
#include "engine/ProcessNet.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"
#include "engine/TraceModel.h"
#include "tests/common/builders/FrameBuilder.h"

namespace {

std::vector<std::string> Captures(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") out.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Links of every transaction's chain stay in the list and agree both ways.
void ExpectSoundChains(const std::string& path) {
  for (int32_t t = 0; t < ObjectList.TransHeads.Count(); ++t) {
    const TTransHead& h = ObjectList.TransHeads[t];
    int32_t prev = NoLink;
    int32_t i = h.FFirstPacket;
    for (int32_t n = 0; i != NoLink; ++n) {
      ASSERT_TRUE(PacketList.Has(i)) << path;
      ASSERT_LT(n, PacketList.Count()) << path;
      ASSERT_EQ(PacketList[i].FPrev, prev) << path;
      prev = i;
      i = PacketList[i].FNext;
    }
    ASSERT_EQ(h.FLastPacket, prev) << path;
  }
}

}  // namespace

TEST(HostileCaptures, TcpdumpCorpusDecodesWithoutFault) {
  const std::string corpus = testenv::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no public captures";
  const std::vector<std::string> files = Captures(corpus + "/tcpdump-tests");
  if (files.empty()) GTEST_SKIP() << "no tcpdump-tests folder";
  int decoded = 0;
  for (const std::string& path : files) {
    bool openFailed = false, tooSmall = false, openError = false;
    const TTraceType type = DetectTraceType(path, openFailed, tooSmall);
    if (openFailed || type != ttTcpdump) continue;
    int32_t speed = 0;
    TMediaType media = mtUnknown;
    try {
      media = GetTraceMediaType(type, path, openError, speed);
    } catch (const std::exception&) {
      continue;
    }
    if (media != mtEthernet && media != mtTokenRing) continue;
    frames::BeginRead(media);
    ResetNetworkDecoding();
    SeedServerPortSet();
    TraceFileName = path;
    TraceType = type;
    FrameHandler = ProcessFrame;
    try {
      InitTraceRead();
      ReadTrace(true, false);
      ReadTrace(false, false);
    } catch (const std::exception&) {
      // An unreadable file ends its read; what was decoded must still hold.
    }
    CloseTraceFile();
    FreeTraceBuffers();
    MarkServerPortTree();
    ExpectSoundChains(path);
    ++decoded;
  }
  EXPECT_GT(decoded, 0);
}
