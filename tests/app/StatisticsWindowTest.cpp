// The station and network windows' grids: column order from the INI file,
// the row texts and their formulas, Select Stations, sorting, copying, the
// map popup's commands, the activation after a new trace and the
// Statistics bar above the grid.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>

#include "AppTestSupport.h"
#include "app/Main.h"
#include "app/NetworkStatistics.h"
#include "app/PeerMap.h"
#include "app/Program.h"
#include "app/StatisticsWindow.h"
#include "app/StnStats.h"
#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "library/DualListDialog.h"
#include "library/SuperStringGrid.h"
#include "platform/EventPump.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

namespace {

// The number is written with its highest byte first, so hex literals read like the printed
// address: Mac(0x00000C000001) gives the bytes 00 00 0C 00 00 01. Bits above the lowest 48 are
// dropped.
std::string Mac(uint64_t v) {
  std::string s(6, '\0');
  for (int i = 5; i >= 0; --i, v >>= 8) s[size_t(i)] = char(v & 0xFF);
  return s;
}
// The pointer lives as long as the string. A temporary may be passed straight into a call, as it
// lasts until the end of the full expression, but the result must not be kept beyond that.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// AddName takes its input from the globals NameKey and NameText, so both have to be set before the
// call.
void RegisterName(const std::string& address, const std::string& name) {
  NameKey.Assign(Bytes(address), address.size());
  NameText = name;
  AddName();
}

// A station with source set gets both role bits: it counts as a sender and starts out selected.
// Without it the role is zero, which makes a station that was merely a destination and gets no
// row.
TStationNode& AddStation(const std::string& mac, int32_t framesSent, int64_t bytesSent, int32_t framesRecv = 0,
                         int64_t bytesRecv = 0, bool source = true) {
  TStationNode* n = MacTreeInsert(Bytes(mac), 6);
  n->FramesSent = framesSent;
  n->BytesSent = bytesSent;
  n->FramesRecv = framesRecv;
  n->BytesRecv = bytesRecv;
  n->Role = source ? uint16_t(rbSource | rbSelected) : uint16_t(0);
  n->OUIIndex = mac.compare(0, 3, std::string("\0\0\x0C", 3)) == 0 ? 1 : 0;  // as the decoder looks it up
  return *n;
}

// Peers form a list linked by index: each new record points to the former head and then becomes
// the head itself. The records carry no addresses, since the tests use just the length of the
// list, which the Dests column shows.
void AddDlcPeers(TStationNode& n, int count) {
  for (int i = 0; i < count; ++i) {
    const int32_t p = ObjectList.DlcPeers.Add();
    ObjectList.DlcPeers[p].FNext = n.FirstDlcPeer;
    n.FirstDlcPeer = p;
  }
}

// A fresh trace of the given medium: empty model and store, 10 Mbit/s (a
// link byte rate of 1,250,000), two slices, separators pinned.
void NewTrace(TMediaType media) {
  // The resets come first, so that the values assigned below are the ones the test sees.
  ResetTraceModel();
  ResetStatistics();
  MediaType = media;
  LinkBytesPerSec = 1250000;
  SliceCount = 2;
  TraceFileName = "/traces/sample.enc";
  // A raised flag makes the next FormActivate of that window refill its grid; without it the
  // activation keeps the old rows.
  StationWindowStale = NetworkWindowStale = true;
}

class StatisticsTest : public ::testing::Test {
 protected:
  // Expected texts such as "1,300" and "0.04%" depend on the separators, so both the program's
  // number locale and Qt's default are fixed here. The vendor table starts with just its entry 0,
  // the index that stands for no vendor, so addresses appear in hex unless a test calls
  // SetVendorTable.
  void SetUp() override {
    savedLocale_ = NumberLocale;
    NumberLocale = TNumberLocale{",", "."};
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    savedOui_ = OUITable;
    savedOuiCount_ = OUICount;
    OUITable.assign(1, TOUIEntry{});
    OUICount = 0;
    NewTrace(mtEthernet);
  }
  // These globals outlive the fixture, so the saved values go back and the model is emptied for
  // whichever test runs next.
  void TearDown() override {
    NumberLocale = savedLocale_;
    QLocale::setDefault(QLocale::system());
    OUITable = savedOui_;
    OUICount = savedOuiCount_;
    ResetTraceModel();
    ResetStatistics();
    TraceFileName.clear();
  }
  // The vendor goes to index 1 because 0 means that none was found. AddStation gives index 1 to
  // addresses starting with 00 00 0C, which is the code entered here.
  void SetVendorTable() {
    OUITable.assign(2, TOUIEntry{});
    OUITable[1].Code = {0x00, 0x00, 0x0C};
    OUITable[1].Name = "Cisco";
    OUICount = 1;
  }

