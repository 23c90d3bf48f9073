// The Protocol Table's percentages after a real read, on counts whose
// percentages are exact binary halves at the last digit shown.
#include <gtest/gtest.h>

#include <QTabWidget>
#include <QTest>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/FileSummary.h"
#include "app/Main.h"
#include "app/Program.h"
#include "engine/Trace.h"
#include "library/SuperStringGrid.h"
#include "tests/common/builders/FrameBuilder.h"

namespace {

class ProtocolTablePercentTest : public apptest::TProgramTest {
 protected:
  ProtocolTablePercentTest() : TProgramTest(TShow::Exposed) {}
};

// 64 frames of four Ethernet II families, half of each sent to the
// broadcast address (32 broadcasts): 2, 20, 36 and 6 frames are 3.125 %,
// 31.25 %, 56.25 % and 9.375 % of the frames, and their broadcasts the same
// shares of the broadcasts. Three significant digits and two decimals round
// each at a half: away from zero, 3.13 %, 31.3 %, 56.3 %, 9.38 % (to the even
// neighbour it would be 3.12 %, 31.2 %, 56.2 %).
TEST_F(ProtocolTablePercentTest, HalvesRoundAwayFromZeroInBothPercentColumns) {
  const struct {
    uint16_t Type;
    int Frames;
  } families[] = {{0x809B, 2}, {0x0806, 20}, {0x6004, 36}, {0x0BAD, 6}};
  std::vector<frames::TTimedFrame> trace;
  for (const auto& f : families) {
    for (int i = 0; i < f.Frames; ++i) {
      const frames::TMac dst = i % 2 == 0 ? frames::kBroadcast : frames::Mac(0x0000'0C00'0002);
      trace.push_back({1000.0 * double(trace.size()),
                       frames::EthernetII(dst, frames::Mac(0x0000'0C00'0001), f.Type, frames::TBytes(46, 0))});
    }
  }
  TraceFileName = testenv::MakeTempDir("halves") + "/halves.snoop";
  testenv::WriteFileBytes(TraceFileName, frames::SnoopTrace(trace));
  MainForm->ProcessFile(MainForm);
  ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
  ASSERT_EQ(TotalFrames, 64);

  auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
  ASSERT_NE(pages, nullptr);
  pages->setCurrentWidget(MainForm->findChild<QWidget*>(QStringLiteral("ProtocolTableTabSheet")));
  auto* grid = MainForm->findChild<TSuperStringGrid*>(QStringLiteral("ProtoGrid"));
  ASSERT_NE(grid, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([grid] { return grid->isVisible(); }));

  const struct {
    const char* Name;
    const char* Count;
    const char* Percent;
    const char* Broadcasts;
    const char* BroadcastPercent;
  } expected[] = {
      {"Appletalk", "2", "3.13%", "1", "3.13%"},
      {"ARP/RARP", "20", "31.30%", "10", "31.30%"},
      {"LAT", "36", "56.30%", "18", "56.30%"},
      {"VINES", "6", "9.38%", "3", "9.38%"},
  };
  ASSERT_EQ(grid->RowCount(), 1 + int(std::size(expected)));
  for (int r = 1; r < grid->RowCount(); ++r) {
    const auto& e = expected[r - 1];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(grid->Cells(0, r).toStdString(), e.Name);
    EXPECT_EQ(grid->Cells(1, r).toStdString(), e.Count);
    EXPECT_EQ(grid->Cells(2, r).toStdString(), e.Percent);
    EXPECT_EQ(grid->Cells(4, r).toStdString(), e.Broadcasts);
    EXPECT_EQ(grid->Cells(5, r).toStdString(), e.BroadcastPercent);
  }
}

}  // namespace
