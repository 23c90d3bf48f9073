// The main window's commands: the Edit menu and tips per page, the Open
// dialog's filter, the Network and Toolbox buttons without IP or IPX frames,
// help and the web site.
#include <gtest/gtest.h>

#include <QAction>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include "AppTestSupport.h"
#include "app/FileOpening.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/RegistrySettings.h"
#include "app/TechnicalSupport.h"
#include "app/startup/Startup.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"
#include "platform/Registry.h"
#include "platform/Shell.h"

namespace {

// Drives the main window through its named actions and click handlers, then reads the outcome from
// shared state: the current tips, the recorded message boxes and the command lines given to a
// replaced shell launcher. The commands decide from globals, namely the medium and the frame
// counts per protocol, so a test sets those first and the fixture resets them afterwards. The
// filter tests need no window: they build the filter string from a set of trace types and turn it
// into Qt name filters.
template <class T>
T* Find(const char* name) {
  T* w = MainForm->findChild<T*>(QString::fromLatin1(name));
  // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
  // function that returns a pointer.
  EXPECT_NE(w, nullptr) << name;
  return w;
}

class MainCommandsTest : public apptest::TProgramTest {
 protected:
  // The launchers installed by the tests capture locals of the test body, which are gone by now,
  // so the launcher is taken out before the base class tears down.
  void TearDown() override {
    SetShellLauncher(nullptr);
    MediaType = mtEthernet;
    for (auto& p : ProtocolStats) p = TProtocolStat{};
    TProgramTest::TearDown();
  }
};

TEST_F(MainCommandsTest, EachPageSetsItsTipsAndTheEditMenu) {
  auto* pages = Find<QTabWidget>("MainPageControl");
  auto* copy = Find<QAction>("Copy1");
  auto* selectAll = Find<QAction>("SelectAll1");
  std::vector<std::string> calls;
  for (int i = 0; i < pages->count(); ++i) {
    const std::string name = pages->widget(i)->objectName().toStdString();
    // The callbacks are given in the order copy, select all, activate. Each holds its own copy of
    // the page name, as the loop variable ends with the pass, but all write to the one list.
    MainForm->SetPageCommands(pages->widget(i), {[&calls, name] { calls.push_back("copy " + name); },
                                                 [&calls, name] { calls.push_back("all " + name); },
                                                 [&calls, name](QObject*) { calls.push_back("activate " + name); }});
  }
  // Neighbouring rows must name different pages, since selecting the page already shown emits no
  // change. A FileSummaryTabSheet row therefore stands between the DLCTabSheet rows of mtTokenRing
  // and mtFddi.
  const struct {
    const char* Page;
    TMediaType Media;
    TTipSet Tips;
    const char* CopyCaption;
    bool CopyEnabled;
    bool SelectAllEnabled;
  } rows[] = {
      {"ClientServerTabSheet", mtEthernet, MakeTips({2, 3, 5, 6, 7, 8, 29}), "&Copy", true, true},
      {"DLCTabSheet", mtEthernet, MakeTips({13, 32}), "&Copy", true, false},
      {"PacketSizeTabSheet", mtEthernet, MakeTips({1, 33}), "&Copy Chart", true, false},
      {"ProtoChartTabSheet", mtEthernet, MakeTips({1, 33}), "&Copy Chart", true, false},
      {"ProtocolTableTabSheet", mtEthernet, MakeTips({8, 9}), "&Copy", true, true},
      {"FileSummaryTabSheet", mtEthernet, MakeTips({34, 35}), "&Copy", false, false},
      {"DLCTabSheet", mtTokenRing, MakeTips({32}), "&Copy", true, false},
      {"FileSummaryTabSheet", mtTokenRing, MakeTips({34, 35}), "&Copy", false, false},
      {"DLCTabSheet", mtFddi, TTipSet(), "&Copy", true, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.Page) + " medium " + std::to_string(r.Media));
    // Set before the page is switched, because the tips are worked out during the change:
    // DLCTabSheet gives 13 and 32 on mtEthernet, 32 alone on mtTokenRing and none on mtFddi.
    MediaType = r.Media;
    calls.clear();
    pages->setCurrentWidget(Find<QWidget>(r.Page));  // the change event
    // Comparing the whole list also catches a second activation, or one sent to another page.
    EXPECT_EQ(calls, std::vector<std::string>{std::string("activate ") + r.Page});
    EXPECT_EQ(CurrentTips, r.Tips);
    EXPECT_EQ(copy->text(), r.CopyCaption);
    EXPECT_EQ(copy->isEnabled(), r.CopyEnabled);
    EXPECT_EQ(selectAll->isEnabled(), r.SelectAllEnabled);
    calls.clear();
    // Triggering a disabled action does nothing. FileSummaryTabSheet has callbacks too, yet its
    // list must stay empty, so the page itself decides there.
    copy->trigger();
    selectAll->trigger();
    std::vector<std::string> expected;
    if (r.CopyEnabled) expected.push_back(std::string("copy ") + r.Page);
    if (r.SelectAllEnabled) expected.push_back(std::string("all ") + r.Page);
    EXPECT_EQ(calls, expected);
  }

