// DA-30 reader: Ethernet and Token Ring files, the record fields, record
// lengths up to their limit and beyond, and damaged files.
#include <gtest/gtest.h>

#include "ReadPcapTestKit.h"
#include "engine/ReadDa30.h"

namespace {

using namespace readkit;

// Offset of the first frame record in the Ethernet fixture.
constexpr size_t kFirstRecord = 78 + 16 + 152;

// Lengths here include the FCS stored in the file, so Length and CapLen agree even for the
// 1518-byte frame. Times are whole multiples of 32 microseconds: 7812 ticks give 249984.
TEST(Da30Reader, ReadsBothMedia) {
  struct Case {
    const char* file;
    TMediaType media;
    std::vector<std::tuple<double, uint16_t>> frames;  // Timestamp, Length = CapLen
  } cases[] = {
      // Ticks of 32 microseconds from the start; the frames carry their own
      // FCS (the sliced one none) and nothing is synthesised.
      {"da30/eth.an1", mtEthernet, {{0, 46}, {249984, 75}, {1999968, 64}, {2000000, 1518}, {3123456, 96}}},
      {"da30/tr.an1", mtTokenRing, {{0, 83}, {1500000, 66}}},
  };
  for (const Case& c : cases) {
    const std::string path = WriteTemp(Fixture(c.file), "trace.an1");
    // The expected capture date is the file's own time, so that time must be set after the file is
    // written and before it is read.
    SetFileTime(path, kCaptureStart);
    const TReadResult r = ReadDetected(path, ttDa30);
    EXPECT_EQ(int(MediaType), int(c.media)) << c.file;
    EXPECT_FALSE(r.ReadError) << c.file;
    EXPECT_TRUE(r.EndOfTrace) << c.file;
    EXPECT_DOUBLE_EQ(r.CaptureDateTime, DateTimeOf(kCaptureStart)) << c.file;
    ASSERT_EQ(r.Frames.size(), c.frames.size()) << c.file;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const TSeenFrame& f = r.Frames[i];
      EXPECT_EQ(f.Timestamp, std::get<0>(c.frames[i])) << c.file << " " << i;
      EXPECT_EQ(f.Length, std::get<1>(c.frames[i])) << c.file << " " << i;
      EXPECT_EQ(f.CapLen, std::get<1>(c.frames[i])) << c.file << " " << i;
      EXPECT_EQ(f.Status, 0) << c.file << " " << i;
      // The fifth Ethernet frame is the sliced one without an FCS, so it is left out; the Token
      // Ring file has only two frames, and both are checked. WordAt counts from 1: in a 46-byte
      // frame the FCS is at bytes 43 to 46 and the CRC covers the 42 before it.
      if (i < 4) {
        // The stored FCS, even of the 42-byte frame (a synthesised one would be 0).
        EXPECT_EQ(f.WordAt(f.Length - 3), ReferenceCrc(f.Bytes.data(), f.Length - 4u)) << c.file << " " << i;
      }
    }
  }
}

// Patches the status and tick fields of the first record and leaves the rest of the file alone, so
// all five frames must still be found. Bit 0x08 means an FCS error only on Ethernet and only while
// 0x10 is clear.
TEST(Da30Reader, RecordFieldsGiveStatusAndTime) {
  const std::string base = Fixture("da30/eth.an1");
  // The body starts after the record's 8-byte header, at 246 + 8 = 254.
  const size_t body = kFirstRecord + 8;
  struct Case {
    const char* what;
    TMediaType media;
    uint32_t status, ticks;
    uint16_t outStatus;
    double timestamp;
  } cases[] = {
      {"FCS error", mtEthernet, 0x08, 0, fsFcsError, 0},
      {"bit 0x10 clears it", mtEthernet, 0x18, 0, 0, 0},
      {"bit 0x10 alone", mtEthernet, 0x10, 0, 0, 0},
      {"not on Token Ring", mtTokenRing, 0x08, 0, 0, 0},
      {"largest tick count", mtEthernet, 0, 4294967295u, 0, 137438953440.0},
      {"tick count with the top bit set", mtEthernet, 0, 2147483648u, 0, 68719476736.0},
  };
  for (const Case& c : cases) {
    std::string bytes = base;
    PutU32(bytes, body + 8, c.status);
    // Ticks are unsigned and the product needs more than 32 bits: 4294967295 * 32 = 137438953440.
    PutU32(bytes, body + 16, c.ticks);
    const TReadResult r = ReadAs(WriteTemp(bytes, "fields.an1"), ttDa30, c.media);
    ASSERT_EQ(r.Frames.size(), 5u) << c.what;
    EXPECT_EQ(r.Frames[0].Status, c.outStatus) << c.what;
    EXPECT_EQ(r.Frames[0].Timestamp, c.timestamp) << c.what;
    EXPECT_EQ(r.Frames[0].Length, 46) << c.what;
  }
}

