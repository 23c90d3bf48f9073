// Captures written by real analyzer-format writers (tools/make_detect_fixtures.py
// converts the project's frames with editcap) are detected and probed right.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestEnv.h"
#include "engine/TraceDetect.h"

namespace {

// The expected type applies to every row, while media and speed count only where probe is true.
struct TRealCase {
  const char* file;
  TTraceType type;
  bool probe;  // false: the medium sits where this format's probe does not look
  TMediaType media;
  int32_t speed;
  bool modified;
};

// Runs the two steps in sequence, with the type that detection returned, not the expected one,
// passed on to the probe.
TEST(DetectRealFiles, ConvertedCapturesAreDetectedAndProbed) {
  const TRealCase cases[] = {
      {"eth-pcap.pcap", ttTcpdump, true, mtEthernet, 10000000, false},
      {"tr-pcap.pcap", ttTcpdump, true, mtTokenRing, 16000000, false},
      {"eth-modpcap.dmp", ttTcpdump, true, mtEthernet, 10000000, true},
      {"tr-modpcap.dmp", ttTcpdump, true, mtTokenRing, 16000000, true},
      {"eth-snoop.snoop", ttSnoop, true, mtEthernet, 10000000, false},
      {"tr-snoop.snoop", ttSnoop, true, mtTokenRing, 16000000, false},
      {"eth-netmon1.cap", ttNetMon1, true, mtEthernet, 10000000, false},
      {"tr-netmon1.cap", ttNetMon1, true, mtTokenRing, 16000000, false},
      {"eth-netmon2.cap", ttNetMon2, true, mtEthernet, 10000000, false},
      {"tr-netmon2.cap", ttNetMon2, true, mtTokenRing, 16000000, false},
      {"eth-ngsniffer.enc", ttSnifferDos, true, mtEthernet, 10000000, false},
      {"tr-ngsniffer.trc", ttSnifferDos, true, mtTokenRing, 16000000, false},
      {"eth-netxray11.cap", ttNetXRay, true, mtEthernet, 10000000, false},
      {"tr-netxray11.cap", ttNetXRay, true, mtTokenRing, 16000000, false},
      {"eth-netxray20.cap", ttNetXRay, true, mtEthernet, 10000000, false},
      {"tr-netxray20.cap", ttNetXRay, true, mtTokenRing, 16000000, false},
      {"eth-lanalyzer.tr1", ttLanalyzer, true, mtEthernet, 10000000, false},
      {"tr-lanalyzer.tr1", ttLanalyzer, true, mtTokenRing, 16000000, false},
      // Newer Observer files keep the medium in each packet header, not at
      // the header offset the probe reads.
      {"eth-observer.bfr", ttObserver, true, mtEthernet, 10000000, false},
      {"tr-observer.bfr", ttObserver, false, mtUnknown, 0, false},
  };
  for (const TRealCase& c : cases) {
    const std::string path = testenv::DataPath(std::string("detect/") + c.file);
    // An ASSERT, so a missing fixture ends the test here instead of failing each later check.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    // Both start with the failing answer, so detection has to clear them.
    bool openFailed = true, tooSmall = true;
    // Starts as the opposite of what the row expects; the check below passes only if detection
    // sets the flag itself.
    ModifiedPcap = !c.modified;
    const TTraceType type = DetectTraceType(path, openFailed, tooSmall);
    EXPECT_EQ(type, c.type) << c.file;
    EXPECT_FALSE(openFailed) << c.file;
    EXPECT_FALSE(tooSmall) << c.file;
    // The flag is compared for pcap files alone, so the false in other rows is not a claim about
    // it.
    if (c.type == ttTcpdump) {
      EXPECT_EQ(ModifiedPcap, c.modified) << c.file;
    }
    if (!c.probe) continue;
    // The probe gets type and path as arguments, but the globals are set to match, as in the media
    // tests.
    TraceType = type;
    TraceFileName = path;
    bool openError = false;
    int32_t speed = -1;
    EXPECT_EQ(GetTraceMediaType(type, path, openError, speed), c.media) << c.file;
    EXPECT_EQ(speed, c.speed) << c.file;
    // None of these captures is WAN, so the subtype must be 8.
    EXPECT_EQ(WanSubtype, 8) << c.file;
  }
  // There is no fixture to restore the global, so the test resets it.
  TraceType = ttUnknown;
}

}  // namespace