  // Values from before SetUp, held for TearDown.
  TNumberLocale savedLocale_;
  std::vector<TOUIEntry> savedOui_;
  int32_t savedOuiCount_ = 0;
};

// ---------------------------------------------------------------------------
// Column order

TEST(ColumnOrder, OnlyAStrictPermutationOfTheDefaultLengthIsTaken) {
  // The default text for 11 columns has 23 characters, 13 digits and 10 commas. A permutation
  // rearranges the same numbers and so keeps that length, as "11,2,3,4,5,6,7,8,9,10,1" does.
  // Length alone proves nothing, though: several rejected values below also have 23 characters and
  // fail by their items.
  const std::vector<int> identity = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  const struct {
    const char* Value;
    std::vector<int> Positions;
  } cases[] = {
      {"1,2,3,4,5,6,7,8,9,10,11", identity},
      {"2,1,3,4,5,6,7,8,9,10,11", {2, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"11,2,3,4,5,6,7,8,9,10,1", {11, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1}},
      {"1,2,3", identity},                      // too few (and too short)
      {"1,2,3,4,5,6,7,8,9,10,1,", identity},    // too few items of the right length
      {"1,1,3,4,5,6,7,8,9,10,11", identity},    // a repeat
      {"0,2,3,4,5,6,7,8,9,10,11", identity},    // below 1
      {"12,2,3,4,5,6,7,8,9,10,1", identity},    // beyond n (one character longer)
      {"12,3,4,5,6,7,8,9,10,11,", identity},    // beyond n, right length
      {"a,2,3,4,5,6,7,8,9,10,11", identity},    // not a number
      {"$B,2,3,4,5,6,7,8,9,10,1", identity},    // hex is no plain decimal
      {"", identity},
  };
  // One bad item discards the whole value: the result is the complete default order, never a
  // partly applied one.
  for (const auto& c : cases) EXPECT_EQ(ParseColumnOrder(c.Value, 11), c.Positions) << c.Value;
  // Nine is the column count of the network grid, eleven that of the station grid, and one parser
  // serves both.
  EXPECT_EQ(ParseColumnOrder("9,8,7,6,5,4,3,2,1", 9), (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(DefaultColumnOrder(9), "1,2,3,4,5,6,7,8,9");
}

// ---------------------------------------------------------------------------
// Row texts

TEST_F(StatisticsTest, StationRowFormulas) {
  // Sent and received figures differ on purpose, so that a mix-up shows: the packets add up to 4 +
  // 2 = 6 and the bytes to 1000 + 300 = 1,300, while the averages stay apart, 1000 / 4 = 250 and
  // 300 / 2 = 150.
  TStationNode& n = AddStation(Mac(0x00000C000001), 4, 1000, 2, 300);
  // Encapsulations and families are bit sets with one bit per enum value, so a station can carry
  // several, and the order in which they were seen is not kept.
  n.Encaps = (1u << ecEtype) | (1u << ecSnap);
  n.Families = (1u << pfIp) | (1u << pfArp) | (1u << pfIpx);
  n.GroupSent = 1234;
  AddDlcPeers(n, 3);
  TRowInputs in = CurrentRowInputs(true, false);
  const TStationRowTexts r = FillStationRow(n, in);
  EXPECT_EQ(r[0], "00000C000001");
  EXPECT_EQ(r[1], "Etype,SNAP");
  // The expected list is built from the program's own family names, so it checks the order and the
  // commas without fixing the spelling.
  EXPECT_EQ(r[2], std::string(ProtocolFamilyName(pfArp)) + "," + ProtocolFamilyName(pfIp) + "," +
                      ProtocolFamilyName(pfIpx));
  EXPECT_EQ(r[3], "3");
  EXPECT_EQ(r[4], "6");
  EXPECT_EQ(r[5], "1,300");
  // (20 x 4 + 1000) x 100 / 1,250,000 / 2 = 0.0432
  EXPECT_EQ(r[6], "0.04%");
  // The utilization above counts the sent traffic alone. Had the 2 received frames and 300 bytes
  // been included, it would be (20 x 6 + 1300) x 100 / 1,250,000 / 2 = 0.0568 and read 0.06%.
  EXPECT_EQ(r[7], "250");
  EXPECT_EQ(r[8], "150");
  EXPECT_EQ(r[9], "1,234");
  EXPECT_EQ(r[10], FormatRatio(4, 2));
}

TEST_F(StatisticsTest, UtilizationByMediumWithoutOverflowOrDivisionByZero) {
  // The last case needs 64-bit arithmetic throughout: 20 x 2,000,000,000 + 3,000,000,000,000 is
  // 3.04 x 10^12, and that times 100 over 12,500,000 gives 24,320,000. Zero rates and zero slice
  // counts are divisors in the formula, so they must be caught and give 0.00%.
  const struct {
    TMediaType Media;
    int64_t Rate;
    int32_t Slices;
    int32_t Frames;
    int64_t Bytes;
    const char* Text;
  } cases[] = {
      {mtEthernet, 1250000, 1, 1000, 105000, "10.00%"},    // (20 x 1000 + 105000) x 100 / 1.25 M
      {mtTokenRing, 1250000, 1, 1000, 124000, "10.00%"},   // overhead 1 per frame
      {mtEthernet, 1250000, 4, 1000, 105000, "2.50%"},     // per slice
      {mtEthernet, 0, 3, 1000, 105000, "0.00%"},           // no link rate
      {mtEthernet, 1250000, 0, 1000, 105000, "0.00%"},     // no slice
      {mtEthernet, 12500000, 1, 2000000000, 3000000000000, "24320000.00%"},  // beyond 32 bits
  };
  for (const auto& c : cases) {
    // The inputs are filled by hand and not by CurrentRowInputs, so each case is independent of
    // the trace globals set in SetUp.
    TRowInputs in;
    in.MediaType = c.Media;
    in.LinkBytesPerSec = c.Rate;
    in.SliceCount = c.Slices;
    EXPECT_EQ(UtilizationText(c.Frames, c.Bytes, in), c.Text) << c.Frames << " " << c.Bytes;
  }
  // The sums of sent and received figures are 64-bit too.
  TStationNode& big = AddStation(Mac(1), 2000000000, 0, 2000000000, 0);
  // Two counts of 2,000,000,000 fit into 32 bits, but their sum does not. The bytes are 2^40 in
  // each direction and add up to 2^41.
  big.BytesSent = big.BytesRecv = int64_t(1) << 40;
  const TStationRowTexts r = FillStationRow(big, CurrentRowInputs(false, false));
  EXPECT_EQ(r[4], "4,000,000,000");
  EXPECT_EQ(r[5], "2,199,023,255,552");
  // 2^40 / 2,000,000,000 is about 549.76, so the average is cut off and not rounded. Utilization
  // differs in this: 0.248 is shown as 0.25%.
  EXPECT_EQ(r[7], "549") << "average of a sender without";
}

TEST_F(StatisticsTest, AveragesOfSilentStationsAreZero) {
  // With no frames in either direction both averages would divide by zero, so the row must show 0
  // instead.
  TStationNode& n = AddStation(Mac(2), 0, 0, 0, 0);
  const TStationRowTexts r = FillStationRow(n, CurrentRowInputs(false, false));
  EXPECT_EQ(r[7], "0");
  EXPECT_EQ(r[8], "0");
  EXPECT_EQ(r[3], "0");
}

TEST_F(StatisticsTest, AddressTextsByOptions) {
  SetVendorTable();
  // The second address has another prefix and gets a registered name, so name, vendor form and
  // plain hex can be told apart.
  const std::string cisco = Mac(0x00000C123456), other = Mac(0x0800201234AB);
  // Each control character turns into one blank, which keeps the length: the tab becomes the space
  // inside the name, and the CR and LF become the two spaces at its end.
  RegisterName(other, "Lab\tPrinter\r\n");
  const struct {
    const std::string* Address;
    uint16_t Oui;
    bool Smart, Vendor;
    const char* Text;
  } cases[] = {
      {&cisco, 1, true, true, "Cisco123456"},  // no name: vendor form
      {&cisco, 1, true, false, "00000C123456"},
      {&cisco, 0, true, true, "00000C123456"},  // not in the table
      {&other, 0, true, true, "Lab Printer  "},  // control characters blanked
      {&other, 0, false, true, "0800201234AB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(StationAddressText(Bytes(*c.Address), c.Oui, c.Smart, c.Vendor), c.Text) << c.Text;

  const std::string ip = {char(10), char(1), char(20), char(3)};
  // An IPX address is ten bytes, a 4-byte network number followed by the 6-byte node. The node
  // here starts with 00 00 0C, so the vendor option has something to work on.
  const std::string ipx = {0, 0, 0, 1, 0, 0, 0x0C, 0x12, 0x34, 0x56};
  // The key length chooses the format: 4 bytes are written as IP and 10 bytes as IPX. No name is
  // registered yet, so asking for smart names falls back to the address.
  EXPECT_EQ(NodeAddressText(Bytes(ip), 4, true, true), IpToText(ip, true));
  EXPECT_EQ(NodeAddressText(Bytes(ipx), 10, false, false), IpxToText(ipx, true, false));
  EXPECT_EQ(NodeAddressText(Bytes(ipx), 10, false, true), IpxToText(ipx, true, true));
  // Once a name exists it replaces the address, but just while smart names are on, as the two
  // checks that follow show.
  RegisterName(ip, "gateway");
  EXPECT_EQ(NodeAddressText(Bytes(ip), 4, true, true), "gateway");
  EXPECT_EQ(NodeAddressText(Bytes(ip), 4, false, true), IpToText(ip, true));
}

TEST_F(StatisticsTest, RowsAreTheSendersInAddressOrder) {
  // The stations go in out of order, 30, 10, 20, 05, so ascending rows prove that the order comes
  // from the address and not from the insertion.
  AddStation(Mac(0x30), 1, 100);
  AddStation(Mac(0x10), 1, 100);
  AddStation(Mac(0x20), 0, 0, 5, 500, false);  // a destination only
  AddStation(Mac(0x05), 1, 100);
  SenderCount = 99;  // the walk, not the counter, sizes the rows
  const auto rows = FillStationRows(CurrentRowInputs(false, false));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].Address, Mac(0x05));
  EXPECT_EQ(rows[1].Address, Mac(0x10));
  EXPECT_EQ(rows[2].Address, Mac(0x30));
  // The text is checked together with the key, because later commands find the station of a row by
  // that key.
  EXPECT_EQ(rows[2].Texts[0], "000000000030");
}

TEST_F(StatisticsTest, NodeRowFormulas) {
  const std::string ip = {char(10), 0, 0, 7};
  TNetStationNode* n = NetTreeInsert(Bytes(ip), 4);
  n->FramesSent = 10;
  n->BytesSent = 6000;
  n->FramesRecv = 5;
  n->BytesRecv = 250;
  n->Role = rbSource | rbSelected;
  n->Family = pfIp;
  n->Protocols = (1u << pcTcp) | (1u << pcUdp) | (1u << pcIcmp);
  // The chain is built as in AddDlcPeers, but with records from NetPeers and with the head in
  // FirstPeer.
  for (int i = 0; i < 2; ++i) {
    const int32_t p = ObjectList.NetPeers.Add();
    ObjectList.NetPeers[p].FNext = n->FirstPeer;
    n->FirstPeer = p;
  }
  // Network rows have nine texts and no encapsulation or group column, so the same figures sit at
  // other indices than in a station row: the utilization is at 5 here and at 6 there.
  const TNodeRowTexts r = FillNodeRow(*n, CurrentRowInputs(true, true));
  EXPECT_EQ(r[0], IpToText(ip, true));
  EXPECT_EQ(r[1], std::string(ProtocolName(pcIcmp)) + "," + ProtocolName(pcTcp) + "," + ProtocolName(pcUdp));
  EXPECT_EQ(r[2], "2");
  EXPECT_EQ(r[3], "15");
  EXPECT_EQ(r[4], "6,250");
  EXPECT_EQ(r[5], "0.25%");  // (200 + 6000) x 100 / 1,250,000 / 2 = 0.248
  EXPECT_EQ(r[6], "600");
  EXPECT_EQ(r[7], "50");
  EXPECT_EQ(r[8], FormatRatio(10, 5));
}

// The exchange loop as it is written, for comparison.
std::vector<int> ExchangeLoop(std::vector<bool> y) {
  // The result maps places to rows: order[i] is the original index of the row that ends up at
  // place i. The flags are a copy, because the loop moves them along with the rows.
  std::vector<int> order(y.size());
  for (size_t i = 0; i < y.size(); ++i) order[i] = int(i);
  // Writing i + 1 < size avoids size() - 1, which would wrap to a huge unsigned number for an
  // empty list.
  for (size_t i = 0; i + 1 < y.size(); ++i) {
    if (y[i]) continue;
    for (size_t j = i + 1; j < y.size(); ++j)
      if (y[j]) {
        // The nearest shown row below changes places with the hidden one. For {false, false,
        // false, true} place 0 takes row 3 and row 0 lands at place 3, giving 3, 1, 2, 0. Shown
        // rows thus keep their relative order, while hidden ones may not.
        std::swap(order[i], order[j]);
        y[i] = true;
        y[j] = false;
        // One exchange fills the place; going on would swap the row just put there away again.
        break;
      }
  }
  return order;
}

TEST(ShownRowsFirst, MatchesTheExchangeLoop) {
  EXPECT_EQ(ShownRowsFirst({false, false, true, true}), (std::vector<int>{2, 3, 0, 1}));
  EXPECT_EQ(ShownRowsFirst({false, false, false, true}), (std::vector<int>{3, 1, 2, 0}));
  EXPECT_EQ(ShownRowsFirst({}), std::vector<int>{});
  // The fixed seed makes a failing round repeatable. Lengths run from 0 to 39, so empty lists
  // occur too, and about a third of the rows are shown.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; ++round) {
    std::vector<bool> y(size_t(rng() % 40));
    for (size_t i = 0; i < y.size(); ++i) y[i] = rng() % 3 == 0;
    EXPECT_EQ(ShownRowsFirst(y), ExchangeLoop(y)) << round;
  }
}

// ---------------------------------------------------------------------------
// The Statistics page's bar

TEST(StatBar, KeepsTheDesignWhileItFitsAndFlowsTheRestOntoLinesBelow) {
  // The station bar of the layout: three speed buttons, the Select
  // Stations button and the two check boxes, 35 high; the network bar's
  // last box is 150 wide.
  const std::vector<TRect> station = {{4, 5, 29, 30},    {29, 5, 54, 30},   {62, 5, 87, 30},
                                      {103, 5, 193, 30}, {209, 9, 297, 26}, {301, 9, 391, 26}};
  // Rectangles are given as left, top, right, bottom, so 301 to 451 makes the box 150 wide.
  std::vector<TRect> network = station;
  network[5] = {301, 9, 451, 26};
  // The wanted width normally equals the design width; cases that need another text width or a
  // hidden item change the finished list.
  auto items = [](const std::vector<TRect>& design) {
    std::vector<TBarItem> out;
    for (const TRect& r : design) out.push_back({r, r.Width(), true});
    return out;
  };
  // The list is taken by value, so a case can state the design places with single exceptions, and
  // nested calls do not alter the design itself.
  auto with = [](std::vector<TRect> places, size_t i, TRect r) {
    places[i] = r;
    return places;
  };
  std::vector<TBarItem> networkWithoutBox = items(network);
  // A hidden item neither wraps nor adds height. Its place stays the one of the design, although
  // that ends at 451 in a bar 350 wide.
  networkWithoutBox[5].Shown = false;
  std::vector<TBarItem> wideSmartNames = items(station);
  wideSmartNames[4].Width = 100;
  // At width 150 items must end by 146. The button would end at 193 and moves to a new line at y =
  // 35 + 4 = 39; with its height of 25 that line takes 33 and ends at 68. SmartNames does not fit
  // beside it, as 94 + the gap of 16 + 88 is 198, so it starts at 72 and its line ends at 93. The
  // last box starts at 97, and its line ends at 118, the height of the bar.
  const struct {
    const char* Name;
    std::vector<TBarItem> Items;
    int Width;
    std::vector<TRect> Places;
    int Height;
  } cases[] = {
      {"design size", items(station), 863, station, 35},
      // 391 + the 4-pixel margin on the right.
      {"last box just fits", items(station), 395, station, 35},
      // A line of its own, 17 + 2 x 4 high, below the 35 of the design.
      {"last box wraps", items(station), 394, with(station, 5, {4, 39, 94, 56}), 60},
      // SmartNames ends at 297, beyond 300 - 4; the gap of 4 stays.
      {"least width", items(station), 300, with(with(station, 4, {4, 39, 92, 56}), 5, {96, 39, 186, 56}), 60},
      // Each item that is cut starts a line: the button's is 25 + 8 high.
      {"narrower than the least width", items(station), 150,
       with(with(with(station, 3, {4, 39, 94, 64}), 4, {4, 72, 92, 89}), 5, {4, 97, 94, 114}), 118},
      {"network box wraps", items(network), 350, with(network, 5, {4, 39, 154, 56}), 60},
      {"hidden network box takes no room", networkWithoutBox, 350, network, 35},
      // A text wider than its design place pushes the next item along.
      {"wider text", wideSmartNames, 863, with(with(station, 4, {209, 9, 309, 26}), 5, {313, 9, 403, 26}), 35},
  };
  for (const auto& c : cases) {
    const TBarLayout layout = LayOutStatBar(c.Items, 35, c.Width);
    EXPECT_EQ(layout.Places, c.Places) << c.Name;
    EXPECT_EQ(layout.Height, c.Height) << c.Name;
  }
}

TEST_F(StatisticsTest, StatisticsBarCheckBoxesShowTheirCaptionsAtEveryFontSize) {
  ProtocolStats[pfIpx].Frames = 4;  // the network window shows its vendor-form box
  TStationStats station;
  TNetworkStatisticsForm network;
  // Both windows are handled through their common base class, so one loop covers the two bars.
  for (TStatisticsWindow* window : {static_cast<TStatisticsWindow*>(&station), static_cast<TStatisticsWindow*>(&network)}) {
    auto* pages = window->findChild<QTabWidget*>("PageControl1");
    auto* panel = window->findChild<QWidget*>("Panel4");
    ASSERT_TRUE(pages && panel);
    // The bar sits on this page while the window opens on another one, and widgets on a page that
    // is not current are not visible.
    pages->setCurrentWidget(window->findChild<QWidget*>("TabSheet1"));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    for (int px = 9; px <= 18; ++px) {
      const std::string where = window->objectName().toStdString() + " at " + std::to_string(px) + " px";
      QFont font(QStringLiteral("Liberation Sans"));
      font.setPixelSize(px);
      window->setFont(font);
      window->FormActivate();
      QApplication::processEvents();
      int boxes = 0;
      for (QCheckBox* box : panel->findChildren<QCheckBox*>()) {
        // A box left out for the current trace has no place in the layout, so measuring it would
        // say nothing.
        if (!box->isVisibleTo(window)) continue;
        ++boxes;
        // If the font had not reached the box, the comparison below would measure the caption in
        // one font and the room for it in another.
        ASSERT_EQ(box->font().pixelSize(), px) << where;
        // Where the style draws the caption: right of the indicator.
        QStyleOptionButton opt;
        // initFrom copies the widget's state, rectangle, font metrics and palette but not its
        // caption, which is therefore set separately.
        opt.initFrom(box);
        opt.text = box->text();
        const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &opt, box);
        EXPECT_GE(text.width(), QFontMetrics(font).horizontalAdvance(box->text()))
            << box->objectName().toStdString() << ", " << where;
      }
      // The count guards the inner loop, which would pass without a single check if no box were
      // found.
      EXPECT_EQ(boxes, 2) << where;
    }
  }
}

// ---------------------------------------------------------------------------
// The windows

class StationWindowTest : public StatisticsTest {
 protected:
  // Select Stations reaches its dialog through the global DualListDialogForm, so the fixture
  // supplies one before a window exists.
  void SetUp() override {
    StatisticsTest::SetUp();
    dialog_ = std::make_unique<TDualListDialogForm>();
    DualListDialogForm = dialog_.get();
    // Five senders; two share a registered name.
    AddStation(Mac(0x00000C000001), 10, 1000, 1, 100);
    // In address order the summed bytes are 1,100, 4,200, 90,300, 1,200 and 570. Sorted downwards
    // as numbers 570 comes last, while as text it would come second, so the sort tests can tell
    // the two apart.
    AddStation(Mac(0x00000C000002), 20, 4000, 2, 200);
    AddStation(Mac(0x00000C000003), 5, 90000, 3, 300);
    AddStation(Mac(0x00000C000004), 40, 800, 4, 400);
    AddStation(Mac(0x00000C000005), 7, 70, 5, 500);
    RegisterName(Mac(0x00000C000002), "Twin");
    RegisterName(Mac(0x00000C000004), "Twin");
  }
  // The window goes first, while the dialog and the trace globals it uses are still there. Then
  // the global pointer is cleared, so that it never points to a deleted dialog.
  void TearDown() override {
    window_.reset();
    DualListDialogForm = nullptr;
    dialog_.reset();
    StatisticsTest::TearDown();
  }
  // The window is created at the first use, which lets a test prepare the vendor table or the INI
  // file beforehand.
  TStationStats& Window() {
    if (!window_) window_ = std::make_unique<TStationStats>();
    return *window_;
  }
  TSuperStringGrid* Grid() { return Window().Grid(); }
  // The address texts of the shown rows, top down.
  std::vector<std::string> ShownAddresses() {
    std::vector<std::string> a;
    // Data rows count from 1, because row 0 holds the headings.
    for (int r = 1; r <= Window().ShownRows(); ++r) a.push_back(Window().RowAddress(r));
    return a;
  }
  // Tests name a column by its logical number, and DisplayColumn finds where the INI file's order
  // has put it.
  QString Cell(int logical, int row) { return Grid()->Cells(Window().DisplayColumn(logical), row); }
  // Runs Select Stations; pick chooses in the open dialog, then OK or Cancel.
  void SelectStations(const std::function<void(TDualListDialogForm*)>& pick, bool ok = true) {
    // The dialog is modal, so SelStnBtnClick does not return before it is closed. The choice
    // therefore has to be queued first; the zero timer then fires inside the dialog's own event
    // loop.
    QTimer::singleShot(0, dialog_.get(), [this, pick, ok] {
      pick(dialog_.get());
      if (ok)
        dialog_->accept();
      else
        dialog_->reject();
    });
    Window().SelStnBtnClick();
  }
  static void SelectByObject(QListWidget* list, const std::string& address) {
    // Entries are matched by the address stored with them and not by their text, since two
    // stations may show the same name.
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->data(Qt::UserRole).toByteArray().toStdString() == address) list->item(i)->setSelected(true);
  }
  // The bit is read from the trace model, so it shows what the dialog has really changed. The
  // address must belong to a station in the tree, as the result is dereferenced unchecked.
  static bool Selected(const std::string& mac) { return MacTreeFind(Bytes(mac), 6)->Role & rbSelected; }

  // Members are destroyed in reverse order, so the window would go before the dialog even without
  // the explicit resets.
  std::unique_ptr<TDualListDialogForm> dialog_;
  std::unique_ptr<TStationStats> window_;
};

TEST_F(StationWindowTest, ActivationAfterANewTraceFillsTheGridOnce) {
  SetVendorTable();
  EXPECT_TRUE(StationWindowStale) << "creation raises the flag";
  Window().FormActivate();
  EXPECT_FALSE(StationWindowStale);
  EXPECT_EQ(Window().windowTitle(), "Station - sample.enc");
  EXPECT_EQ(Window().AllRows(), 5);
  // Five stations and the heading row make six.
  EXPECT_EQ(Grid()->RowCount(), 6);
  EXPECT_EQ(Grid()->ColCount(), 11);
  EXPECT_EQ(Cell(0, 0), "Source Address");
  EXPECT_EQ(Cell(10, 0), "Pkt Ratio");
  EXPECT_EQ(Grid()->ColAlignment(0), kAlignCenter);
  EXPECT_EQ(Grid()->ColAlignment(5), kAlignRight);
  EXPECT_EQ(Cell(0, 1), "Cisco000001");
  EXPECT_EQ(Cell(0, 2), "Twin");
  EXPECT_EQ(Cell(4, 3), "8");
  auto* showOui = Window().findChild<QCheckBox*>("ShowOUI");
  EXPECT_TRUE(showOui->isChecked() && showOui->isEnabled());

  // Without the vendor table the box is unchecked and the column plain hex.
  OUICount = 0;
  OUITable.assign(1, TOUIEntry{});
  // The stale flag is down at this point, yet the address column changes: every activation adjusts
  // the vendor box and the address texts to the table, while the rows themselves are left alone.
  Window().FormActivate();
  EXPECT_FALSE(showOui->isChecked());
  EXPECT_FALSE(showOui->isEnabled());
  EXPECT_EQ(Cell(0, 1), "00000C000001");

  // A later activation without a new trace keeps the rows.
  AddStation(Mac(0x00000C000009), 1, 100);
  Window().FormActivate();
  EXPECT_EQ(Window().AllRows(), 5);
  // The flag alone makes the window read the stations again, which brings in the one added above.
  // The title shows the file name without its directory.
  StationWindowStale = true;
  TraceFileName = "/other/next.trc";
  Window().FormActivate();
  EXPECT_EQ(Window().AllRows(), 6);
  EXPECT_EQ(Window().windowTitle(), "Station - next.trc");
}

TEST_F(StationWindowTest, SmartNamesRewritesTheAddressColumnOfEveryRow) {
  Window().FormActivate();
  auto* smart = Window().findChild<QCheckBox*>("SmartNames");
  smart->click();
  EXPECT_EQ(Cell(0, 2), "00000C000002");
  // 4000 bytes sent and 200 received; just the address column was rewritten.
  EXPECT_EQ(Cell(5, 2), "4,200") << "the other columns stay";
  smart->click();
  EXPECT_EQ(Cell(0, 2), "Twin");
}

TEST_F(StationWindowTest, ColumnOrderFromTheIniFilePutsHeadingsOverTheirValues) {
  const std::string ini = WindowsDirectory() + "/" + ProgramIniName();
  std::filesystem::create_directories(WindowsDirectory());
  {
    // The stream lives in a block of its own, so the file is closed and complete before the window
    // reads it. Section and key are in lower case on purpose: they must be found regardless of
    // case.
    std::ofstream f(ini);
    f << "[stationstats]\ncolumnorder=4,2,3,1,5,6,7,8,9,10,11\n[NetworkStatisticsForm]\nColumnOrder=1,2,3\n";
  }
  Window().FormActivate();
  EXPECT_EQ(Grid()->Cells(0, 0), "Dests");
  // The value exchanges positions 1 and 4, so "Dests" comes first and the address fourth. Texts
  // and alignment have to move together with the headings.
  EXPECT_EQ(Grid()->Cells(3, 0), "Source Address");
  EXPECT_EQ(Grid()->Cells(3, 2), "Twin");
  EXPECT_EQ(Grid()->Cells(4, 3), "8") << "Snd+Rcv Pkts stays in place";
  EXPECT_EQ(Grid()->ColAlignment(3), kAlignCenter);
  EXPECT_EQ(Grid()->ColAlignment(0), kAlignRight);

  // The addresses, now in the fourth column, still sort as text: the kind
  // follows the logical column, not the display position.
  Grid()->SetCol(3);
  // As text the letter T sorts above the digits, so the two named stations lead when sorting
  // downwards and the hex addresses follow from 5 to 1.
  Window().SortDescendingBtnClick();
  EXPECT_EQ(Grid()->Cells(3, 1), "Twin");
  EXPECT_EQ(Grid()->Cells(3, 2), "Twin");
  EXPECT_EQ(Grid()->Cells(3, 3), "00000C000005");
  EXPECT_EQ(Grid()->Cells(3, 5), "00000C000001");

  TNetworkStatisticsForm network;
  network.FormActivate();
  EXPECT_EQ(network.Grid()->Cells(0, 0), "Network Address") << "too short: the default";
  // The file lies in the folder shared by the tests and would change the column order of the next
  // window.
  std::filesystem::remove(ini);
}

// A double click on a column's header sorts by that column in the last
// direction, as one on its cells does.
TEST_F(StationWindowTest, DoubleClickOnAColumnHeaderSortsByThatColumn) {
  Window().resize(900, 500);
  Window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  Window().FormActivate();
  auto* pages = Window().findChild<QTabWidget*>(QStringLiteral("PageControl1"));
  ASSERT_NE(pages, nullptr);
  // The window opens on the map, and the header can be clicked just while its page is in front.
  pages->setCurrentIndex(1);
  QApplication::processEvents();
  auto bytes = [&] {
    std::vector<QString> column;
    for (int r = 1; r <= 5; ++r) column.push_back(Cell(5, r));  // Snd+Rcv Bytes
    return column;
  };
  const std::vector<QString> sorted{"90,300", "4,200", "1,200", "1,100", "570"};
  Grid()->SetCol(Window().DisplayColumn(0));
  // Sorting by address first sets the direction to descending and leaves the bytes out of order.
  // The bytes can then be sorted by the double click alone, and the check below makes sure of that
  // starting point.
  Window().SortDescendingBtnClick();
  ASSERT_NE(bytes(), sorted);
  apptest::DoubleClickHeaderSection(Grid()->horizontalHeader(), Window().DisplayColumn(5));
  EXPECT_EQ(Grid()->Col(), Window().DisplayColumn(5));
  EXPECT_EQ(bytes(), sorted);
}

TEST_F(StationWindowTest, SortsNumbersWithSeparatorsAndPercentAndTextAsText) {
  Window().FormActivate();
  auto order = [&](int logical) {
    std::vector<QString> v;
    for (int r = 1; r <= 5; ++r) v.push_back(Cell(logical, r));
    return v;
  };
  Grid()->SetCol(Window().DisplayColumn(5));  // Snd+Rcv Bytes: 1,100 ... 90,300
  Window().SortDescendingBtnClick();
  EXPECT_EQ(order(5), (std::vector<QString>{"90,300", "4,200", "1,200", "1,100", "570"}));
  EXPECT_FALSE(Window().SortAscending());
  Window().StnGridDblClick();  // repeats the last direction
  EXPECT_EQ(order(5)[0], "90,300");
  Window().SortAscendingBtnClick();
  EXPECT_EQ(order(5)[0], "570");

  Grid()->SetCol(Window().DisplayColumn(6));  // Utilization, ignoring "%"
  Window().SortDescendingBtnClick();
  // Station 3 sent 5 frames and 90000 bytes: (100 + 90000) x 100 / 1,250,000 / 2 = 3.604, shown as
  // 3.60%. Station 2 follows with (400 + 4000) x 100 / 1,250,000 / 2 = 0.176, shown as 0.18%.
  EXPECT_EQ(Window().RowAddress(1), Mac(0x00000C000003));
  EXPECT_EQ(Window().RowAddress(2), Mac(0x00000C000002));

  Grid()->SetCol(Window().DisplayColumn(10));  // ratio texts sort as text
  Window().SortAscendingBtnClick();
  std::vector<QString> ratios = order(10), sorted = ratios;
  // The comparison is the plain QString one, so the test expects character order and not the
  // numeric value of the ratio.
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return QString::compare(a, b) < 0; });
  EXPECT_EQ(ratios, sorted);

  // The key column travels with its row.
  for (int r = 1; r <= 5; ++r) {
    // The key of each row leads back to its station, and the packet sum must be that station's. A
    // sort that moved the texts without the keys would fail here.
    const TStationNode* n = MacTreeFind(Bytes(Window().RowAddress(r)), 6);
    EXPECT_EQ(Cell(4, r), QString::fromStdString(FormatCount(int64_t(n->FramesSent) + n->FramesRecv)));
  }

  // After a refill the same sort sorts again.
  Grid()->SetCol(Window().DisplayColumn(5));
  Window().SortDescendingBtnClick();
  StationWindowStale = true;
  Window().FormActivate();
  EXPECT_EQ(Cell(5, 1), "1,100") << "refilled in address order";
  Grid()->SetCol(Window().DisplayColumn(5));
  Window().SortDescendingBtnClick();
  EXPECT_EQ(Cell(5, 1), "90,300");
}

