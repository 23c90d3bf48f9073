// The Client/Server Expert's name options on the main window, over a trace
// with NetWare conversations: after every switch of SmartNames or "Show IPX
// Node by OUI" each Client and Server cell shows whole in its column.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QTabWidget>
#include <QTest>
#include <string>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/ClientServerExpert.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/VendorTable.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/SuperStringGrid.h"

namespace {

class ClientServerNamesTest : public apptest::TProgramTest {
 protected:
  ClientServerNamesTest() : TProgramTest(TShow::Exposed) {}
  void TearDown() override {
    TProgramTest::TearDown();
    OUITable.clear();
    OUICount = 0;
  }
};

// A cell's text is drawn 2 pixels in from either side of its column, and the
// column ends in a grid line.
std::string CellsWiderThanTheirColumn(TSuperStringGrid* grid, int rows) {
  std::string faults;
  const QFontMetrics fm(grid->font());
  for (int c : {9, 10})
    for (int r = 1; r <= rows; ++r) {
      const QString& text = grid->Cells(c, r);
      const int need = fm.horizontalAdvance(text) + 4 + 1;
      if (need > grid->ColWidths(c))
        faults += QStringLiteral("column %1 row %2: \"%3\" needs %4 of %5\n")
                      .arg(c)
                      .arg(r)
                      .arg(text)
                      .arg(need)
                      .arg(grid->ColWidths(c))
                      .toStdString();
    }
  return faults;
}

TEST_F(ClientServerNamesTest, EveryNameSwitchFitsTheNameColumnsToTheirTexts) {
  // The vendor names of the IPX nodes come from the table beside the program.
  ASSERT_TRUE(LoadOUIFileFrom(std::string(PELORANT_BINARY_DIR) + "/app/OUI.TXT"));
  ASSERT_TRUE(apptest::ProcessTraceOnPage(
      testenv::GeneratedTrace("netware.snoop", "--frames 3000 --clients 12 --servers 3 --seed 5"),
      "ClientServerTabSheet"));
  TClientServerExpertView* view = ClientServerExpertView;
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->ShowIPXOUI->isVisible());
  ASSERT_TRUE(view->SmartNames->isChecked());
  ASSERT_TRUE(view->ShowIPXOUI->isChecked());
  TSuperStringGrid* grid = view->ServerGrid;
  const int rows = view->ConversationRows();
  ASSERT_GT(rows, 0);
  bool plainIpx = false;  // the trace must show IPX nodes as 12 hex digits
  ASSERT_EQ(CellsWiderThanTheirColumn(grid, rows), "") << "after the analysis";

  struct TSwitch {
    const char* Name;
    QCheckBox* Box;
    bool Ticked;  // after the click
  };
  const TSwitch switches[] = {
      {"SmartNames off", view->SmartNames, false},
      {"IPX by OUI off", view->ShowIPXOUI, false},
      {"SmartNames on", view->SmartNames, true},
      {"SmartNames off again", view->SmartNames, false},
      {"IPX by OUI on", view->ShowIPXOUI, true},
      {"IPX by OUI off again", view->ShowIPXOUI, false},
      {"SmartNames on again", view->SmartNames, true},
      {"IPX by OUI on again", view->ShowIPXOUI, true},
  };
  for (const TSwitch& s : switches) {
    SCOPED_TRACE(s.Name);
    QTest::mouseClick(s.Box, Qt::LeftButton);
    ASSERT_EQ(s.Box->isChecked(), s.Ticked);
    for (int r = 1; r <= rows; ++r)
      if (grid->Cells(9, r).section(QLatin1Char('.'), 1).size() == 12) plainIpx = true;
    EXPECT_EQ(CellsWiderThanTheirColumn(grid, rows), "");
    // As wide as a fresh analysis in the same state makes them.
    const int client = grid->ColWidths(9), server = grid->ColWidths(10);
    view->UpdateServerGrid(nullptr);
    EXPECT_EQ(grid->ColWidths(9), client);
    EXPECT_EQ(grid->ColWidths(10), server);
  }
  EXPECT_TRUE(plainIpx) << "no IPX address in its plain form was shown";
}

}  // namespace
