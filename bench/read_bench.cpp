// Headless read of one trace through the reading driver: detection and media
// probing first (as the main window does them, without its refusals), then
// ReadTraceFile(False). Prints one JSON object on one line. Exit 0 when the
// read completed (a read error in the data included), 1 when the file could
// not be opened (it is no regular file, say) or its format not detected, 2 on
// an I/O error while reading.
//
//   read_bench TRACE
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "engine/CommonData.h"
#include "engine/ProcessTrace.h"
#include "engine/ReadTraceFile.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"
#include "engine/TraceModel.h"

namespace {

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// Builds one flat object. The first key opens the brace and later ones add a comma, but nothing
// here closes it: main adds the final brace when it prints. Keys are not checked for duplicates.
struct TJson {
  std::string Text;
  void Key(const char* k) {
    Text += Text.empty() ? "{" : ",";
    Text += JsonText(k) + ":";
  }
  void Int(const char* k, int64_t v) {
    Key(k);
    Text += std::to_string(v);
  }
  void Str(const char* k, const std::string& v) {
    Key(k);
    Text += JsonText(v);
  }
  void Bool(const char* k, bool v) {
    Key(k);
    Text += v ? "true" : "false";
  }
  void Real(const char* k, double v) {
    Key(k);
    char buf[64];
    // Six significant digits, so a large rate is rounded and may come out in exponent form:
    // 1234567 prints as 1.23457e+06.
    std::snprintf(buf, sizeof buf, "%.6g", v);
    Text += buf;
  }
};

// Indexed by the slot in FrameStats, so the order must follow that array. A null entry leaves its
// slot out of the output.
const char* const kFrameStatNames[kFrameStatSlots] = {
    nullptr,        "smallest",   "largest", "largest_broadcast", "largest_multicast",
    "average_length", "frames",   "broadcasts", "multicasts",     nullptr,
    "llc",          "snap",       "ethernet_ii", "novell_raw",    "fcs_errors",
    "runts",        "long_frames", "fragments"};

// Goes by the slot in PeakStats in the same way. These names are used as keys without a prefix, so
// they must not clash with the others.
const char* const kPeakNames[kPeakStatSlots] = {
    "avg_utilization", "peak_utilization", nullptr, "peak_bytes_per_s", nullptr,
    "peak_frames_per_s", "avg_group_utilization", "peak_broadcast_utilization", nullptr,
    "peak_group_bytes_per_s", nullptr, "peak_group_frames_per_s"};

// A digest of the whole model in chain order, so two builds can be checked
// for reading a trace alike. Fields are mixed one by one (records have padding).
struct TDigest {
  // The start value and the multiplier are those of the 64-bit FNV-1a hash, applied here to whole
  // 64-bit values rather than to single bytes.
  uint64_t H = 0xCBF29CE484222325ull;
  void Mix(uint64_t v) {
    H ^= v;
    H *= 0x100000001B3ull;
    // Multiplication carries changes only upwards, so the high bits are folded back into the low
    // ones.
    H ^= H >> 31;
  }
  template <size_t N>
  void Mix(const TByteString<N>& b) {
    // The length goes in first, so that neighbouring strings cannot trade bytes unnoticed: "ab"
    // then "c" differs from "a" then "bc".
    Mix(b.Size());
    for (size_t i = 0; i < b.Size(); ++i) Mix(b.Data()[i]);
  }
};

// Any change to the fields mixed here, to their order or to the order of the walks gives other
// digests for the same trace, so compare only builds that share this function.
uint64_t ModelDigest() {
  TDigest d;
  MacTree.InOrder([&](const TStationNode& s) {
    d.Mix(s.Address);
    for (int64_t v : {int64_t(s.OUIIndex), int64_t(s.FramesSent), s.BytesSent, int64_t(s.FramesRecv), s.BytesRecv,
                      int64_t(s.GroupSent), int64_t(s.FcsErrors), int64_t(s.Retransmits), int64_t(s.Role),
                      int64_t(s.Classes), int64_t(s.SoftErrors), int64_t(s.Families), int64_t(s.Encaps)})
      d.Mix(uint64_t(v));
    // Chains are linked by index, and the walk ends at the first index the list does not have.
    // Record order counts: the same peers linked in another order give another digest.
    for (int32_t i = s.FirstDlcPeer; ObjectList.DlcPeers.Has(i); i = ObjectList.DlcPeers[i].FNext) {
      const TDLCPeer& p = ObjectList.DlcPeers[i];
      d.Mix(p.FAddress);
      for (int64_t v : {int64_t(p.FClasses), int64_t(p.FFamilies), int64_t(p.FEncaps), int64_t(p.FFrames), p.FBytes})
        d.Mix(uint64_t(v));
      for (int32_t v : p.FEncapFrames) d.Mix(uint32_t(v));
      for (int32_t v : p.FFamilyFrames) d.Mix(uint32_t(v));
    }
    for (int32_t i = s.FirstMacInfo; ObjectList.MacInfos.Has(i); i = ObjectList.MacInfos[i].FNext) {
      const TMACInfo& m = ObjectList.MacInfos[i];
      d.Mix(m.FNeighbour);
      for (int32_t v : {int32_t(m.FOUIIndex), m.FAbortErrors, m.FACErrors, m.FBurstErrors, m.FFrameCopiedErrors,
                        m.FFrequencyErrors, m.FInternalErrors, m.FLineErrors, m.FLostFrameErrors,
                        m.FCongestionErrors, m.FTokenErrors})
        d.Mix(uint32_t(v));
    }
  });
  NetTree.InOrder([&](const TNetStationNode& s) {
    d.Mix(s.Address);
    for (int64_t v : {int64_t(s.FramesSent), s.BytesSent, int64_t(s.FramesRecv), s.BytesRecv, int64_t(s.Role),
                      int64_t(s.Protocols), int64_t(s.Family)})
      d.Mix(uint64_t(v));
    for (int32_t i = s.FirstPeer; ObjectList.NetPeers.Has(i); i = ObjectList.NetPeers[i].FNext) {
      const TNetPeer& p = ObjectList.NetPeers[i];
      d.Mix(p.FAddress);
      for (int64_t v : {int64_t(p.FProtocols), int64_t(p.FHops), int64_t(p.FFrames), p.FBytes}) d.Mix(uint64_t(v));
      for (int32_t v : p.FProtocolFrames) d.Mix(uint32_t(v));
      // Four levels deep: station, peer, transaction, packet. Each transaction's packets are mixed
      // right after its own fields.
      for (int32_t t = p.FFirstTrans; ObjectList.TransHeads.Has(t); t = ObjectList.TransHeads[t].FNext) {
        const TTransHead& h = ObjectList.TransHeads[t];
        for (int64_t v : {int64_t(h.FProtocol), int64_t(h.FSrcPort), int64_t(h.FDstPort), int64_t(h.FMaxWindow)})
          d.Mix(uint64_t(v));
        int32_t prev = NoLink;
        for (int32_t k = h.FFirstPacket; PacketList.Has(k); k = PacketList[k].FNext) {
          const TPacket& q = PacketList[k];
          // Mixes whether the back link agrees with the forward walk, not the index itself. The
          // first packet is expected to point back to NoLink.
          d.Mix(q.FPrev == prev);
          prev = k;
          uint64_t time;
          // The time is taken bit for bit, so even a difference in the last place of its value
          // changes the digest.
          std::memcpy(&time, &q.FTime, 8);
          for (uint64_t v : {time, uint64_t(q.FLength), uint64_t(q.FFrameNo), uint64_t(q.FNetOffset),
                             uint64_t(q.FFragOffset), uint64_t(q.FNetHdrLen), uint64_t(q.FNetLength),
                             uint64_t(q.FIpId), uint64_t(q.FTransHdrLen), uint64_t(q.FSeq), uint64_t(q.FAck),
                             uint64_t(q.FWindow), uint64_t(q.FTcpFlags), uint64_t(q.FHops), uint64_t(q.FFunction),
                             uint64_t(q.FFlags), uint64_t(q.FMss), uint64_t(q.FRepeatDistance)})
            d.Mix(v);
        }
        // The tail must be the packet the walk ended on; for an empty chain prev is still NoLink.
        d.Mix(h.FLastPacket == prev);
      }
    }
  });
  NameTree.InOrder([&](const TNameNode& n) {
    d.Mix(n.Key);
    // A node without a valid name index adds its key alone.
    if (ObjectList.NameHeads.Has(n.NameIndex)) d.Mix(ObjectList.NameHeads[n.NameIndex].FName);
  });
  return d.H;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: read_bench TRACE\n");
    return 1;
  }
  const std::string path = argv[1];
  InstallTraceProcessing();
  bool openFailed = false, tooSmall = false;
  const TTraceType type = DetectTraceType(path, openFailed, tooSmall);
  // Detection reports its failures through the two flags as well as the type. The message names an
  // open failure first, then the size, and an unknown format only when neither flag is set.
  if (openFailed || tooSmall || type == ttUnknown) {
    std::fprintf(stderr, "read_bench: %s: %s\n", path.c_str(),
                 openFailed ? "cannot open" : tooSmall ? "too small" : "unknown format");
    return 1;
  }
  TraceFileName = path;
  TraceType = type;
  // Stays 0 unless the probe finds a speed. Below 1,000,000 the medium's default is used instead;
  // from there on the division drops the fraction, so 1,544,000 counts as 1 Mbps.
  int32_t speedBps = 0;
  bool openError = false;
  try {
    MediaType = GetTraceMediaType(type, path, openError, speedBps);
  } catch (const EInOutError& e) {
    std::fprintf(stderr, "read_bench: %s\n", e.what());
    return 1;
  }
  // Set again after the probe, so that the read starts from the detected type and this path
  // whatever the probe left in these globals.
  TraceType = type;
  TraceFileName = path;
  // The probed speed where there is one, else the medium's.
  LineSpeedMbps = speedBps >= 1000000 ? speedBps / 1000000 : MediaDefaultSpeedMbps(MediaType);