TEST_F(StationWindowTest, SelectStationsHidesAndShowsRowsByTheirAddress) {
  Window().FormActivate();
  const std::string twin2 = Mac(0x00000C000002), twin4 = Mac(0x00000C000004), five = Mac(0x00000C000005);
  // Both twins are listed under the same text; hiding the second one hides
  // that station, not the first of the name.
  SelectStations([&](TDualListDialogForm* d) {
    // Two entries named "Twin" must be offered. With one entry per name there would be no way to
    // choose between the stations behind it.
    QStringList texts;
    for (int i = 0; i < d->SrcList()->count(); ++i) texts << d->SrcList()->item(i)->text();
    EXPECT_EQ(texts.count("Twin"), 2);
    EXPECT_TRUE(DualListForStations);
    SelectByObject(d->SrcList(), twin4);
    SelectByObject(d->SrcList(), five);
    d->IncludeBtnClick();
  });
  EXPECT_EQ(Window().ShownRows(), 3);
  // The grid shrinks to three data rows and the headings, although AllRows still covers the hidden
  // stations.
  EXPECT_EQ(Grid()->RowCount(), 4);
  EXPECT_EQ(ShownAddresses(), (std::vector<std::string>{Mac(0x00000C000001), twin2, Mac(0x00000C000003)}));
  EXPECT_TRUE(Selected(twin2));
  EXPECT_FALSE(Selected(twin4));
  EXPECT_FALSE(Selected(five));
  EXPECT_FALSE(Window().RowShown(4));
  EXPECT_EQ(Window().RowAddress(4), twin4) << "hidden rows stay filled below";

  // Cancel changes nothing.
  SelectStations([&](TDualListDialogForm* d) { d->ExcAllBtnClick(); }, false);
  EXPECT_EQ(Window().ShownRows(), 3);
  EXPECT_FALSE(Selected(five));

  // The next dialog lists the hidden ones under "Hide"; shown again, they
  // come back with their values.
  SelectStations([&](TDualListDialogForm* d) {
    EXPECT_EQ(d->DstList()->count(), 2);
    d->ExcAllBtnClick();
  });
  EXPECT_EQ(Window().ShownRows(), 5);
  EXPECT_TRUE(Selected(twin4));
  // ShownRowOf returns 0 for a station without a shown row. That cannot be confused with a real
  // result, since row 0 holds the headings.
  const int row = Window().ShownRowOf(five);
  ASSERT_NE(row, 0);
  EXPECT_EQ(Cell(5, row), "570");
  EXPECT_EQ(Cell(0, row), "00000C000005");

  // Hiding everything leaves the headings and no data row in view.
  SelectStations([&](TDualListDialogForm* d) { d->IncAllBtnClick(); });
  EXPECT_EQ(Window().ShownRows(), 0);
  EXPECT_EQ(Grid()->Cells(0, 0), "Source Address");
  // isRowHidden counts as Qt does, without the headings, so its row 0 is the first data row. It
  // stays in the grid but out of view.
  EXPECT_TRUE(Grid()->isRowHidden(0));
  EXPECT_EQ(Window().ShownRowOf(five), 0);
}