// The Ethernet fixture's header and interface record, then one frame record
// of the given length in words holding frame length and bytes counting up.
std::string WithRecord(uint32_t words, uint32_t frameLength, int64_t held) {
  std::string s = Fixture("da30/eth.an1").substr(0, kFirstRecord);
  std::string rec(8 + 28, '\0');
  // The count is in 4-byte words and includes the 8-byte header and the 28 bytes of fields. So 30
  // words are 120 bytes and leave 84 for the frame, and 8201 words leave exactly 32768.
  PutU32(rec, 4, words);
  PutU32(rec, 8 + 24, frameLength);
  // `held` is independent of the stated lengths, which lets a file end in the middle of a record.
  for (int64_t i = 0; i < held; ++i) rec += char(i * 5 + 3);
  return s + rec;
}

// Damage and a plain end are kept apart. A record too short for its fields, a body above 32796
// bytes or a frame length above 65535 is a read error, while a zero word count or a file that
// stops inside the frame data ends the trace normally. Frame lengths from 32769 to 65535 are
// reduced to 32768.
TEST(Da30Reader, RecordLengthsAreChecked) {
  struct Case {
    const char* what;
    uint32_t words, frameLength;
    int64_t held;
    bool readError, endOfTrace;
    uint16_t length, capLen;
  } cases[] = {
      {"32768 frame bytes", 8201, 32768, 32768, false, true, 32768, 32768},
      {"frame length beyond the record", 30, 9000, 84, false, true, 9000, 84},
      {"frame length 65535 is held to the buffer", 30, 65535, 84, false, true, 32768, 84},
      {"frame length above 65535 is damage", 30, 65536, 84, true, false, 0, 0},
      {"frame length of 4 GB is damage", 30, 0xFFFFFFFFu, 84, true, false, 0, 0},
      {"body above 32796", 8202, 32768, 32772, true, false, 0, 0},
      {"4 GB of words", 0xFFFFFFFFu, 60, 200, true, false, 0, 0},
      {"a record shorter than its own header", 1, 60, 0, true, false, 0, 0},
      {"too short for its fields", 8, 60, 0, true, false, 0, 0},
      {"length 0 ends the trace", 0, 60, 60, false, true, 0, 0},
      {"cut short by the end of the file", 100, 300, 50, false, true, 300, 50},
  };
  for (const Case& c : cases) {
    const TReadResult r = ReadAs(WriteTemp(WithRecord(c.words, c.frameLength, c.held), "len.an1"), ttDa30,
                                 mtEthernet);
    EXPECT_EQ(r.ReadError, c.readError) << c.what;
    EXPECT_EQ(r.EndOfTrace, c.endOfTrace) << c.what;
    // A length of 0 in the table stands for a case that must deliver no frame.
    const bool frame = c.length != 0;
    ASSERT_EQ(r.Frames.size(), frame ? 1u : 0u) << c.what;
    if (!frame) continue;
    const TSeenFrame& f = r.Frames[0];
    EXPECT_EQ(f.Length, c.length) << c.what;
    EXPECT_EQ(f.CapLen, c.capLen) << c.what;
    // The last captured byte shows that the data starts and ends at the right place; whatever
    // follows it in the buffer must be zero.
    EXPECT_EQ(f.Bytes[size_t(c.capLen - 1)], uint8_t((c.capLen - 1) * 5 + 3)) << c.what;
    for (size_t i = c.capLen; i < f.Bytes.size(); ++i) ASSERT_EQ(f.Bytes[i], 0) << c.what << " " << i;
  }
}

TEST(Da30Reader, DamagedFilesEndCleanly) {
  ExpectEveryPrefixEndsCleanly(Fixture("da30/eth.an1"), "cut.an1", ttDa30, mtEthernet);
  const std::string base = Fixture("da30/eth.an1");
  struct Case {
    const char* what;
    size_t at;
    uint32_t value;
    bool readError;
  } cases[] = {
      {"interface record beyond the file", 22, 0x7FFFFFFF, true},
      {"first frame record beyond the file", 30, 0x7FFFFFFF, true},
      {"first frame record at the header", 30, 0, false},
  };
  // Each case overwrites one 32-bit offset in the file header. The offset 0 leads back into the
  // header itself and is expected to end without a read error, and none of the cases may keep the
  // reader running.
  for (const Case& c : cases) {
    std::string bytes = base;
    PutU32(bytes, c.at, c.value);
    const TReadResult r = ReadAs(WriteTemp(bytes, "bad.an1"), ttDa30, mtEthernet);
    EXPECT_EQ(r.ReadError, c.readError) << c.what;
    EXPECT_TRUE(r.ReadError || r.EndOfTrace) << c.what;
    EXPECT_FALSE(r.Runaway) << c.what;
  }
  // An empty file is a read error, not a trace without frames.
  const TReadResult r = ReadAs(WriteTemp("", "empty.an1"), ttDa30, mtEthernet);
  EXPECT_TRUE(r.ReadError);
  EXPECT_TRUE(r.Frames.empty());
}

}  // namespace
