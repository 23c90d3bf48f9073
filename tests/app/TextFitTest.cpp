// Every text of every built window shows whole in the font it is drawn
// with: captions, labels, check boxes, radio buttons, buttons, value boxes,
// memo lines, drop-down and list items and grid cells, with a trace loaded.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "TextFitCheck.h"
#include "app/About.h"
#include "app/ChartProperties.h"
#include "app/ErrorInformation.h"
#include "app/Main.h"
#include "app/NetworkStatistics.h"
#include "app/PeerMap.h"
#include "app/Program.h"
#include "app/Progress.h"
#include "app/Splash.h"
#include "app/StnStats.h"
#include "app/SystemInformation.h"
#include "app/TechnicalSupport.h"
#include "app/startup/Startup.h"
#include "engine/CommonData.h"
#include "engine/dialogs/PortsForm.h"
#include "engine/dialogs/ProcessTraceForm.h"
#include "engine/Trace.h"
#include "library/DualListDialog.h"

namespace {

struct TWindowRow {
  const char* Name;
  const char* Trace;            // the trace loaded before the window opens
  // Shows the window (never modally); a row that checks a modal dialog
  // itself returns nullptr.
  std::function<QWidget*()> Show;
};

QWidget* MainPage(const char* page, const char* subPage = nullptr) {
  auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
  pages->setCurrentWidget(MainForm->findChild<QWidget*>(QString::fromLatin1(page)));
  if (subPage) {
    auto* sub = MainForm->findChild<QTabWidget*>(QStringLiteral("DLCTokenRingPageControl"));
    sub->setCurrentWidget(MainForm->findChild<QWidget*>(QString::fromLatin1(subPage)));
  }
  return MainForm;
}

QWidget* Dialog(QWidget* w) {
  w->show();
  return w;
}

// The station or network window as its tool bar command opens it, on a page
// ("TabSheet2" Peer Map, "TabSheet1" Statistics) and, on the map, in a mode.
QWidget* StatisticsPage(TStatisticsWindow* window, void (TMainForm::*open)(QObject*), const char* page,
                        int mode = -1) {
  (MainForm->*open)(MainForm);
  // The activation fills the window.
  EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << window->objectName().toStdString();
  window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))
      ->setCurrentWidget(window->findChild<QWidget*>(QString::fromLatin1(page)));
  if (mode >= 0) window->findChild<TPeerMapView*>(QStringLiteral("PeerMap"))->SetModeIndex(mode);
  return window;
}

// The dual-list dialog as the window's "Select Stations..." opens it.
QWidget* SelectStations(TStatisticsWindow* window, void (TMainForm::*open)(QObject*)) {
  StatisticsPage(window, open, "TabSheet1");
  textfit::ExpectModalTextsFit(DualListDialogForm, [window] {
    window->findChild<QPushButton*>(QStringLiteral("SelStnBtn"))->click();
  });
  window->hide();
  return nullptr;
}

const char* const kEthernet = "resources/sample/sample.snoop";
const char* const kTokenRing = "tests/data/tokenring/ring.snoop";