TEST_F(StationWindowTest, SelectStationsOpensAModalDialogWithTitleAndCloseOnly) {
  Window().FormActivate();
  Window().setGeometry(10, 10, 400, 300);  // away from the screen's centre
  Window().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window()));
  // The checks run inside a callback. Without this flag the test would pass unnoticed if the
  // dialog never opened.
  bool seen = false;
  SelectStations([&](TDualListDialogForm* d) {
    seen = true;
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), d);
    EXPECT_EQ(d->windowTitle(), "Viewable Stations");
    const Qt::WindowFlags flags = d->windowFlags();
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint) << "minimised, it would leave the station window blocked";
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
    // Tied to the station window, so that a window manager that minimizes it
    // anyway takes the blocked window with it.
    ASSERT_NE(d->windowHandle(), nullptr);
    // The transient parent is a property of the native windows, so the window must have been shown
    // before the dialog opens.
    EXPECT_EQ(d->windowHandle()->transientParent(), Window().windowHandle());
    // The station window was put into a corner of the screen, so a dialog centred on its parent
    // would fail. Two pixels are allowed for rounding in the two centres.
    const QPoint off = d->frameGeometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
    EXPECT_LE(off.manhattanLength(), 2) << "centred on the screen";
  }, false);
  EXPECT_TRUE(seen);
}

