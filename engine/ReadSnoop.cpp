// Sun snoop and Shomiti Surveyor: a 16-byte header, then big-endian records
// of a 24-byte header, the data padded to the record length and, in Shomiti
// files, a 16-byte trailer.
#include <algorithm>

#include "engine/ReaderUtil.h"
#include "engine/Trace.h"

namespace {

// The file header as the header pass read it.
struct TSnoopState {
  uint8_t Header[16] = {};
};
TSnoopState Snoop;

}  // namespace

void ReadSnoop(bool headerMode, bool singleFrame) {
  if (BeginReader(headerMode)) {
    Snoop = {};
    TraceFile.ReadBytes(Snoop.Header, sizeof Snoop.Header);
    return;
  }

  const bool shomiti = TraceType == ttShomiti;
  const int64_t recordOverhead = shomiti ? 40 : 24;  // header (+ trailer)
  const bool ethernet = MediaType == mtEthernet;
  RunFrameLoop(singleFrame, [&]() -> TRecordStep {
    uint8_t rh[24];
    if (!TraceFile.ReadExact(rh, sizeof rh)) return rsEnd;
    const int64_t wire = GetU32BE(rh), included = GetU32BE(rh + 4), recordLength = GetU32BE(rh + 8);
    const uint32_t secs = GetU32BE(rh + 16), usecs = GetU32BE(rh + 20);
    if (FrameNo == 0) {
      UnixTimeToCaptureTime(secs, 0);
      ComputeTimeZoneBias();
      UnixTimeToCaptureTime(secs, TimeZoneBiasSecs);
    }
    // A record shorter than its own header cannot be walked past. Lengths
    // beyond the frame buffer (offloaded segments of 64 KB and more) are
    // capped below and the read goes on with the next record.
    if (recordLength < recordOverhead) return rsError;
    const int64_t dataBytes = recordLength - recordOverhead;
    const int64_t frameBytes = std::min(included, dataBytes);  // padding is not frame data

    FrameRec.Timestamp =
        double(FloorMod64(int64_t(secs) - TimeZoneBiasSecs, 86400) * 1000000) + double(usecs);
    int64_t length = wire, capLen = frameBytes;
    if (shomiti && ethernet && length < 64) length = 64;
    if (ethernet) {
      if (length == capLen) {
        if (length < 60) length = capLen = 60;
        if (!shomiti) length = capLen = length + 4;
      } else if (!shomiti) {
        length += 4;
      }
    }
    SetFrameLengths(length, capLen);
    ReadFrameBytes(frameBytes);
    if (!EndOfTrace && !TraceFile.Skip(dataBytes - frameBytes)) {
      TraceFile.Seek(TraceFile.Size());
      EndOfTrace = true;
    }
    if (shomiti) {
      uint8_t trailer[16] = {};
      TraceFile.ReadBytes(trailer, sizeof trailer);  // cut short: no error bit
      if (GetU16BE(trailer + 2) & 0x0002) FrameRec.Status |= fsFcsError;
    }
    EndOfTrace = EndOfTrace || TraceFile.AtEnd();
    return ethernet && !shomiti ? rsFrameWithFcs : rsFrame;
  });
}
