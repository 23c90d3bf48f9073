// Ring map: slot layout, station slots, fault domains and the picture.
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>
#include <gtest/gtest.h>

#include "app/DlcErrorExpert.h"
#include "app/RingMap.h"
#include "engine/ProcessTrace.h"
#include "engine/TraceModel.h"

namespace {

// Checks how stations are given slots on the ring, where the slots lie, and what TRingMapView
// draws from the ring poll and the error records. The layout cases call plain functions. The
// picture case fills the global RingPollTable and ObjectList.MacInfos, refreshes the view, then
// switches its radio buttons and reads back labels and lines. Those globals outlive a test, so
// that case resets them at its start and end.
TEST(RingLayout, StationSlotsByCount) {
  struct TCase {
    int32_t count;
    bool small;
    std::vector<int> first;
  } cases[] = {{1, false, {1}}, {2, false, {1, 2}}, {3, true, {2, 3, 6}}, {4, true, {2, 3, 6, 7}}};
  for (const auto& c : cases) EXPECT_EQ(RingStationSlots(c.count, c.small), c.first) << c.count;
  const auto many = RingStationSlots(200, false);
  // The vector counts from 0 and slots from 1, so the 179th station has slot 179. All later
  // stations share the last slot, kRingSlots.
  EXPECT_EQ(many[178], 179);
  for (size_t i = 179; i < many.size(); ++i) EXPECT_EQ(many[i], kRingSlots);
}

TEST(RingLayout, SlotsRunClockwiseFromNine) {
  for (int32_t count : {1, 3, 4, 20, 200}) {
    const TRingLayout l = ComputeRingLayout(600, 400, count, QStringLiteral("100000000001"));
    EXPECT_EQ(l.Small, count == 3 || count == 4);
    // Slots are offsets from the ring's centre. Slot 1 stays at nine o'clock even for 3 or 4
    // stations, whose own slots start at 2.
    EXPECT_EQ(l.Slots[1], QPoint(-l.Radius, 0)) << count;  // 9 o'clock
    EXPECT_GE(l.FontSize, 4);
    EXPECT_LE(l.FontSize, 8);
  }
  const TRingLayout l = ComputeRingLayout(600, 400, 2, QStringLiteral("100000000001"));
  EXPECT_EQ(l.Slots[2], QPoint(l.Radius, 0));  // 3 o'clock
  const TRingLayout twenty = ComputeRingLayout(600, 400, 20, QStringLiteral("100000000001"));
  // y grows downwards in Qt, so a negative y is above the centre: from nine o'clock that way is
  // clockwise.
  EXPECT_LT(twenty.Slots[2].y(), 0);  // upwards first
  // A tiny box: radius 1, never 0 or negative.
  EXPECT_EQ(ComputeRingLayout(3, 3, 200, QStringLiteral("100000000001")).Radius, 1);
}

TEST(RingMap, FaultDomainsAndPicture) {
  ResetTraceModel();
  ResetFrameDecoding();
  QWidget page;
  // Declared after page, so it is destroyed before the parent that would otherwise try to delete
  // an object on the stack.
  QTabWidget tabs(&page);
  auto* ring = new QWidget;
  auto* stats = new QWidget;
  tabs.addTab(ring, "Ring Map Diagnostic");
  tabs.addTab(stats, "Soft Error Summary");
  TDlcErrorExpertView expert(&page, new QWidget(&page), new QWidget(&page), &tabs, stats);
  TRingMapView view(nullptr, &expert);
  view.resize(500, 400);
  RingPollCount = 3;
  // The poll table is filled from index 1, while the view's labels and points count from 0:
  // station 1 is Labels()[0].
  for (int t = 1; t <= 3; ++t) {
    const uint8_t mac[6] = {0x10, 0, 0, 0, 0, uint8_t(t)};
    RingPollTable[t].Address.Assign(mac, 6);
    RingPollTable[t].Seen = 1;
  }
  const uint8_t c0[6] = {0xC0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  // Replaces station 3's address with C0 00 FF FF FF FF, which the view must label by name.
  RingPollTable[3].Address.Assign(c0, 6);
  // Station 1 reports burst errors against station 2 and line errors
  // against a neighbour outside the poll.
  const int32_t a = ObjectList.MacInfos.Add();
  const int32_t b = ObjectList.MacInfos.Add();
  // The first is station 2's address in the poll. The second ends in 9 and matches no entry, so it
  // has no point to draw a line to.
  const uint8_t up[6] = {0x10, 0, 0, 0, 0, 2}, outside[6] = {0x10, 0, 0, 0, 0, 9};
  ObjectList.MacInfos[a].FNeighbour.Assign(up, 6);
  ObjectList.MacInfos[a].FBurstErrors = 1;
  ObjectList.MacInfos[a].FInternalErrors = 1;
  ObjectList.MacInfos[a].FAbortErrors = 1;
  ObjectList.MacInfos[a].FNext = b;
  ObjectList.MacInfos[b].FNeighbour.Assign(outside, 6);
  ObjectList.MacInfos[b].FLineErrors = 1;
  ObjectList.MacInfos[b].FNext = a;  // a damaged chain must still end
  RingPollTable[1].FirstMacInfo = a;
  view.show();
  view.Refresh();
  EXPECT_EQ(view.Panel27->text(), "(Downstream neighbors are clockwise)");
  ASSERT_EQ(view.Labels().size(), 3u);
  EXPECT_EQ(view.Labels()[2].first, "Ring Broadcast");
  ASSERT_GE(view.DomainLines().size(), 1u);
  EXPECT_EQ(view.DomainLines()[0].first, view.LabelPoints()[0]);
  EXPECT_EQ(view.DomainLines()[0].second, view.LabelPoints()[1]);
  view.DomainLine->setChecked(true);
  // setChecked does not emit clicked, so the handler is called directly to make the view follow
  // the new choice.
  view.DomainRadioGroupClick();
  EXPECT_TRUE(view.DomainLines().empty());  // the neighbour is not in the poll
  view.StationIDErrors->setChecked(true);
  view.DomainRadioGroupClick();
  EXPECT_TRUE(view.RingPollGroupBox->isHidden());
  EXPECT_EQ(view.Labels()[0].second, QColor(Qt::red));  // internal beats abort
  const QImage picture = view.CopyPicture();
  EXPECT_GT(picture.width(), 104);
  EXPECT_FALSE(view.CopyRingMapBtn->isHidden());

  // The table entries stay filled and only the count drops to 0, so the count alone must decide
  // that there is nothing to draw.
  RingPollCount = 0;
  view.Refresh();
  EXPECT_EQ(view.Panel27->text(), "(There is no ring poll in the trace file)");
  EXPECT_TRUE(view.Labels().empty());
  ResetTraceModel();
  ResetFrameDecoding();
}

}  // namespace
