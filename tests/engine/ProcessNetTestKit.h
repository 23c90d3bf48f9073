#pragma once
// Shared by the network and transport stage tests: a fresh read, frame
// decoding with running frame numbers, and views of the conversation records.
#include <gtest/gtest.h>

#include <vector>

#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/ProcessTrace.h"
#include "engine/TraceModel.h"
#include "tests/common/builders/FrameBuilder.h"
#include "tests/common/builders/PayloadBuilder.h"

namespace netkit {

using frames::TBytes;

inline void BeginNetRead(TMediaType media = mtEthernet) {
  frames::BeginRead(media);
  ResetNetworkDecoding();
  ServerPortSet.reset();
}

// Decodes frames with timestamps 0, 1 ms, 2 ms, ... unless given.
inline void DecodeAll(const std::vector<TBytes>& list) {
  for (const TBytes& f : list) frames::Decode(f, -1, 0, FrameNo * 1000.0);
}

inline TBytes NetKey(uint32_t ip) { return frames::IpBytes(ip); }
inline TBytes IpxKey(uint32_t net, const frames::TMac& node) {
  TBytes k = frames::IpBytes(net);
  k.insert(k.end(), node.begin(), node.end());
  return k;
}

// The peer of src to dst, or NoLink.
inline int32_t PeerOf(const TBytes& src, const TBytes& dst) {
  const TNetStationNode* s = NetTreeFind(src.data(), src.size());
  if (s == nullptr) return NoLink;
  for (int32_t i = s->FirstPeer, n = 0; ObjectList.NetPeers.Has(i) && n < 100000; ++n) {
    if (ObjectList.NetPeers[i].FAddress.Equals(dst.data(), dst.size())) return i;
    i = ObjectList.NetPeers[i].FNext;
  }
  return NoLink;
}

// Transactions of a peer in chain order.
inline std::vector<int32_t> TransOf(int32_t peer) {
  std::vector<int32_t> out;
  if (peer == NoLink) return out;
  for (int32_t t = ObjectList.NetPeers[peer].FFirstTrans; ObjectList.TransHeads.Has(t) && out.size() < 100000;
       t = ObjectList.TransHeads[t].FNext)
    out.push_back(t);
  return out;
}
inline std::vector<int32_t> TransOf(uint32_t src, uint32_t dst) { return TransOf(PeerOf(NetKey(src), NetKey(dst))); }

// Packets of a transaction in chain order; checks the back links on the way.
inline std::vector<int32_t> ChainOf(int32_t t) {
  std::vector<int32_t> out;
  const TTransHead& h = ObjectList.TransHeads[t];
  int32_t prev = NoLink;
  for (int32_t i = h.FFirstPacket; PacketList.Has(i) && out.size() < 1000000; i = PacketList[i].FNext) {
    EXPECT_EQ(PacketList[i].FPrev, prev) << "packet " << i;
    out.push_back(i);
    prev = i;
  }
  EXPECT_EQ(h.FLastPacket, prev);
  return out;
}

// Frame numbers of a chain, with placeholders as -n and ICMP records as
// 1000 + n (n their frame number).
inline std::vector<int32_t> ChainFrames(int32_t t) {
  std::vector<int32_t> out;
  for (int32_t i : ChainOf(t)) {
    const TPacket& p = PacketList[i];
    if (IsPlaceholder(p.FFlags)) {
      out.push_back(-p.FFrameNo);
    } else if (p.FFlags & pkIcmpError) {
      out.push_back(1000 + p.FFrameNo);
    } else {
      out.push_back(p.FFrameNo);
    }
  }
  return out;
}

// The real packet of a frame.
inline const TPacket* PacketOfFrame(int32_t frameNo) {
  for (int32_t i = PacketList.Count() - 1; i >= 0; --i) {
    const TPacket& p = PacketList[i];
    if (p.FFrameNo == frameNo && !IsInsertedRecord(p)) return &p;
  }
  return nullptr;
}

inline std::string NameOf(const TBytes& key) { return LookupName(key.data(), key.size()); }

}  // namespace netkit
