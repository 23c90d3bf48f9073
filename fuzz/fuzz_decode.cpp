// The frame decoder alone: a short sequence of frames through ProcessFrame,
// so state that lives across frames (peers, transactions, fragment ports,
// quoted packets, repeats) is exercised too, then the server-port post-pass.
//
// Input: one byte medium (bit 0: Token Ring), then records of a 16-bit
// big-endian byte count, one byte of options (bit 0: captured short of the
// wire length, bit 1: bad FCS) and the frame bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/ProcessTrace.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ResetTraceModel();
  ResetStatistics();
  ResetFrameDecoding();
  ResetNetworkDecoding();
  ServerPortSet.reset();
  MediaType = (data[0] & 1) ? mtTokenRing : mtEthernet;
  TraceType = ttUnknown;
  PeekMode = false;
  StopReading = false;
  LanalyzerCyclic = false;
  FrameNo = 0;
  SliceLength = 1000000.0;
  SetLinkSpeed(MediaType == mtTokenRing ? 16 : 10);
  size_t pos = 1;
  for (int frame = 0; frame < 64 && pos + 3 <= size; ++frame) {
    size_t n = size_t(data[pos]) << 8 | data[pos + 1];
    const uint8_t options = data[pos + 2];
    pos += 3;
    if (n > size - pos) n = size - pos;
    if (n > size_t(kMaxFrameBytes)) n = size_t(kMaxFrameBytes);
    std::memset(FrameRec.Data, 0, sizeof FrameRec.Data);
    std::memcpy(FrameRec.Data + 1, data + pos, n);
    pos += n;
    FrameRec.CapLen = uint16_t(n);
    FrameRec.Length = uint16_t((options & 1) ? std::min<size_t>(n + 40, kMaxFrameBytes) : n);
    FrameRec.Status = (options & 2) ? fsFcsError : 0;
    FrameRec.Timestamp = frame * 1000.0;
    ProcessFrame(FrameNo);
  }
  MarkServerPortTree();
  return 0;
}
