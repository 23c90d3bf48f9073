// Edit > Copy and Select All of the summary pages, run through the main
// window's menu items after a real read: which page copies what, as text
// (tab-separated, CR LF) or as a picture.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/DlcErrorExpert.h"
#include "app/FileSummary.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/RingMap.h"
#include "app/startup/Startup.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/OrvoPanels.h"

namespace {

// Looks a widget or action up by its object name and its type; a child of the right name but
// another type is not found. gtest's fatal assertions need a void function, so a miss is only
// recorded here, under the name asked for, and the null pointer goes back to the caller.
template <class T>
T* Find(const char* name) {
  T* w = MainForm->findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(w, nullptr) << name;
  return w;
}

class SummaryCopyTest : public apptest::TProgramTest {
 protected:
  SummaryCopyTest() : TProgramTest(TShow::Exposed) {}
  // ProcessFile gets no path, so the global TraceFileName has to be set first. A message box shown
  // during the read fails the check, and its text becomes the failure message; front() is
  // evaluated only when the list is not empty. The assertion leaves Open, not the test that called
  // it.
  void Open(const std::string& path) {
    TraceFileName = path;
    MainForm->ProcessFile(MainForm);
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
  }
};

// A picture of the widget's size that is not one flat colour.
void ExpectPicture(const QImage& image, QSize size) {
  // Fatal, because the reference pixel at (0, 0) is read next and a null image has none.
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), size);
  const QRgb first = image.pixel(0, 0);
  bool varied = false;
  // Samples every third pixel both ways and stops at the first that differs from the corner. A
  // flat picture of 300 by 200 costs the full 100 * 67 = 6700 reads.
  for (int y = 0; y < image.height() && !varied; y += 3)
    for (int x = 0; x < image.width() && !varied; x += 3) varied = image.pixel(x, y) != first;
  EXPECT_TRUE(varied) << "a flat picture";
}

// Tells a copy that did nothing from one that put empty or stale content on the clipboard.
const char kMarker[] = "clipboard before the copy";

// The whole table of the sample, header first.
const char kSampleProtocolTable[] =
    "Protocol\tPacket Count\tPacket Percent\tAve Pkt Size (Bytes)\tBroadcast Count\tBroadcast Percent\t"
    "Encapsulation(s)\r\n"
    "ARP/RARP\t14\t0.47%\t64\t7\t19.40%\tEtype\r\n"
    "IP\t2395\t79.80%\t549\t0\t0.00%\tEtype\r\n"
    "IPX\t584\t19.50%\t204\t22\t61.10%\tEtype, LLC, NovRaw, SNAP\r\n"
    "NetBIOS-IPX\t7\t0.23%\t83\t7\t19.40%\tEtype, NovRaw, SNAP\r\n";

// No frame errors: empty retransmitter rows and the note of a clean trace.
const char kSampleEthernetSummary[] =
    "Frame Error Summary\r\n"
    "Bad FCS \t0\r\n"
    "Runt/Short \t0\r\n"
    "Long/Jabber \t0\r\n"
    "Fragment \t0\r\n"
    "\r\n"
    "Collision Fragment Analysis\r\n"
    "DLC Source\tTransmits\tRetransmits\t% Retransmitted\r\n"
    "\t0\t0\t0%\r\n"
    "\t0\t0\t0%\r\n"
    "\t0\t0\t0%\r\n"
    "\t0\t0\t0%\r\n"
    "\t0\t0\t0%\r\n"
    "\r\n"
    "No frame errors or collision fragments to analyze in trace file.\r\n";

// No MAC frames: every kind line ends with its TAB, the note says why.
const char kNoMacSoftErrorSummary[] =
    "\tTotal\tStations\tReporting Station/NAUN/Count\r\n"
    "\r\n"
    "Fault Domain Errors\r\n"
    "Burst Error\t0\t0\t\r\n"
    "Line Error\t0\t0\t\r\n"
    "\r\n"
    "Station Specific Errors\r\n"
    "Receiver Congestion\t0\t0\t\r\n"
    "Internal Error\t0\t0\t\r\n"
    "Transmit Abort\t0\t0\t\r\n"
    "\r\n"
    "Ring Wide Errors\r\n"
    "Token Error\t0\t0\t\r\n"
    "Lost Frame Error\t0\t0\t\r\n"
    "Frame Copied\t0\t0\t\r\n"
    "Frequency\t0\t0\t\r\n"
    "AC\t0\t0\t\r\n"
    "\r\n"
    "No Media Access Control (MAC) frames in trace to analyze.\r\n";