TEST_F(StationWindowTest, SortAfterSelectStationsIsNotSkipped) {
  Window().FormActivate();
  Grid()->SetCol(Window().DisplayColumn(5));
  Window().SortDescendingBtnClick();
  const std::string largest = Mac(0x00000C000003);
  SelectStations([&](TDualListDialogForm* d) {
    SelectByObject(d->SrcList(), largest);
    d->IncludeBtnClick();
  });
  // Hiding the top row moves it to the bottom, as ShownRowsFirst does: {false, true, true, true,
  // true} gives 1, 2, 3, 4, 0. Showing it again moves nothing, so the largest value now stands
  // last, although column and direction of the last sort are unchanged. Sorting once more must
  // therefore do real work.
  SelectStations([&](TDualListDialogForm* d) { d->ExcAllBtnClick(); });
  EXPECT_EQ(Window().ShownRows(), 5);
  EXPECT_EQ(Window().RowAddress(5), largest) << "shown again at the end";
  Grid()->SetCol(Window().DisplayColumn(5));
  Window().SortDescendingBtnClick();
  EXPECT_EQ(Cell(5, 1), "90,300");
  EXPECT_EQ(Cell(5, 5), "570");
}

TEST_F(StationWindowTest, StatisticsCommandHighlightsAndScrollsToTheClickedStation) {
  for (uint64_t i = 0x10; i < 0x60; ++i) AddStation(Mac(0x00000C000000 + i), 1, 100);  // 85 rows
  Window().resize(600, 300);
  Window().show();
  Window().FormActivate();
  TPeerMapView* map = Window().Map();
  auto* pages = Window().findChild<QTabWidget*>("PageControl1");
  EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheet2") << "starts on the map";

  map->ClickedStation = Mac(0x00000C000050);
  Window().Statistics1Click();
  // Station 0x50 is in row 70: five stations come from SetUp, and 0x40 of the added ones lie
  // before it. Of the 85 rows enough remain below for it to become the top row of this low window.
  const int row = Window().HighlightRow();
  EXPECT_EQ(Window().RowAddress(row), map->ClickedStation);
  EXPECT_EQ(Grid()->GetRowColor(row), QColor(255, 255, 0));
  EXPECT_EQ(pages->currentWidget()->objectName(), "TabSheet1");
  // The scroll bar counts data rows from 0 and the grid from 1, so the top row is the value plus
  // one.
  const int top = Grid()->verticalScrollBar()->value() + 1;
  EXPECT_EQ(top, row) << "the row is the first visible one";

  // Near the end the view stops at the last page.
  map->ClickedStation = Mac(0x00000C00005F);
  Window().Statistics1Click();
  EXPECT_EQ(Grid()->GetRowColor(row), QColor()) << "the first mark is gone";
  // As many rows as fit in full make the last page, so the top row can be at most ShownRows -
  // visible + 1. With 85 rows and 10 visible, for example, that would be row 76.
  const int visible = Grid()->viewport()->height() / Grid()->RowHeights(1);
  EXPECT_EQ(Grid()->verticalScrollBar()->value() + 1, Window().ShownRows() - visible + 1);

  // A sort moves the mark with its row; the next command still clears it.
  Grid()->SetCol(Window().DisplayColumn(0));
  Window().SortDescendingBtnClick();
  map->ClickedStation = Mac(0x00000C000001);
  Window().Statistics1Click();
  // The whole grid is counted, as a mark left behind by the sort could be in any row.
  int marked = 0;
  for (int r = 1; r <= Window().ShownRows(); ++r) marked += Grid()->GetRowColor(r).isValid() ? 1 : 0;
  EXPECT_EQ(marked, 1);

  // A station without a shown row marks nothing; a new trace drops the mark.
  map->ClickedStation = Mac(0x123456789ABC);
  Window().Statistics1Click();
  // 0 means that no row is marked, again because row 0 is the heading.
  EXPECT_EQ(Window().HighlightRow(), 0);
  map->ClickedStation = Mac(0x00000C000001);
  Window().Statistics1Click();
  StationWindowStale = true;
  Window().FormActivate();
  EXPECT_EQ(Window().HighlightRow(), 0);
  for (int r = 1; r <= Window().ShownRows(); ++r) EXPECT_FALSE(Grid()->GetRowColor(r).isValid()) << r;
}