  // Detection and probing are over by now, so the elapsed time is that of the read alone.
  const auto start = std::chrono::steady_clock::now();
  try {
    ReadTraceFile(false);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "read_bench: %s\n", e.what());
    return 2;
  }
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::string format;
  TraceFormatName(format);
  TJson j;
  j.Str("format", format);
  j.Int("media", MediaType);
  j.Int("line_speed_mbps", ProcessedSpeed);
  j.Int("frames", TotalFrames);
  j.Int("bytes", TraceBytes);
  j.Int("file_bytes", TraceFileSize);
  j.Int("stations", StationCount);
  j.Int("senders", SenderCount);
  j.Int("ip_stations", IpStationCount);
  j.Int("ip_senders", IpSenderCount);
  j.Int("ipx_stations", IpxStationCount);
  j.Int("ipx_senders", IpxSenderCount);
  j.Int("slices", SliceCount);
  j.Bool("read_error", ReadError);
  j.Real("elapsed_s", elapsed);
  // An elapsed time of zero gives a rate of 0 instead of a division by zero, whose result JSON
  // could not express.
  j.Real("frames_per_s", elapsed > 0 ? TotalFrames / elapsed : 0);
  j.Str("duration", TraceDurationText);
  j.Int("net_stations", NetTree.Count());
  j.Int("net_peers", ObjectList.NetPeers.Count());
  j.Int("transactions", ObjectList.TransHeads.Count());
  j.Int("packets", PacketList.Count());
  j.Int("names", NameTree.Count());
  for (int i = 0; i < kFrameStatSlots; ++i)
    if (kFrameStatNames[i]) j.Int((std::string("stat_") + kFrameStatNames[i]).c_str(), FrameStats[i].Value);
  for (int i = 0; i < kPeakStatSlots; ++i)
    if (kPeakNames[i]) j.Int(kPeakNames[i], PeakStats[i].Value);
  // Each family yields two keys. Its name is put in lower case by plain ASCII ranges, independent
  // of the locale, and any other character becomes an underscore: a name like "Ab/2" would give
  // proto_ab_2_frames and proto_ab_2_bytes.
  for (int f = 0; f < kProtocolStatSlots; ++f) {
    std::string name = "proto_";
    for (const char* c = ProtocolFamilyName(f); *c; ++c)
      name += (*c >= 'A' && *c <= 'Z') ? char(*c - 'A' + 'a') : ((*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')) ? *c : '_';
    j.Int((name + "_frames").c_str(), ProtocolStats[f].Frames);
    j.Int((name + "_bytes").c_str(), ProtocolStats[f].Bytes);
  }
  // Token Ring: soft errors of the whole trace, MAC frames, stations in the
  // ring-poll table.
  const std::pair<const char*, int> softKinds[] = {
      {"soft_line", seLine},         {"soft_internal", seInternal},       {"soft_burst", seBurst},
      {"soft_ac", seAC},             {"soft_abort", seAbort},             {"soft_lost_frame", seLostFrame},
      {"soft_congestion", seCongestion}, {"soft_frame_copied", seFrameCopied}, {"soft_frequency", seFrequency},
      {"soft_token", seToken}};
  for (const auto& [key, kind] : softKinds) j.Int(key, SoftErrorTotals[kind].Value);
  j.Int("mac_frames", MacFrameCount);
  j.Int("ring_poll_stations", RingPollCount);
  // Length bands: below 64 bytes, six 256-byte steps, and the rest (Ethernet
  // above 1518, Token Ring from 1536 on).
  for (int band = 0; band < 8; ++band) {
    // Bands 0 to 6 each take the one bin of the same number; band 7 adds up every bin from 7 to
    // the last.
    int64_t frames = 0;
    for (int bin = band; bin < (band < 7 ? band + 1 : kLengthBins); ++bin) frames += LengthHistogram[bin];
    j.Int(("length_band_" + std::to_string(band)).c_str(), frames);
  }
  // Sixteen hex digits and the terminator fit easily. The digest goes out as text because many
  // JSON readers hold numbers as doubles, which are exact only up to 2^53.
  char digest[24];
  std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(ModelDigest()));
  j.Str("model_digest", digest);
  std::printf("%s}\n", j.Text.c_str());
  return 0;
}
