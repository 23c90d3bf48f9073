// tcpdump (pcap) reader: a 24-byte file header, then records of a 16-byte
// header (8 bytes more in the modified variant) and the captured bytes.
// Times are Unix seconds, UTC.
#include <utility>

#include "engine/ReadPcap.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"

namespace {

// Kept from the header pass for the frame pass.
struct TPcapState {
  uint8_t Header[24] = {};   // the file header as read
  bool Nanoseconds = false;  // sub-second fields count nanoseconds
  bool HeaderRead = false;
};
TPcapState Pcap;

constexpr int kRecordHeader = 16;
constexpr int kModifiedExtra = 8;

uint32_t Field(const uint8_t* p) { return PcapSwapped ? GetU32BE(p) : GetU32LE(p); }

int64_t FloorMod(int64_t a, int64_t b) {
  const int64_t r = a % b;
  return r < 0 ? r + b : r;
}

TRecordStep ReadRecord() {
  if (!Pcap.HeaderRead) return rsError;
  uint8_t h[kRecordHeader];
  if (!TraceFile.ReadExact(h, kRecordHeader)) return rsEnd;
  const uint32_t secs = Field(h);
  const uint32_t subSecond = Field(h + 4);
  int64_t captured = Field(h + 8);
  int64_t wire = Field(h + 12);

  if (FrameNo == 0) {
    UnixTimeToCaptureTime(secs, 0);
    ComputeTimeZoneBias();
    UnixTimeToCaptureTime(secs, TimeZoneBiasSecs);
  }
  if (ModifiedPcap && !TraceFile.Skip(kModifiedExtra)) {
    TraceFile.Seek(TraceFile.Size());
    return rsEnd;
  }
  // Writers of the other byte order are known to have put the two counts the
  // other way round; the smaller one is what the record holds.
  if (PcapSwapped && captured > wire) std::swap(captured, wire);
  const int64_t stored = captured;

  FrameRec.Timestamp =
      double(FloorMod(int64_t(secs) - int64_t(TimeZoneBiasSecs), 86400)) * 1000000.0 +
      double(Pcap.Nanoseconds ? subSecond / 1000u : subSecond);

  int64_t capLen = captured, length = wire;
  if (length < capLen) std::swap(length, capLen);
  const bool ethernet = MediaType == mtEthernet;
  if (ethernet) {
    if (length < 60) length = capLen = 60;
    length += 4;
    capLen += 4;
  }
  SetFrameLengths(length, capLen);
  ReadFrameBytes(stored);
  EndOfTrace = EndOfTrace || TraceFile.AtEnd();
  return ethernet ? rsFrameWithFcs : rsFrame;
}

}  // namespace

void ReadPcap(bool HeaderMode, bool SingleFrame) {
  if (BeginReader(HeaderMode)) {
    Pcap = {};
    if (TraceFile.ReadExact(Pcap.Header, sizeof Pcap.Header)) {
      Pcap.Nanoseconds = Field(Pcap.Header + 12) == 3;
      Pcap.HeaderRead = true;
    } else {
      ReadError = true;
    }
    return;
  }
  RunFrameLoop(SingleFrame, ReadRecord);
}

bool PcapNanoseconds() { return Pcap.Nanoseconds; }