// One row per window (and per page of the main window); a new window needs
// one row here.
const std::vector<TWindowRow>& WindowRows() {
  static const std::vector<TWindowRow> rows = {
      {"File Summary", kEthernet, [] { return MainPage("FileSummaryTabSheet"); }},
      {"Client/Server Expert", kEthernet, [] { return MainPage("ClientServerTabSheet"); }},
      {"DLC Error Expert, Ethernet", kEthernet, [] { return MainPage("DLCTabSheet"); }},
      {"Frame Size Chart", kEthernet, [] { return MainPage("PacketSizeTabSheet"); }},
      {"Protocol Chart", kEthernet, [] { return MainPage("ProtoChartTabSheet"); }},
      {"Protocol Table", kEthernet, [] { return MainPage("ProtocolTableTabSheet"); }},
      {"Station Peer Map, errors", kEthernet,
       [] { return StatisticsPage(StationStats, &TMainForm::StationBtnClick, "TabSheet2", 0); }},
      {"Station Peer Map, encapsulation", kEthernet,
       [] { return StatisticsPage(StationStats, &TMainForm::StationBtnClick, "TabSheet2", 1); }},
      {"Station Peer Map, protocol", kEthernet,
       [] { return StatisticsPage(StationStats, &TMainForm::StationBtnClick, "TabSheet2", 2); }},
      {"Station Statistics", kEthernet,
       [] { return StatisticsPage(StationStats, &TMainForm::StationBtnClick, "TabSheet1"); }},
      {"Select Stations, stations", kEthernet, [] { return SelectStations(StationStats, &TMainForm::StationBtnClick); }},
      {"Network Peer Map, IP", kEthernet,
       [] { return StatisticsPage(NetworkStatisticsForm, &TMainForm::NetworkBtnClick, "TabSheet2", 0); }},
      {"Network Peer Map, IPX", kEthernet,
       [] { return StatisticsPage(NetworkStatisticsForm, &TMainForm::NetworkBtnClick, "TabSheet2", 1); }},
      {"Network Peer Map, IPX hops", kEthernet,
       [] { return StatisticsPage(NetworkStatisticsForm, &TMainForm::NetworkBtnClick, "TabSheet2", 2); }},
      {"Network Statistics", kEthernet,
       [] { return StatisticsPage(NetworkStatisticsForm, &TMainForm::NetworkBtnClick, "TabSheet1"); }},
      {"Select Stations, network", kEthernet,
       [] { return SelectStations(NetworkStatisticsForm, &TMainForm::NetworkBtnClick); }},
      {"File Summary, Token Ring", kTokenRing, [] { return MainPage("FileSummaryTabSheet"); }},
      {"Client/Server Expert, Token Ring", kTokenRing, [] { return MainPage("ClientServerTabSheet"); }},
      {"Ring Map", kTokenRing, [] { return MainPage("DLCTabSheet", "RingMap"); }},
      {"Ring Map, station errors", kTokenRing,
       [] {
         MainPage("DLCTabSheet", "RingMap");
         for (QRadioButton* b : MainForm->findChildren<QRadioButton*>())
           if (b->text() == "Station Errors") b->click();
         return MainForm;
       }},
      {"Soft Error Summary", kTokenRing, [] { return MainPage("DLCTabSheet", "Statistics"); }},
      {"Protocol Table, Token Ring", kTokenRing, [] { return MainPage("ProtocolTableTabSheet"); }},
      {"Station Peer Map, Token Ring", kTokenRing,
       [] { return StatisticsPage(StationStats, &TMainForm::StationBtnClick, "TabSheet2", 0); }},
      {"Station Peer Map, encapsulation, Token Ring", kTokenRing,
       [] { return StatisticsPage(StationStats, &TMainForm::StationBtnClick, "TabSheet2", 1); }},
      {"Station Statistics, Token Ring", kTokenRing,
       [] { return StatisticsPage(StationStats, &TMainForm::StationBtnClick, "TabSheet1"); }},
      {"About", kEthernet, [] { return Dialog(AboutForm); }},
      {"System Information", kEthernet, [] { return Dialog(SystemInformationForm); }},
      {"Technical Support", kEthernet, [] { return Dialog(TechnicalSupportForm); }},
      {"Error Information", kEthernet,
       [] {
         const std::string message = "Floating point division by zero";
         ErrorInformationForm->findChild<QLabel*>(QStringLiteral("ErrorInfo1"))
             ->setText(TErrorInformationForm::FirstLine("EZeroDivide", TErrorInformationForm::ModuleName(),
                                                        reinterpret_cast<const void*>(0x0040A1B2)));
         ErrorInformationForm->findChild<QLabel*>(QStringLiteral("ErrorInfo2"))
             ->setText(TErrorInformationForm::SecondLine(&message));
         return Dialog(ErrorInformationForm);
       }},
      {"Chart Properties", kEthernet, [] { return Dialog(ChartPropertiesForm); }},
      {"Analyzing...", kEthernet,
       [] {
         Progress->findChild<QLabel*>(QStringLiteral("Label2"))->setText(QString::fromStdString(FormatCount(65535)));
         return Dialog(Progress);
       }},
      {"Reading progress", kEthernet, [] { return Dialog(ProcessTraceFileForm); }},
      {"Server Ports", kEthernet, [] { return Dialog(ServerPorts); }},
      {"Splash", kEthernet,
       [] {
         static TSplashForm* splash = nullptr;
         delete splash;
         splash = new TSplashForm;
         return Dialog(splash);
       }},
  };
  return rows;
}

class TextFitTest : public apptest::TProgramTest {
 protected:
  TextFitTest() : TProgramTest(TShow::Exposed) {}
};

TEST_F(TextFitTest, EveryTextOfEveryWindowShowsWholeInItsFont) {
  std::string loaded;
  for (const TWindowRow& row : WindowRows()) {
    SCOPED_TRACE(row.Name);
    if (loaded != row.Trace) {
      apptest::ShownBoxes().clear();
      TraceFileName = testenv::DataPath(std::string("../../") + row.Trace);
      MainForm->ProcessFile(MainForm);
      ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
      ASSERT_FALSE(MainForm->StatusPanel(1)->text().isEmpty());
      loaded = row.Trace;
    }
    QWidget* window = row.Show();
    if (window == nullptr) continue;
    textfit::ExpectTextsFit(window);
    if (window != MainForm) window->hide();
  }
}

}  // namespace
