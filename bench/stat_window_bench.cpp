// Fill and number-sort times of the station and network windows' grids on
// large synthetic traces, offscreen. One JSON line per case; asserts nothing.
#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/NetworkStatistics.h"
#include "app/StnStats.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "library/SuperStringGrid.h"
#include "platform/EventPump.h"

namespace {

// Counts calls to the handler that main installs; Run zeroes it just before the timed part starts.
int Pumps = 0;

void Stations(int n) {
  ResetTraceModel();
  for (int i = 0; i < n; ++i) {
    // The multiplier is odd, so the low 24 bits that go into the address stay distinct for up to
    // 2^24 rows, while the keys arrive scattered instead of ascending. Row 1 gives 0x9E3779B1,
    // hence an address ending in 37 79 B1.
    const uint32_t v = static_cast<uint32_t>(i) * 2654435761u;
    const uint8_t mac[6] = {0x00, 0x00, 0x0C, uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    TStationNode* s = MacTreeInsert(mac, 6);
    s->FramesSent = int32_t(1 + v % 100000);
    s->BytesSent = int64_t(s->FramesSent) * (60 + v % 1400);
    s->FramesRecv = int32_t(v % 5000);
    s->BytesRecv = int64_t(s->FramesRecv) * 64;
    s->Role = rbSource | rbSelected;
    s->Encaps = 1;
    s->Families = 0x31;
    for (int p = 0; p < 3; ++p) {
      const int32_t d = ObjectList.DlcPeers.Add();
      // Peers are linked by index and pushed in front, so the last one added becomes FirstDlcPeer.
      ObjectList.DlcPeers[d].FNext = s->FirstDlcPeer;
      s->FirstDlcPeer = d;
    }
  }
}

void Nodes(int n) {
  ResetTraceModel();
  for (int i = 0; i < n; ++i) {
    const uint32_t v = static_cast<uint32_t>(i) * 2654435761u;
    const bool ipx = i % 3 == 0;
    // IPX rows use all 10 bytes and IP rows only the first 4. Those 4 hold the whole of v, so no
    // two rows of a family share an address.
    const uint8_t addr[10] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0, 0, 0x0C, 0, 0, 1};
    TNetStationNode* s = NetTreeInsert(addr, ipx ? 10 : 4);
    s->FramesSent = int32_t(1 + v % 100000);
    s->BytesSent = int64_t(s->FramesSent) * (60 + v % 1400);
    s->FramesRecv = int32_t(v % 5000);
    s->BytesRecv = int64_t(s->FramesRecv) * 64;
    s->Role = rbSource | rbSelected;
    s->Family = ipx ? pfIpx : pfIp;
    s->Protocols = ipx ? 0x300 : 0x28;
  }
}

template <class W>
void Run(const char* name, int rows, bool* stale) {
  W window;
  window.resize(900, 600);
  window.show();
  QApplication::processEvents();
  *stale = true;
  // Showing the window and draining its events comes before this point, which keeps creation and
  // first display out of the fill time.
  Pumps = 0;
  QElapsedTimer t;
  t.start();
  window.FormActivate();
  QApplication::processEvents();
  const qint64 fill = t.restart();
  // The first letter of the name picks the column, so a renamed case must keep its 's' or lack of
  // it.
  window.Grid()->SetCol(window.DisplayColumn(name[0] == 's' ? 5 : 4));  // Snd+Rcv Bytes
  window.SortDescendingBtnClick();
  QApplication::processEvents();
  const qint64 sort = t.restart();
  // JSON goes to stdout and the pump count to stderr, so stdout can be parsed line by line.
  std::printf("{\"window\": \"%s\", \"rows\": %d, \"fill_ms\": %lld, \"sort_ms\": %lld}\n", name, window.AllRows(),
              static_cast<long long>(fill), static_cast<long long>(sort));
  std::fprintf(stderr, "%s %d rows: %d event pumps during the fill\n", name, rows, Pumps);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  // Must run before QApplication is constructed, which reads the variable; the 0 lets a platform
  // already set in the environment win.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  NumberLocale = TNumberLocale{",", "."};
  SetEventPumpHandler([] {
    ++Pumps;
    QCoreApplication::processEvents();
  });
  MediaType = mtEthernet;
  LinkBytesPerSec = 12500000;
  SliceCount = 60;
  TraceFileName = "bench.enc";
  for (int rows : {1000, 10000, 100000}) {
    Stations(rows);
    Run<TStationStats>("station", rows, &StationWindowStale);
    Nodes(rows);
    Run<TNetworkStatisticsForm>("network", rows, &NetworkWindowStale);
  }
  SetEventPumpHandler(nullptr);
  return 0;
}
