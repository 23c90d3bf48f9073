// Relayout and paint times of the station and network peer maps, up to a
// 100,000-node network map whose density loop climbs to shares of 10^5.
// Prints one JSON line per case; asserts nothing.
#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "app/PeerMap.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"

#include <QSignalBlocker>
#include <QSlider>

namespace {

struct TCase {
  const char* Window;
  int Stations;
  int Peers;        // peer records per source
  int Position;     // density bar
  int32_t Counted;  // the station counter the density compares with
  int32_t MaxFrames;
};

void BuildStations(const TCase& c, std::mt19937& rng) {
  std::vector<TStationNode*> nodes;
  for (int i = 0; i < c.Stations; ++i) {
    // The low four bytes hold the station number, so every station gets its own address: number
    // 4999 becomes 08-00-00-00-13-87.
    const uint8_t mac[6] = {0x08, 0x00, uint8_t(i >> 24), uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
    nodes.push_back(MacTreeInsert(mac, 6));
  }
  int64_t total = 0;
  // Peers are linked in a second pass, once all the stations exist, so that any of them can be
  // drawn as a peer.
  for (TStationNode* n : nodes) {
    n->Role = rbSource | rbSelected;
    n->FramesSent = int32_t(1 + rng() % uint32_t(c.MaxFrames));
    n->BytesSent = int64_t(n->FramesSent) * 200;
    // Each filter mask starts equal to the mask of what the station was seen to use.
    n->Families = n->FamilyFilter = (1u << pfIp) | (1u << pfArp);
    n->Encaps = n->EncapFilter = (1u << ecEtype) | (1u << ecLlc);
    n->Classes = n->ClassFilter = 1u << fcGood;
    total += n->FramesSent;
    for (int p = 0; p < c.Peers; ++p) {
      // The draw may hit the source itself or the same peer twice; such records are kept as they
      // come.
      TStationNode* q = nodes[rng() % nodes.size()];
      const int32_t r = ObjectList.DlcPeers.Add();
      TDLCPeer& rec = ObjectList.DlcPeers[r];
      rec.FAddress = q->Address;
      rec.FFamilies = 1u << pfIp;
      rec.FEncaps = (1u << ecEtype) | (1u << ecLlc);
      rec.FClasses = 1u << fcGood;
      rec.FEncapFrames[ecLlc] = n->FramesSent / 2;
      // The new record goes in at the head of the chain: it must take over the old head before
      // FirstDlcPeer is overwritten. The chain therefore runs from the last peer added to the
      // first.
      rec.FNext = n->FirstDlcPeer;
      n->FirstDlcPeer = r;
    }
  }
  // The sum is kept in 64 bits and capped, because the frame total it goes into has only 32.
  TotalFrames = int32_t(std::min<int64_t>(total, INT32_MAX));
  // Set after the insertions, so that the case's own figure stands whatever the tree holds.
  StationCount = c.Counted;
}

void BuildNodes(const TCase& c, std::mt19937& rng) {
  std::vector<TNetStationNode*> nodes;
  for (int i = 0; i < c.Stations; ++i) {
    // Three bytes carry the node number, enough for the largest case: node 99999 is 0x01869F, or
    // 10.1.134.159.
    const uint8_t ip[4] = {10, uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)};
    nodes.push_back(NetTreeInsert(ip, 4));
  }
  for (TNetStationNode* n : nodes) {
    n->Role = rbSource | rbSelected;
    n->Family = pfIp;
    n->FramesSent = int32_t(1 + rng() % uint32_t(c.MaxFrames));
    n->Protocols = n->ProtocolFilter = (1u << pcTcp) | (1u << pcUdp);
    for (int p = 0; p < c.Peers; ++p) {
      TNetStationNode* q = nodes[rng() % nodes.size()];
      const int32_t r = ObjectList.NetPeers.Add();
      TNetPeer& rec = ObjectList.NetPeers[r];
      rec.FAddress = q->Address;
      // Even peers use TCP and UDP, odd ones TCP alone; with three peers per source, two of them
      // carry UDP.
      rec.FProtocols = p % 2 ? (1u << pcTcp) : (1u << pcTcp) | (1u << pcUdp);
      rec.FProtocolFrames[pcUdp] = n->FramesSent / 3;
      rec.FNext = n->FirstPeer;
      n->FirstPeer = r;
    }
  }
  // A real sum would not fit: 100,000 nodes sending up to 2,000,000,000 frames each go far beyond
  // 32 bits, so the total is set to the largest value.
  TotalFrames = INT32_MAX;
  IpStationCount = c.Counted;
  IpSenderCount = c.Counted;
  IpxSenderCount = 0;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  const TCase cases[] = {
      {"station", 20, 3, 20, 20, 5000},
      {"station", 180, 3, 20, 180, 5000},
      {"station", 5000, 4, 20, 5000, 5000},
      {"station", 5000, 4, 2, 5000, 5000},
      {"network", 1000, 3, 20, 1000, 100000},
      {"network", 100000, 3, 1, 20000, 2000000000},
      {"network", 100000, 3, 20, 100000, 2000000000},
  };
  for (const TCase& c : cases) {
    // The model is global and would otherwise carry the previous case's nodes into this one. The
    // previous view is already destroyed here, since it lives only inside the loop body.
    ResetTraceModel();
    MediaType = mtEthernet;
    // The seed depends on the case alone, so a case has the same traffic on every run and wherever
    // it stands in the list.
    std::mt19937 rng(uint32_t(c.Stations) * 31u + uint32_t(c.Position));
    const bool station = std::string(c.Window) == "station";
    if (station)
      BuildStations(c, rng);
    else
      BuildNodes(c, rng);

    TPeerMapView view(station ? TPeerMapKind::Station : TPeerMapKind::Network);
    view.resize(900, 700);
    view.show();
    QApplication::processEvents();
    {
      // With its signals blocked the slider moves without telling the view, so LastDensity is set
      // by hand to match. The inner scope ends the blocking before the timed part.
      const QSignalBlocker block(view.MapDensity);
      view.MapDensity->setValue(c.Position);
      view.LastDensity = c.Position;
    }
    if (!station) view.SetModeIndex(0);

    QElapsedTimer t;
    t.start();
    view.Relayout();
    const double relayoutMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    // Unlike update(), repaint() paints before it returns, so the painting falls within the
    // measured time.
    view.PaintBox1->repaint();
    const double paintMs = double(t.nsecsElapsed()) / 1e6;
    const TPeerMapScene& s = view.Scene();
    std::printf(
        "{\"window\":\"%s\",\"stations\":%d,\"lines\":%zu,\"relayout_ms\":%.2f,\"paint_ms\":%.2f,"
        "\"placed\":%d,\"density_step\":%lld}\n",
        c.Window, c.Stations, s.Lines.size(), relayoutMs, paintMs, s.Placed, static_cast<long long>(s.DensityStep));
    // Flushed line by line, so that finished cases show through a pipe while a large one still
    // runs.
    std::fflush(stdout);
  }
  ResetTraceModel();
  return 0;
}