TEST_F(StationWindowTest, ColumnsGetTheWidthsTheGridWouldGiveThem) {
  // The long name makes the address column wider than the default. Otherwise equal widths could
  // simply mean that no column had been sized.
  RegisterName(Mac(0x00000C000003), "WWWWWWWWWWWWWWWWWWWW");
  // 128 more stations with varied figures give the columns texts of different lengths to measure.
  for (uint64_t i = 0x10; i < 0x90; ++i) AddStation(Mac(0x0800200000 + i * 7), int32_t(i * 13 % 97), int64_t(i * i));
  Window().FormActivate();
  std::vector<int> widths;
  for (int c = 0; c < 11; ++c) widths.push_back(Grid()->ColWidths(c));
  // The widths from the fill are recorded first. AutoSizeColumns then measures by itself, so any
  // shortcut taken by the fill must lead to the same result.
  Grid()->AutoSizeColumns();
  for (int c = 0; c < 11; ++c) EXPECT_EQ(widths[size_t(c)], Grid()->ColWidths(c)) << c;
  EXPECT_GT(widths[size_t(Window().DisplayColumn(0))], Grid()->DefaultColWidth());
}

TEST_F(StationWindowTest, TheFillPumpsEventsAndHoldsOffCommandsMeanwhile) {
  int pumps = 0;
  bool busy = false;
  // The handler acts like a user who clicks while the grid is being filled. Each of the three
  // commands has to return at once: a second fill would disturb the first, a sort would change the
  // order checked below, and Select Stations would open a modal dialog that nothing here closes.
  SetEventPumpHandler([&] {
    ++pumps;
    busy = busy || TBusyGuard::IsBusy();
    Window().FormActivate();  // no second fill from inside the first
    Window().SortDescendingBtnClick();
    Window().SelStnBtnClick();
  });
  Window().FormActivate();
  // The handler refers to local variables and is taken out before they go.
  SetEventPumpHandler(nullptr);
  EXPECT_GE(pumps, 1);
  EXPECT_TRUE(busy);
  EXPECT_FALSE(TBusyGuard::IsBusy());
  EXPECT_EQ(Window().AllRows(), 5);
  EXPECT_EQ(Cell(5, 1), "1,100") << "unsorted: address order";
  EXPECT_FALSE(StationWindowStale);
}

