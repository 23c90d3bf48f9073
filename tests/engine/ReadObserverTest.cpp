// Observer reader: format versions 3, 5 and 6, the header's version text,
// error bits and short frames, the record chain, damaged files.
#include <gtest/gtest.h>

#include "ReadPcapTestKit.h"
#include "engine/ReadObserver.h"

namespace {

using namespace readkit;

// Feeds Observer captures, intact and patched, through the reader and compares the frames handed
// on with fixed expectations. Intact fixtures mostly go through ReadDetected, so detection picks
// format and medium; patched bytes go through ReadAs, which is told both. The version and the
// medium are globals left by the last read, so they are checked before the next one. Patches land
// at places found by RecordOffsets, which needs an undamaged file.
constexpr double kTenOClock = 36000.0 * 1e6;

// Offsets of the records, following the chain of next-record offsets.
std::vector<size_t> RecordOffsets(const std::string& file) {
  std::vector<size_t> out;
  // The file header takes 113 bytes, so the first record starts there; offset 12 of a record gives
  // the next one and 0 ends the chain. The limit of 100 stops a loop, but U32 checks no bounds.
  for (size_t at = 113; at != 0 && out.size() < 100; at = U32(file, at + 12)) out.push_back(at);
  return out;
}

struct TExpect {
  double Timestamp;
  uint16_t Length, CapLen;
};

TEST(ObserverReader, ReadsEachVersionsLengths) {
  const std::vector<double> times = {kTenOClock, kTenOClock + 250000, kTenOClock + 1999000,
                                     kTenOClock + 2000000, kTenOClock + 3123000};
  struct Case {
    const char* file;
    int32_t version;
    TMediaType media;
    // The frames store 42, 71, 60, 1514 and 96 bytes: 42 + 4 = 46 is padded to 64, and 71 + 4
    // gives 75. The last was 1000 bytes on the wire, so version 5 reports 1004 with 96 captured,
    // where version 3 reports 96 + 4 = 100 for both.
    std::vector<std::pair<uint16_t, uint16_t>> lengths;  // Length, CapLen
  } cases[] = {
      // Below version 4 both lengths are the stored bytes + 4, the sliced
      // frame included; short Ethernet frames are padded to 64.
      {"observer/eth-v3.bfr", 3, mtEthernet, {{64, 64}, {75, 75}, {64, 64}, {1518, 1518}, {100, 100}}},
      {"observer/eth-v5.bfr", 5, mtEthernet, {{64, 64}, {75, 75}, {64, 64}, {1518, 1518}, {1004, 96}}},
      // Version 6 counts the stored FCS in both lengths.
      {"observer/eth-v6.bfr", 6, mtEthernet, {{64, 64}, {75, 75}, {64, 64}, {1518, 1518}, {1004, 96}}},
      {"observer/tr-v6.bfr", 6, mtTokenRing, {{83, 83}, {66, 66}}},
  };
  for (const Case& c : cases) {
    const std::string path = WriteTemp(Fixture(c.file), "trace.bfr");
    // An hour later than the first frame, so a capture date taken from the frame times would fail
    // the comparison below.
    SetFileTime(path, kCaptureStart + 3600);
    const TReadResult r = ReadDetected(path, ttObserver);
    EXPECT_EQ(ObserverVersion(), c.version) << c.file;
    EXPECT_EQ(ObserverVersion6(), c.version >= 6) << c.file;
    EXPECT_EQ(int(MediaType), int(c.media)) << c.file;
    EXPECT_FALSE(r.ReadError) << c.file;
    EXPECT_TRUE(r.EndOfTrace) << c.file;
    // No date in the file: the file's own date stands.
    EXPECT_DOUBLE_EQ(r.CaptureDateTime, DateTimeOf(kCaptureStart + 3600)) << c.file;
    ASSERT_EQ(r.Frames.size(), c.lengths.size()) << c.file;
    for (size_t i = 0; i < c.lengths.size(); ++i) {
      const TSeenFrame& f = r.Frames[i];
      EXPECT_EQ(f.Timestamp, c.media == mtEthernet ? times[i] : kTenOClock + 1500000.0 * double(i)) << c.file;
      EXPECT_EQ(f.Length, c.lengths[i].first) << c.file << " " << i;
      EXPECT_EQ(f.CapLen, c.lengths[i].second) << c.file << " " << i;
      EXPECT_EQ(f.Status, 0) << c.file << " " << i;
      if (c.media == mtEthernet) {
        // WordAt counts from 1, so Length - 3 starts the last four bytes: 61 for a 64-byte frame.
        // In the sliced frame of versions 5 and 6 that is 1001, well past the captured 96.
        EXPECT_EQ(f.WordAt(f.Length - 3), ExpectedFcs(f)) << c.file << " " << i;
      }
    }
    if (c.media == mtTokenRing) {
      // The stored FCS is kept: nothing is synthesised over it.
      const std::string file = Fixture(c.file);
      const size_t rec = RecordOffsets(file)[0];
      EXPECT_EQ(std::string(r.Frames[0].Bytes.begin(), r.Frames[0].Bytes.end()), file.substr(rec + 44, 83));
    }
  }
}

TEST(ObserverReader, VersionComesFromTheHeaderText) {
  struct Case {
    // In the last case the first character would give 0, so a result of 9 shows that the search
    // reaches the 32nd character.
    const char* text;
    int32_t version;  // -1: the header is refused
  } cases[] = {
      {"ObserverPktBufferVersion=6.00", 6},
      {"ObserverPktBufferVersion=12.0", 1},  // one character is read
      {"7 Observer header", 7},              // no "=": the first character
      {"ObserverPktBufferVersion=x", -1},
      {"Observer buffer", -1},
      {"0123456789012345678901234567890=9", 9},  // "=" as the 32nd character
  };
  const std::string base = Fixture("observer/eth-v5.bfr");
  for (const Case& c : cases) {
    std::string bytes = base;
    // Cleared first, so nothing of the fixture's own text remains behind a shorter one.
    std::fill(bytes.begin(), bytes.begin() + 40, '\0');
    std::copy(c.text, c.text + std::strlen(c.text), bytes.begin());
    const std::string path = WriteTemp(bytes, "version.bfr");
    if (c.version < 0) {
      EXPECT_THROW(ReadAs(path, ttObserver, mtEthernet), ETraceFormatError) << c.text;
      continue;
    }
    const TReadResult r = ReadAs(path, ttObserver, mtEthernet);
    EXPECT_EQ(ObserverVersion(), c.version) << c.text;
    EXPECT_EQ(r.Frames.size(), 5u) << c.text;
  }
}

TEST(ObserverReader, ErrorBitsAndShortFrames) {
  const std::string base = Fixture("observer/eth-v6.bfr");
  const size_t rec = RecordOffsets(base)[0];  // 46 bytes stored, FCS included
  struct Case {
    const char* what;
    // As 0 means "leave the counts alone", 0xFFFFFFFF stands for a real count of zero.
    uint32_t errors, length;  // length: C and W, 0 = as stored
    TMediaType media;
    uint16_t status, outLength, outCapLen;
  } cases[] = {
      {"FCS error", 0x2, 0, mtEthernet, fsFcsError, 46, 46},  // no padding for a bad frame
      {"alignment error", 0x1, 0, mtEthernet, fsAlignError, 64, 64},
      {"both", 0x3, 0, mtEthernet, fsFcsError | fsAlignError, 46, 46},
      {"two bytes, good: padded", 0, 2, mtEthernet, 0, 64, 64},
      {"two bytes, bad: no room for an FCS", 0x2, 2, mtEthernet, fsFcsError, 2, 2},
      {"no bytes, bad", 0x2, 0xFFFFFFFFu, mtEthernet, fsFcsError, 0, 0},
      {"short Token Ring frame kept as it is", 0, 2, mtTokenRing, 0, 2, 2},
  };
  for (const Case& c : cases) {
    std::string bytes = base;
    // Error bits lie at offset 32 of the record, the two length counts at 28 and 40. The
    // next-record offset at 12 is left alone, so shortening this frame does not move the following
    // one.
    PutU32(bytes, rec + 32, c.errors);
    if (c.length != 0) {
      const uint32_t n = c.length == 0xFFFFFFFFu ? 0 : c.length;
      PutU32(bytes, rec + 28, n);
      PutU32(bytes, rec + 40, n);
    }
    const TReadResult r = ReadAs(WriteTemp(bytes, "status.bfr"), ttObserver, c.media);
    ASSERT_EQ(r.Frames.size(), 5u) << c.what;
    const TSeenFrame& f = r.Frames[0];
    EXPECT_EQ(f.Status, c.status) << c.what;
    EXPECT_EQ(f.Length, c.outLength) << c.what;
    EXPECT_EQ(f.CapLen, c.outCapLen) << c.what;
    EXPECT_EQ(f.Before, 0) << c.what;
    // The FCS expected of a bad frame is 0, so the 46-byte cases need zeros in bytes 43 to 46.
    // With the alignment error alone the frame is padded and carries a real CRC over 60 bytes.
    if (c.media == mtEthernet && f.Length >= 4) {
      EXPECT_EQ(f.WordAt(f.Length - 3), ExpectedFcs(f)) << c.what;
    }
    // An FCS written here would start at index -1 and run over both bytes. For the bad frame it
    // would be zeros, which the check of Before cannot notice.
    if (c.outLength == 2) {
      EXPECT_EQ(f.Bytes[0], 0xFF) << c.what;  // the broadcast address, not an FCS
      EXPECT_EQ(f.Bytes[1], 0xFF) << c.what;
    }
    // The rest of the chain is read as before.
    EXPECT_EQ(r.Frames[1].Length, 75) << c.what;
  }
}

TEST(ObserverReader, TheChainMustMoveForward) {
  const std::string base = Fixture("observer/eth-v5.bfr");
  const std::vector<size_t> recs = RecordOffsets(base);
  ASSERT_EQ(recs.size(), 5u);
  struct Case {
    const char* what;
    size_t record;
    uint32_t next;
    // The frame of the patched record is still delivered, so a bad link in record 1 leaves 2
    // frames. Going from record 0 straight to record 2 loses one of the five. 0 means the count is
    // not compared.
    size_t frames;
  } cases[] = {
      {"next of 0", 1, 0, 2},
      {"next at the record itself", 1, uint32_t(recs[1]), 2},
      {"next back to the first record", 2, uint32_t(recs[0]), 3},
      {"next into the file header", 1, 50, 2},
      {"next at the end of the file", 1, uint32_t(base.size()), 2},
      {"next far beyond the file", 1, 0xFFFFFFFFu, 2},
      {"next skipping a record", 0, uint32_t(recs[2]), 4},
      {"next into the record's own bytes", 3, uint32_t(recs[3] + 1), 0},  // any count, but an end
  };
  for (const Case& c : cases) {
    std::string bytes = base;
    PutU32(bytes, recs[c.record] + 12, c.next);
    const TReadResult r = ReadAs(WriteTemp(bytes, "chain.bfr"), ttObserver, mtEthernet);
    // Following a backward link would repeat the same records until the handler stops the read at
    // 20000 frames.
    EXPECT_FALSE(r.Runaway) << c.what;
    EXPECT_TRUE(r.ReadError || r.EndOfTrace) << c.what;
    if (c.frames != 0) {
      EXPECT_EQ(r.Frames.size(), c.frames) << c.what;
    }
  }
}

TEST(ObserverReader, DamagedFilesEndCleanly) {
  ExpectEveryPrefixEndsCleanly(Fixture("observer/eth-v6.bfr"), "cut.bfr", ttObserver, mtEthernet);
  const std::string base = Fixture("observer/eth-v5.bfr");
  const size_t rec = RecordOffsets(base)[1];
  struct Case {
    const char* what;
    std::string bytes;
    // False also demands EndOfTrace, through the check of both flags below: the bare 113-byte
    // header is a trace without frames, an empty file a read error.
    bool readError;
    size_t frames;
  } cases[] = {
      {"empty file", "", true, 0},
      {"header only", base.substr(0, 113), false, 0},
      {"captured count of 4 GB", [&] {
         std::string b = base;
         // Both counts of the second record now point far past the end of the file; two frames and
         // an ordinary end of trace are expected.
         PutU32(b, rec + 40, 0xFFFFFFFFu);
         PutU32(b, rec + 28, 0xFFFFFFFFu);
         return b;
       }(), false, 2},
  };
  for (const Case& c : cases) {
    const TReadResult r = ReadAs(WriteTemp(c.bytes, "bad.bfr"), ttObserver, mtEthernet);
    EXPECT_EQ(r.ReadError, c.readError) << c.what;
    EXPECT_TRUE(r.ReadError || r.EndOfTrace) << c.what;
    EXPECT_EQ(r.Frames.size(), c.frames) << c.what;
    for (const auto& f : r.Frames) EXPECT_LE(f.CapLen, 32768) << c.what;
  }
}

}  // namespace