  // A page whose view has no copy command keeps the item disabled.
  MainForm->SetPageCommands(Find<QWidget>("ProtocolTableTabSheet"), {});
  // The loop ended on DLCTabSheet, so this is a real page change. The same page had both items
  // enabled in its row above; only the empty callbacks differ.
  pages->setCurrentWidget(Find<QWidget>("ProtocolTableTabSheet"));
  EXPECT_FALSE(copy->isEnabled());
  EXPECT_FALSE(selectAll->isEnabled());
}

TEST(OpenFilterTest, ListsEveryProcessedFormatWithItsPatterns) {
  // The string alternates label and patterns. The first entry joins the patterns of all listed
  // formats in their order, each closed by a semicolon and repeats kept, so three formats in a row
  // give "*.cap;" three times.
  const char* const expected =
      "Any Trace File|*.pkt;*.tpc;*.dat;*.eth;*.trn;*.dgc;*.cap;*.cap;*.cap;*.enc;*.trc;*.bfr;*.tr1;*.dmp;"
      "*.snoop;*.cap;*.cap;*.pkt;*.t04;*.an1;*.cap;*.cap;"
      "|AG EtherPeek/TokenPeek (*.pkt; *.tpc)|*.pkt; *.tpc"
      "|Digitech LAN900 (*.dat)|*.dat"
      "|HP Internet Advisor (pre-Win95) (*.eth; *.trn)|*.eth; *.trn"
      "|IBM DataGLANce (*.dgc)|*.dgc"
      "|Microsoft NetMon (SMS 1.2) (*.cap)|*.cap"
      "|Microsoft NetMon (SMS 2.0) (*.cap)|*.cap"
      "|NAI NetXRay/Sniffer Windows (*.cap)|*.cap"
      "|NAI Sniffer DOS (*.enc; *.trc)|*.enc; *.trc"
      "|NI Observer (*.bfr)|*.bfr"
      "|Novell LANalyzer (*.tr1)|*.tr1"
      "|Precision Guesswork LANWatch (*.dmp)|*.dmp"
      "|Sun Snoop (*.snoop; *.cap)|*.snoop; *.cap"
      "|Shomiti Surveyor/OEM (*.cap)|*.cap"
      "|TTC FireBerd 500 (*.pkt)|*.pkt"
      "|TTC NetLens/Spider (*.t04)|*.t04"
      "|WWG DA-30 (*.an1)|*.an1"
      "|WWG Domino (*.cap)|*.cap"
      "|WWG LinkView PRO (*.cap)|*.cap"
      "|Any File (*.*)|*.*";
  EXPECT_EQ(BuildOpenFilter(kSupportedTraceTypes), expected);
  // The set holds one bit per trace type. Two bits are set here, but only tcpdump gets an entry.
  EXPECT_EQ(BuildOpenFilter(1u << ttTcpdump | 1u << ttAsciiText), "Any Trace File|*.dmp;|tcpdump (*.dmp)|*.dmp|Any File (*.*)|*.*")
      << "only what the set holds; text is never listed";
}

TEST(OpenFilterTest, QtFiltersMatchUpperCaseDosNames) {
  const QStringList filters = OpenFilterToQt(BuildOpenFilter(kSupportedTraceTypes));
  // The 18 formats plus "Any Trace File" at index 0 and "Any File" at 19, so index 8 is the
  // Sniffer DOS entry and 12 is Sun Snoop.
  ASSERT_EQ(filters.size(), 20);
  EXPECT_EQ(filters[8], "NAI Sniffer DOS (*.enc *.ENC *.trc *.TRC)");
  EXPECT_EQ(filters[12], "Sun Snoop (*.snoop *.SNOOP *.cap *.CAP)");
  // "*.*" has to become "*", or a name without a dot, such as README, would not match.
  EXPECT_EQ(filters.back(), "Any File (*)");
  const auto matches = [](const QString& filter, const QString& name) {
    // Takes the text after the last parenthesis, because a label can have one of its own, as "HP
    // Internet Advisor (pre-Win95)" does, and drops the closing one.
    const QString patterns = filter.section(QLatin1Char('('), -1).chopped(1);
    for (const QString& p : patterns.split(QLatin1Char(' ')))
      if (QRegularExpression::fromWildcard(p, Qt::CaseSensitive).match(name).hasMatch()) return true;
    return false;
  };
  const struct {
    int Filter;
    const char* Name;
    bool Matches;
  } cases[] = {
      {8, "TRACE.ENC", true}, {8, "trace.enc", true}, {8, "RING.TRC", true}, {8, "trace.cap", false},
      {0, "TRACE.ENC", true}, {0, "LAN.DAT", true},   {0, "notes.txt", false}, {19, "README", true},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(filters[c.Filter], c.Name), c.Matches) << c.Filter << " " << c.Name;
}