TEST_F(StationWindowTest, PopupOffersStatisticsOnlyForAShownRow) {
  Window().FormActivate();
  SelectStations([&](TDualListDialogForm* d) {
    SelectByObject(d->SrcList(), Mac(0x00000C000005));
    d->IncludeBtnClick();
  });
  QAction* statistics = Window().findChild<QAction*>("Statistics1");
  QMenu* popup = Window().PopupMenu();
  // Opening the popup waits until it is closed again, so a timer looks every 10 ms and closes it
  // as soon as it is visible.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, popup, [popup] {
    if (popup->isVisible()) popup->close();
  });
  closer.start(10);
  // The three addresses are a shown station, one hidden through the dialog and one that is not in
  // the trace at all.
  const struct {
    std::string Address;
    bool Enabled;
  } cases[] = {{Mac(0x00000C000001), true}, {Mac(0x00000C000005), false}, {Mac(0x00000C0000FF), false}};
  for (const auto& c : cases) {
    TPeerMapHit hit;
    hit.Address = c.Address;
    Window().Map()->OnPopupRequest(hit, QPoint(20, 20));
    EXPECT_EQ(statistics->isEnabled(), c.Enabled) << MacToHex(c.Address);
  }
}

TEST_F(StationWindowTest, CopiedNamesCannotSplitCellsOrRows) {
  // Tab and line feed separate cells and rows in the copied text, so a name containing them would
  // shift the columns or add a row if it were copied unchanged.
  RegisterName(Mac(0x00000C000001), "A\tB\nC");
  Window().FormActivate();
  // The selection is given as left, top, right, bottom: columns 0 to 10 of rows 1 and 2.
  Grid()->SetSelection({0, 1, 10, 2});
  Window().CopytoClipBoardBtnClick();
  const QStringList lines = QApplication::clipboard()->text().split(QStringLiteral("\r\n"));
  // Every line ends with CR LF, so splitting leaves an empty fourth part after the last row.
  ASSERT_EQ(lines.size(), 4) << "headings, two rows, the end";
  // Eleven columns need ten tabs; one more would mean that the tab in the name had come through.
  EXPECT_EQ(lines[1].count('\t'), 10);
  EXPECT_TRUE(lines[1].startsWith("A B C\t"));
  EXPECT_EQ(lines[0].split('\t').front(), "Source Address");
}

class NetworkWindowTest : public StatisticsTest {
 protected:
  // Like AddStation, this makes a selected sender, here with 100 bytes per frame and without
  // peers.
  TNetStationNode& AddNode(const std::string& addr, uint8_t family, int32_t frames) {
    TNetStationNode* n = NetTreeInsert(Bytes(addr), addr.size());
    n->FramesSent = frames;
    n->BytesSent = frames * 100;
    n->Role = rbSource | rbSelected;
    n->Family = family;
    return *n;
  }
};

TEST_F(NetworkWindowTest, IpAndIpxNodesWithTheVendorBoxRule) {
  SetVendorTable();
  const std::string ip = {char(192), char(168), 0, 9};
  const std::string ipx = {0, 0, 0, 2, 0, 0, 0x0C, 0, 0, 7};
  AddNode(ip, pfIp, 3);
  AddNode(ipx, pfIpx, 4);
  // This node has no role bits and so never counts as a sender. It is in the tree but must not
  // appear among the two rows below.
  TNetStationNode* silent = NetTreeInsert(Bytes(std::string{10, 0, 0, 1}), 4);
  silent->Family = pfIp;
  TNetworkStatisticsForm window;
  EXPECT_EQ(window.width(), 608);
  EXPECT_EQ(window.minimumSize(), QSize(350, 250));
  auto* box = window.findChild<QCheckBox*>("ShowIPXOUI");

  window.FormActivate();  // no IPX frames in the store: the box is hidden
  EXPECT_EQ(window.windowTitle(), "Network - sample.enc");
  EXPECT_EQ(window.AllRows(), 2);
  EXPECT_EQ(window.Grid()->ColCount(), 9);
  EXPECT_EQ(window.Grid()->Cells(0, 0), "Network Address");
  EXPECT_EQ(window.Grid()->ColAlignment(0), kAlignRight);
  EXPECT_EQ(window.RowAddress(1), ipx) << "address order: the 10-byte key sorts first";
  EXPECT_EQ(window.Grid()->Cells(0, 2), QString::fromStdString(IpToText(ip, true)));
  EXPECT_TRUE(box->isHidden());

  ProtocolStats[pfIpx].Frames = 4;
  // The trace is still the same and the stale flag is down, so this activation has to update the
  // box and the address texts without a refill.
  window.FormActivate();
  EXPECT_FALSE(box->isHidden());
  EXPECT_TRUE(box->isChecked() && box->isEnabled());
  EXPECT_EQ(window.Grid()->Cells(0, 1), QString::fromStdString(IpxToText(ipx, true, true)));
  // An OUICount of zero is enough to switch the vendor form off, even though the table's entry is
  // still there.
  OUICount = 0;
  window.FormActivate();
  EXPECT_FALSE(box->isChecked() || box->isEnabled());
  EXPECT_EQ(window.Grid()->Cells(0, 1), QString::fromStdString(IpxToText(ipx, true, false)));
}

