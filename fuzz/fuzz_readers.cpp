// One target for every reader: the first byte picks the format code, the
// rest is the trace file. The file is detected, probed and read the way the
// file processing does it; only the engine's own I/O and format errors may
// come out, and every delivered frame must stay inside the frame record.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/ReadTraceFile.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"

namespace {

std::string ScratchPath(TTraceType type) {
  static const std::string dir = [] {
    char tmpl[] = "/tmp/pelorant-fuzz-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) std::abort();
    return std::string(made);
  }();
  std::string ext;
  DefaultTraceExtension(type, mtEthernet, ext);
  return dir + "/trace" + ext;
}

bool CheckFrame(int32_t& frameNo) {
  ++frameNo;
  if (FrameRec.Length > MaxFrameLength || FrameRec.CapLen > kMaxFrameBytes) __builtin_trap();
  if (FrameRec.Data[0] != 0) __builtin_trap();  // written before Data
  for (int i = 1 + kMaxFrameBytes; i < 1 + kMaxFrameBytes + kFrameSlack; ++i)
    if (FrameRec.Data[i] != 0) __builtin_trap();
  return PeekMode;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallTraceProcessing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const TTraceType type = TTraceType(data[0] % kTraceTypeCount);
  const std::string path = ScratchPath(type);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
  std::fclose(f);

  FrameHandler = CheckFrame;
  TraceFileName = path;
  TraceType = type;
  try {
    bool openFailed = false, tooSmall = false, openError = false;
    DetectTraceType(path, openFailed, tooSmall);
    int32_t speed = 0;
    MediaType = GetTraceMediaType(type, path, openError, speed);
  } catch (const EInOutError&) {
    MediaType = mtEthernet;
  } catch (const ETraceFormatError&) {
    MediaType = mtEthernet;
  }
  CloseTraceFile();
  FreeTraceBuffers();
  try {
    InitTraceRead();
    ReadTrace(true, false);
    ReadTrace(false, false);
  } catch (const EInOutError&) {
  } catch (const ETraceFormatError&) {
  }
  CloseTraceFile();
  FreeTraceBuffers();
  return 0;
}