TEST_F(MainCommandsTest, NetworkAndToolboxRefuseATraceWithoutIpOrIpx) {
  const struct {
    TWindowName Window;
    void (TMainForm::*Click)(QObject*);
    const char* Caption;
  } buttons[] = {
      {WindowNames::NetworkStatisticsForm, &TMainForm::NetworkBtnClick, "Pelorant - Network Map"},
      {WindowNames::QuendarixToolboxForm, &TMainForm::AnalyzeBtnClick, "Pelorant - Quendarix ToolBox"},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.Window.Text);
    // The program's own window where it is built, else a stand-in.
    QWidget standIn;
    standIn.setObjectName(b.Window.Text);
    QWidget* built = ApplicationWindow(b.Window);
    // The list now points to a local widget, so the entry has to be removed before this pass of
    // the loop ends.
    if (!built) ApplicationWindows.push_back({&standIn, b.Window, nullptr});
    QWidget& window = built ? *built : standIn;
    for (auto& p : ProtocolStats) p = TProtocolStat{};
    // The trace is not empty: 12 frames of another family must still count as nothing to show.
    ProtocolStats[pfNetBiosLlc].Frames = 12;

    (MainForm->*b.Click)(MainForm);
    // Fatal, because the next lines read the first box.
    ASSERT_EQ(apptest::ShownBoxes().size(), 1u);
    EXPECT_EQ(apptest::ShownBoxes()[0].Icon, QMessageBox::Information);
    EXPECT_EQ(apptest::ShownBoxes()[0].Caption, b.Caption);
    EXPECT_EQ(apptest::ShownBoxes()[0].Text, "No IP or IPX packets in trace file.");
    EXPECT_FALSE(window.isVisible());

    for (TProtocolFamily family : {pfIp, pfIpx}) {
      // Cleared again so that the IP frame of the first pass cannot open the window in the IPX
      // pass. One frame of either family is enough.
      for (auto& p : ProtocolStats) p = TProtocolStat{};
      ProtocolStats[family].Frames = 1;
      // Hidden first, so that being visible afterwards comes from this click.
      window.hide();
      (MainForm->*b.Click)(MainForm);
      EXPECT_TRUE(window.isVisible()) << family;
    }
    // Still the one box of the refusal: the two clicks that opened the window added none.
    EXPECT_EQ(apptest::ShownBoxes().size(), 1u);
    window.hide();
    if (!built) ForgetWindow(&standIn);
    apptest::ShownBoxes().clear();
  }
}

TEST_F(MainCommandsTest, HelpSaysWhenItIsNotInstalled) {
  std::vector<std::vector<std::string>> launched;
  // The comma expression records the command line and then returns true, which tells the caller
  // that the launch worked.
  SetShellLauncher([&](const std::vector<std::string>& argv) { return launched.push_back(argv), true; });
  Find<QAction>("HelpTopics1")->trigger();
  EXPECT_TRUE(launched.empty());
  ASSERT_EQ(apptest::ShownBoxes().size(), 1u);
  EXPECT_EQ(apptest::ShownBoxes()[0].Caption, "Pelorant - Help");
  EXPECT_EQ(apptest::ShownBoxes()[0].Text, "The Pelorant help file is not installed.");
}

TEST_F(MainCommandsTest, TheWebSiteOpensOnlyAnHttpAddressFromTheSetting) {
  const struct {
    const char* Setting;  // nullptr: not set
    const char* Opened;   // nullptr: refused with a box
  } cases[] = {
      {nullptr, DefaultSupportWebAddress},
      {"https://example.org/pelorant", "https://example.org/pelorant"},
      {"http://example.org/", "http://example.org/"},
      {"file:///etc/passwd", nullptr},
      {"--help", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Setting ? c.Setting : "(none)");
    {
      TRegistry reg(THive::CurrentUser);
      // Removes what the previous case wrote; without this the first case could also find a
      // setting from elsewhere. The block ends the registry object before the command reads the
      // setting.
      reg.DeleteKey(std::string(kSettingsKey) + "\\" + kSupportSection);
      if (c.Setting) {
        // The key was deleted just above, so opening it has to create it.
        ASSERT_TRUE(reg.OpenKey(std::string(kSettingsKey) + "\\" + kSupportSection, true));
        reg.WriteString("Internet", c.Setting);
      }
    }
    std::vector<std::vector<std::string>> launched;
    SetShellLauncher([&](const std::vector<std::string>& argv) { return launched.push_back(argv), true; });
    apptest::ShownBoxes().clear();
    Find<QAction>("VisitWebSite1")->trigger();
    if (c.Opened) {
      ASSERT_EQ(launched.size(), 1u);
      // Only the last argument is compared, as the address comes after the program that opens it.
      EXPECT_EQ(launched[0].back(), c.Opened);
      EXPECT_TRUE(apptest::ShownBoxes().empty());
    } else {
      // A refused setting must not fall back to the default address: nothing is launched and one
      // box is shown.
      EXPECT_TRUE(launched.empty());
      ASSERT_EQ(apptest::ShownBoxes().size(), 1u);
      EXPECT_EQ(apptest::ShownBoxes()[0].Caption, "Pelorant - Web Site");
    }
  }
}

}  // namespace