TEST_F(NetworkWindowTest, StatisticsBarFollowsTheVendorBoxComingAndGoing) {
  SetVendorTable();
  AddNode(std::string{10, 0, 0, 5}, pfIp, 3);
  AddNode(std::string{0, 0, 0, 2, 0, 0, 0x0C, 0, 0, 7}, pfIpx, 4);
  TNetworkStatisticsForm window;
  auto* pages = window.findChild<QTabWidget*>("PageControl1");
  auto* panel = window.findChild<QWidget*>("Panel4");
  auto* box = window.findChild<QCheckBox*>("ShowIPXOUI");
  ASSERT_TRUE(pages && panel && box);
  pages->setCurrentWidget(window.findChild<QWidget*>("TabSheet1"));
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // The grid follows right below the bar, whatever its height.
  auto gridBelowBar = [&] { return window.Grid()->geometry().top() == panel->geometry().bottom() + 1; };
  // The resize is processed before the activation, so the bar is laid out for the new width. The
  // final assertion leaves just this lambda, which is why the calls are wrapped in
  // ASSERT_NO_FATAL_FAILURE.
  auto activateOn = [&](int32_t ipxFrames, int width) {
    ProtocolStats[pfIpx].Frames = ipxFrames;
    NetworkWindowStale = true;  // another trace was read
    window.resize(width, 400);
    QApplication::processEvents();
    window.FormActivate();
    QApplication::processEvents();
    ASSERT_EQ(window.width(), width);
  };

  // 350 wide: the 150 px box ends beyond the bar's right margin and takes
  // a second line.
  ASSERT_NO_FATAL_FAILURE(activateOn(4, 350));
  ASSERT_TRUE(box->isVisible());
  // In the design the box ends at 451, beyond 350 - 4 = 346, so it has to start below the first
  // line, which is 35 high.
  EXPECT_GE(box->y(), 35) << "on a second line";
  EXPECT_TRUE(panel->rect().contains(box->geometry())) << "the bar is " << panel->height() << " high";
  // QRect::bottom() is the last pixel row inside the rectangle, so a grid that follows directly
  // starts at bottom() + 1.
  EXPECT_TRUE(gridBelowBar());

  // A trace without IPX frames: the box is hidden and the bar is one line.
  ASSERT_NO_FATAL_FAILURE(activateOn(0, 350));
  EXPECT_TRUE(box->isHidden());
  EXPECT_EQ(panel->height(), 35) << "no empty second line";
  EXPECT_TRUE(gridBelowBar());

  // Wider by one pixel on the same trace, then an IPX trace again: the box
  // comes back whole inside the bar.
  ASSERT_NO_FATAL_FAILURE(activateOn(0, 351));
  EXPECT_EQ(panel->height(), 35);
  // The resize by one pixel happened while the box was hidden. Showing it again must lay out the
  // bar anew, since a height kept from the hidden state would cut the box off.
  ASSERT_NO_FATAL_FAILURE(activateOn(4, 351));
  ASSERT_TRUE(box->isVisible());
  EXPECT_TRUE(panel->rect().contains(box->geometry()))
      << "box at " << box->x() << "," << box->y() << ", bar " << panel->width() << " x " << panel->height();
  EXPECT_TRUE(gridBelowBar());
}

TEST_F(NetworkWindowTest, PlacementIsKeptButTheNetworkWindowStartsAt608Wide) {
  apptest::ResetProgramState();  // no stored placements
  {
    TStationStats station;
    TNetworkStatisticsForm network;
    // The design bounds without a stored placement, moved (and narrowed only
    // as far as the screen demands) to lie inside the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The design is 863 wide and starts at x = 435. On a screen 1024 wide beginning at 0 it keeps
    // its width but moves left to 1024 - 863 = 161.
    const int width = std::min(863, area.width());
    EXPECT_EQ(station.pos(), QPoint(std::min(435, area.x() + area.width() - width), 192))
        << "design position without a stored one";
    EXPECT_EQ(station.size(), QSize(width, 588));
    station.setGeometry(120, 90, 500, 400);
    // The network window is narrowed to 520 to show that its width is not taken from the stored
    // placement: it comes back 608 wide, while height and position are kept.
    network.setGeometry(140, 110, 520, 420);
  }  // each stores its placement as it goes
  TStationStats station;
  TNetworkStatisticsForm network;
  EXPECT_EQ(station.size(), QSize(500, 400));
  EXPECT_EQ(network.size(), QSize(608, 420));
  EXPECT_EQ(station.pos(), QPoint(120, 90));
  EXPECT_EQ(network.pos(), QPoint(140, 110));
}

TEST_F(NetworkWindowTest, PlacementsOfALargerScreenComeBackInsideThisOne) {
  apptest::ResetProgramState();
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  {
    // Written on a 1280 x 1024 screen: x = 1200 and below the bottom of this one.
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(kPlacementKey, true));
    // In the order height, left, top, width this is a window of 500 x 400 at (1200, 900). The
    // network window differs in its top of 30, which fits and must be left alone.
    ASSERT_TRUE(reg.WriteBinary("StationStats", EncodeFormPlacement({400, 1200, 900, 500, 0})));
    ASSERT_TRUE(reg.WriteBinary("NetworkStatisticsForm", EncodeFormPlacement({400, 1200, 30, 500, 0})));
  }
  // Another window is on the screen already: its frame tells how much the
  // window manager adds, which the restored windows must leave room for.
  QWidget other;
  other.resize(100, 80);
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
  // The difference between frame and content is what the window manager adds in each direction; it
  // may be zero.
  const QSize frame = other.frameGeometry().size() - other.size();

  TStationStats station;
  TNetworkStatisticsForm network;
  EXPECT_EQ(station.size(), QSize(500, 400)) << "moved, not resized";
  EXPECT_EQ(network.size(), QSize(608, 400));
  // QRect::right() is one less than left plus width, hence the + 1. On a screen 1024 wide
  // beginning at 0, without a frame, the window goes to x = 1024 - 500 = 524.
  EXPECT_EQ(station.pos(), QPoint(area.right() + 1 - 500 - frame.width(), area.bottom() + 1 - 400 - frame.height()));
  EXPECT_EQ(network.pos(), QPoint(area.right() + 1 - 608 - frame.width(), 30));
  for (QWidget* w : {static_cast<QWidget*>(&station), static_cast<QWidget*>(&network)}) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // The windows are checked again once they are up, with the frames they really got and not the
    // size worked out above.
    EXPECT_TRUE(area.contains(w->frameGeometry())) << w->objectName().toStdString();
  }
}

TEST_F(NetworkWindowTest, PopupHandsTheNodeToTheToolbox) {
  AddNode(std::string{10, 0, 0, 5}, pfIp, 3);
  TNetworkStatisticsForm window;
  QMenu* popup = window.PopupMenu();
  QStringList items;
  for (QAction* a : popup->actions()) items << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(items, QStringList({"&Statistics", "&Quendarix ToolBox", "-", "DLC = "}));

  QWidget toolbox;
  toolbox.setObjectName("QuendarixToolboxForm");
  // A plain widget registered under the toolbox's name takes its place, which is enough for the
  // command to find and show it.
  ApplicationWindows.push_back({&toolbox, WindowNames::QuendarixToolboxForm, {}});
  ConversationChanged = false;
  window.findChild<QAction*>("Analyze1")->trigger();
  EXPECT_TRUE(ConversationChanged);
  EXPECT_TRUE(toolbox.isVisible());
  // The widget lives on the stack, so its entry must leave the global list before the test ends.
  ForgetWindow(&toolbox);

  // Without a toolbox the command only raises the flag.
  ConversationChanged = false;
  // The handler is called directly this time. With no toolbox in the list it must still raise the
  // flag and cope with having nothing to show.
  window.Analyze1Click();
  EXPECT_TRUE(ConversationChanged);

  TStationStats station;
  QStringList stationItems;
  for (QAction* a : station.PopupMenu()->actions()) stationItems << a->text();
  EXPECT_EQ(stationItems, QStringList({"&Statistics"}));
  EXPECT_EQ(station.minimumSize(), QSize(300, 250));
}

}  // namespace