// The rows run in order on one main window. Rows of the same trace stand together, so seven rows
// need only two reads.
TEST_F(SummaryCopyTest, EditCopyOfEachPageThroughTheMainWindow) {
  enum TExpect { Nothing, Text, ChartPicture, RingPicture };
  const struct {
    const char* Trace;
    const char* Page;
    const char* SubPage;  // of the Token Ring DLC pages
    bool SelectAllFirst;
    TExpect Expect;
    const char* Text;
  } cases[] = {
      {"../../resources/sample/sample.snoop", "FileSummaryTabSheet", nullptr, false, Nothing, nullptr},
      {"../../resources/sample/sample.snoop", "PacketSizeTabSheet", nullptr, false, ChartPicture, nullptr},
      {"../../resources/sample/sample.snoop", "ProtoChartTabSheet", nullptr, false, ChartPicture, nullptr},
      {"../../resources/sample/sample.snoop", "ProtocolTableTabSheet", nullptr, true, Text, kSampleProtocolTable},
      {"../../resources/sample/sample.snoop", "DLCTabSheet", nullptr, false, Text, kSampleEthernetSummary},
      {"snoop/tr-snoop.snoop", "DLCTabSheet", "Statistics", false, Text, kNoMacSoftErrorSummary},
      {"snoop/tr-snoop.snoop", "DLCTabSheet", "RingMap", false, RingPicture, nullptr},
  };
  auto* pages = Find<QTabWidget>("MainPageControl");
  auto* copy = Find<QAction>("Copy1");
  auto* selectAll = Find<QAction>("SelectAll1");
  auto* trPages = Find<QTabWidget>("DLCTokenRingPageControl");
  std::string opened;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Trace) + " " + c.Page + (c.SubPage ? std::string(" ") + c.SubPage : ""));
    // The comparison is by content, and opened starts empty, so the first row always reads its
    // trace.
    if (opened != c.Trace) {
      Open(testenv::DataPath(c.Trace));
      opened = c.Trace;
    }
    pages->setCurrentWidget(Find<QWidget>(c.Page));
    if (c.SubPage) trPages->setCurrentWidget(Find<QWidget>(c.SubPage));
    // Lets the event loop run, so that the page change can take effect before the state of the
    // menu items is read.
    QTest::qWait(20);
    // Set anew for each row: without it the second chart row could pass on the picture left by the
    // first.
    QApplication::clipboard()->setText(QString::fromLatin1(kMarker));
    if (c.SelectAllFirst) {
      ASSERT_TRUE(selectAll->isEnabled());
      selectAll->trigger();
    }
    // Copy is triggered even where it should be disabled; the Nothing row then also proves that
    // the clipboard kept the marker.
    EXPECT_EQ(copy->isEnabled(), c.Expect != Nothing);
    copy->trigger();
    const QClipboard* clip = QApplication::clipboard();
    switch (c.Expect) {
      case Nothing:
        EXPECT_EQ(clip->text(), QString::fromLatin1(kMarker));
        break;
      case Text:
        // Compares the whole string, so a missing TAB or a bare LF fails too.
        EXPECT_EQ(clip->text().toStdString(), c.Text);
        break;
      case ChartPicture: {
        // Wrapped in std::string because comparing two char pointers would compare addresses, not
        // names.
        const TSummaryChart* chart = std::string(c.Page) == "PacketSizeTabSheet" ? FileSummaryViews->PacketSizeChart
                                                                                 : FileSummaryViews->ProtocolDistChart;
        ExpectPicture(clip->image(), chart->size());
        break;
      }
      case RingPicture: {
        // The ring picture is measured against the panel's caption rectangle, not against the
        // widget. Right and Bottom are exclusive: Left 2 and Right 302 make a width of 300.
        const TRect r = RingMapView->CanvasPanel1->GetCaptionRect();
        ExpectPicture(clip->image(), QSize(r.Right - r.Left, r.Bottom - r.Top));
        // isVisible() also needs every parent to be shown, so this holds only while the ring map
        // page is the current one.
        EXPECT_TRUE(RingMapView->CopyRingMapBtn->isVisible()) << "the button is back after the copy";
        break;
      }
    }
  }
}

}  // namespace
