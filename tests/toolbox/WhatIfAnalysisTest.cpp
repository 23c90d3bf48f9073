// The load-and-response-time table as a plain function, the ratio texts,
// the copy of a block, the cell looks, and the window's reload.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QTableWidget>
#include <string>

#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "library/BetterSpinEdit.h"
#include "platform/ColorValues.h"
#include "app/analysis/ToolboxSelection.h"
#include "toolbox/WhatIfAnalysis.h"
#include "ui_WhatIfAnalysisForm.h"

namespace {

struct TLocaleGuard {
  TNumberLocale Saved = NumberLocale;
  TLocaleGuard() { NumberLocale = {",", "."}; }
  ~TLocaleGuard() { NumberLocale = Saved; }
};

TWhatIfInputs Sizes(int send, int receive, bool fullDuplex) {
  TWhatIfInputs in;
  in.AveSend = send;
  in.AveRcv = receive;
  in.FullDuplex = fullDuplex;
  return in;
}

TWhatIfGrid Filled(const TWhatIfInputs& in) {
  TWhatIfGrid grid(in.FullDuplex ? 41 : 21);
  FillCells(in, true, grid);
  return grid;
}

// Row of a speed (kbit/s) in half duplex.
int RowOf(int32_t speed) {
  for (int k = 0; k < kLinkSpeedCount; ++k)
    if (LinkSpeeds[size_t(k)] == speed) return k + 1;
  return -1;
}

TEST(WhatIfCellsTest, HalfDuplexAt64KbitsSaturatesTheLink) {
  const TLocaleGuard locale;
  const TWhatIfGrid grid = Filled(Sizes(100, 100, false));
  ASSERT_EQ(grid.size(), 21u);
  EXPECT_EQ(grid[0], (TWhatIfRow{"", "Bits/Sec", "Bytes/Sec", "Max Pkts/Sec", "Utilization", "Resp Time (secs)"}));
  EXPECT_EQ(grid[size_t(RowOf(64))], (TWhatIfRow{"Send/Rcv", "64,000", "8,000", " 80.00", "100.00%", "0.025000"}));
  EXPECT_EQ(grid[20][1], "1,000,000,000");
}

TEST(WhatIfCellsTest, HalfDuplexRateIsCappedByTheLink) {
  const TLocaleGuard locale;
  TWhatIfInputs in = Sizes(100, 100, false);
  in.Users = 2;
  // 64 kbit/s: B = 8000, T = 100/8000 + 100/8000 = 0.025 s, A = 100;
  // (S + R) x U / T = 2 x 2 / 0.025 = 160 > B / A = 80, so Rate = 80;
  // utilisation 80 x 100 / 8000 = 100 %; NS = NR = 1/2 x 2 x 2 = 2,
  // response 4 / 80 = 0.05 s.
  const TWhatIfGrid grid = Filled(in);
  EXPECT_EQ(grid[size_t(RowOf(64))], (TWhatIfRow{"Send/Rcv", "64,000", "8,000", " 80.00", "100.00%", "0.050000"}));
}

TEST(WhatIfCellsTest, DelaysUsersAndAnUnevenRatioInEveryFormula) {
  // Send 200 and receive 100 bytes, ratio 3:1, 6 packets per transaction,
  // 3 users; latency 10, contention 5, host 2 and client 3 ms:
  // D = (10 + 5 + 2 + 3) / 1000 = 0.020 s.
  // NS = round(3/4 x 6 x 3 = 13.5) = 14, NR = round(1/4 x 6 x 3 = 4.5) = 4.
  //
  // 1024 kbit/s: B = 128000, O = 0.
  //   T = 200/128000 x 3 + 100/128000 x 1 + 0.020 = 700/128000 + 0.020 = 0.02546875
  //   half: A = (200 x 3 + 100 x 1) / 4 = 175, B / A = 731.4;
  //     Rate = 4 x 3 / T = 471.1656, below the cap;
  //     utilisation 471.1656 x 175 / 128000 x 100 = 64.417 %;
  //     response (14 + 4) / 471.1656 = 0.0382031 s.
  //   full: RateS = 3 x 3 / T = 353.3742 (MaxS = 128000/200 = 640),
  //     utilisation 200 x 353.3742 / 128000 x 100 = 55.215 %;
  //     RateR = 1 x 3 / T = 117.7914 (MaxR = 1280, send bytes 600 > 100 but
  //     Scale is 1), utilisation 100 x 117.7914 / 128000 x 100 = 9.202 %,
  //     response 4 / 117.7914 = 0.0339583 s.
  // 10000 kbit/s: B = 1250000, O = 20, sizes 220 and 120.
  //   T = (220 x 3 + 120 x 1) / 1250000 + 0.020 = 0.020624
  //   half: A = 780 / 4 = 195; Rate = 12 / 0.020624 = 581.8464;
  //     utilisation 581.8464 x 195 / 1250000 x 100 = 9.077 %;
  //     response 18 / 581.8464 = 0.030936 s.
  // 64 kbit/s full: B = 8000, T = 700/8000 + 0.020 = 0.1075;
  //   RateS = 9 / 0.1075 = 83.72 > MaxS = 40: Scale = 40 / 83.72, RateS = 40;
  //   RateR = 3 / 0.1075 x Scale = 3 x 40 / 9 = 13.333 (MaxR = 80),
  //   utilisation 100 x 13.333 / 8000 x 100 = 16.667 %, response 4 / 13.333 = 0.3 s.
  TWhatIfInputs in = Sizes(200, 100, false);
  in.SendRatio = 3;
  in.RcvRatio = 1;
  in.PktsTrans = 6;
  in.Users = 3;
  in.Latency = 10;
  in.Contention = 5;
  in.Host = 2;
  in.Client = 3;
  const struct {
    bool FullDuplex;
    int Row;
    TWhatIfRow Want;
  } cases[] = {
      {false, RowOf(1024), {"Send/Rcv", "1,024,000", "128,000", "471.17", "64.42%", "0.038203"}},
      {false, RowOf(10000), {"Send/Rcv", "10,000,000", "1,250,000", "581.85", "9.08%", "0.030936"}},
      {true, 2 * RowOf(1024) - 1, {"Send", "1,024,000", "128,000", "353.37", "55.21%", ""}},
      {true, 2 * RowOf(1024), {"Receive", "1,024,000", "128,000", "117.79", "9.20%", "0.033958"}},
      {true, 2 * RowOf(64) - 1, {"Send", "64,000", "8,000", " 40.00", "100.00%", ""}},
      {true, 2 * RowOf(64), {"Receive", "64,000", "8,000", " 13.33", "16.67%", "0.300000"}},
  };
  const TLocaleGuard locale;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.FullDuplex ? "full duplex row " : "half duplex row ") << c.Row);
    in.FullDuplex = c.FullDuplex;
    EXPECT_EQ(Filled(in)[size_t(c.Row)], c.Want);
  }
}

TEST(WhatIfCellsTest, TwentyBytesOfOverheadOnlyAtTheThreeEthernetSpeeds) {
  const TWhatIfGrid grid = Filled(Sizes(100, 100, false));
  // Two packets of 100 bytes (120 with overhead) per transaction; the rate
  // is the link's limit, B / A.
  const struct {
    int32_t Speed;
    const char *Rate, *Time;
  } cases[] = {
      {4000, "5000.00", "0.000400"},     {10000, "10416.67", "0.000192"},
      {16000, "20000.00", "0.000100"},   {100000, "104166.67", "0.000019"},
      {155520, "194400.00", "0.000010"}, {1000000, "1041666.67", "0.000002"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Speed);
    const TWhatIfRow& row = grid[size_t(RowOf(c.Speed))];
    EXPECT_EQ(row[3], c.Rate);
    EXPECT_EQ(row[4], "100.00%");
    EXPECT_EQ(row[5], c.Time);
  }
}

TEST(WhatIfCellsTest, FullDuplexScalesTheLighterDirectionByTheSaturatedOne) {
  // 64 kbit/s (rows 5 and 6), two users, ratio 1:1, no delays.
  const struct {
    const char* Name;
    int Send, Receive, Users;
    TWhatIfRow SendRow, ReceiveRow;
  } cases[] = {
      {"send dominant", 1000, 100, 2, {"Send", "64,000", "8,000", "  8.00", "100.00%", ""},
       {"Receive", "64,000", "8,000", "  8.00", "10.00%", "0.250000"}},
      {"receive dominant", 100, 1000, 2, {"Send", "64,000", "8,000", "  8.00", "10.00%", ""},
       {"Receive", "64,000", "8,000", "  8.00", "100.00%", "0.250000"}},
      {"tie", 100, 100, 1, {"Send", "64,000", "8,000", " 40.00", "50.00%", ""},
       {"Receive", "64,000", "8,000", " 40.00", "50.00%", "0.025000"}},
      {"tie saturated", 100, 100, 4, {"Send", "64,000", "8,000", " 80.00", "100.00%", ""},
       {"Receive", "64,000", "8,000", " 80.00", "100.00%", "0.050000"}},
  };
  const TLocaleGuard locale;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TWhatIfInputs in = Sizes(c.Send, c.Receive, true);
    in.Users = c.Users;
    const TWhatIfGrid grid = Filled(in);
    ASSERT_EQ(grid.size(), 41u);
    EXPECT_EQ(grid[5], c.SendRow);
    EXPECT_EQ(grid[6], c.ReceiveRow);
    EXPECT_EQ(grid[40][0], "Receive");
    EXPECT_EQ(grid[39][1], "1,000,000,000");
  }
}

TEST(WhatIfCellsTest, ZeroDivisorsShowDashes) {
  TWhatIfInputs zero = Sizes(0, 0, false);  // sizes 0 and no delay: no time at all
  TWhatIfGrid grid = Filled(zero);
  EXPECT_EQ(grid[1][3], "-");
  EXPECT_EQ(grid[1][4], "-");
  EXPECT_EQ(grid[1][5], "-");
  zero.FullDuplex = true;
  grid = Filled(zero);
  EXPECT_EQ(grid[1][3], "-");
  EXPECT_EQ(grid[2][3], "-");
  EXPECT_EQ(grid[2][5], "-");
  // At 10000 kbit/s the overhead gives the packets a size again.
  EXPECT_NE(grid[27][3], "-");

  TWhatIfInputs noRatio = Sizes(100, 100, false);
  noRatio.SendRatio = 0;
  noRatio.RcvRatio = 0;
  grid = Filled(noRatio);
  EXPECT_EQ(grid[1][3], "-");
  EXPECT_EQ(grid[1][5], "-");
}

TEST(WhatIfCellsTest, FillsStayWithinTheRowsTheGridHas) {
  TWhatIfGrid grid(21);
  FillCells(Sizes(100, 100, true), true, grid);  // full-duplex inputs, half-duplex rows
  EXPECT_EQ(grid.size(), 21u);
  TWhatIfGrid none;
  FillCells(Sizes(100, 100, false), true, none);
  EXPECT_TRUE(none.empty());
  // Without a re-initialisation only the figures change.
  grid = Filled(Sizes(100, 100, false));
  grid[3][1] = "kept";
  FillCells(Sizes(200, 200, false), false, grid);
  EXPECT_EQ(grid[3][1], "kept");
  EXPECT_EQ(grid[3][5], "0.050000");
}

TEST(WhatIfRatioTest, RatioTextsGiveTheirLeadingIntegers) {
  const struct {
    const char* Text;
    int Send, Receive;
  } cases[] = {{"2.5:1", 2, 1}, {"1:2.5", 1, 2}, {"4:0", 4, 0}, {"", 0, 0}, {" 3:1", 3, 1}, {"x:7", 0, 7},
               {"99999999999:1", 1000000, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(ParseRatioText(c.Text), std::make_pair(c.Send, c.Receive)) << c.Text;
  }
}

TEST(WhatIfCopyTest, ASelectedBlockWithItsHeaders) {
  const TLocaleGuard locale;
  const TWhatIfGrid grid = Filled(Sizes(100, 100, false));
  EXPECT_EQ(WhatIfCopyText(grid, 3, 3, 5, 4),
            "Max Pkts/Sec\tUtilization\tResp Time (secs)\r\n"
            " 80.00\t100.00%\t0.025000\r\n"
            "160.00\t100.00%\t0.012500\r\n");
  EXPECT_EQ(WhatIfCopyText(grid, 0, 20, 0, 99), "\r\nSend/Rcv\r\n") << "rows beyond the grid are left out";
}

TEST(WhatIfCellLookTest, HeaderSelectionAndAlternateRows) {
  const struct {
    int Col, Row;
    bool Selected;
    int32_t Brush, Text;
    bool Centred;
  } cases[] = {
      {0, 0, false, clBtnFace, clWhite, true}, {3, 0, true, clTeal, clWhite, true},
      {2, 1, false, clWhite, clBlack, false},  {2, 2, false, clAqua, clBlack, false},
      {2, 2, true, clNavy, clWhite, false},
  };
  for (const auto& c : cases) {
    const TWhatIfCellLook look = WhatIfCellLook(c.Col, c.Row, c.Selected);
    EXPECT_EQ(look.Brush, c.Brush) << c.Col << "," << c.Row;
    EXPECT_EQ(look.Text, c.Text);
    EXPECT_EQ(look.Centred, c.Centred);
  }
}

class WhatIfWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BestLatencyMs = {12.5, 40};
    ContentionMs = {3.5, 1};
    AvgSendSize = {100, 300};
    AvgReceiveSize = {200, 400};
    SendReceiveRatioText = {"2.5:1", "1:3"};
    WhatIfFromUpper = true;
    form_ = std::make_unique<TWhatIfAnalysisForm>();
  }
  void TearDown() override { form_.reset(); }
  std::unique_ptr<TWhatIfAnalysisForm> form_;
};

TEST_F(WhatIfWindowTest, ReloadsTheChosenHalfOnlyWhenItsFlagIsRaised) {
  const TLocaleGuard locale;
  Ui::WhatIfAnalysisForm* ui = form_->Form();
  WhatIfReloadPending = true;
  RefreshPending = true;
  form_->FormActivate();
  EXPECT_TRUE(RefreshPending) << "left for the toolbox's diagnostics";
  EXPECT_EQ(ui->Latency->Value(), 12) << "halves to even";
  EXPECT_EQ(ui->Contention->Value(), 4);
  EXPECT_EQ(ui->SendRatio->Value(), 2);
  EXPECT_EQ(ui->RcvRatio->Value(), 1);
  EXPECT_EQ(ui->PktsTrans->Value(), 3);
  EXPECT_EQ(ui->AveSend->Value(), 100);
  EXPECT_EQ(ui->AveRcv->Value(), 200);
  EXPECT_FALSE(WhatIfReloadPending);
  // The table is computed from the reloaded inputs: 32 kbit/s, B = 4000,
  // D = (12 + 4) / 1000 = 0.016, T = 100/4000 x 2 + 200/4000 x 1 + 0.016 = 0.116;
  // RateS = 2 / 0.116 = 17.24 (100 x 17.24 / 4000 = 43.10 %), RateR = 1 / 0.116
  // = 8.62 (200 x 8.62 / 4000 = 43.10 %), NR = 1/3 x 3 = 1, response 0.116 s.
  EXPECT_EQ(form_->Grid()[1], (TWhatIfRow{"Send", "32,000", "4,000", " 17.24", "43.10%", ""}));
  EXPECT_EQ(form_->Grid()[2], (TWhatIfRow{"Receive", "32,000", "4,000", "  8.62", "43.10%", "0.116000"}));

  // The user's inputs stay over later activations, a raised and lowered
  // shared flag included.
  ui->Users->SetValue(5);
  RefreshPending = true;
  RefreshPending = false;
  form_->FormActivate();
  EXPECT_EQ(ui->Users->Value(), 5);

  // A "What If" button raises the window's own flag; a timeline pass in
  // between does not lose it.
  WhatIfReloadPending = true;
  WhatIfFromUpper = false;
  RefreshPending = false;
  form_->FormActivate();
  EXPECT_EQ(ui->Users->Value(), 1);
  EXPECT_EQ(ui->Latency->Value(), 40);
  EXPECT_EQ(ui->SendRatio->Value(), 1);
  EXPECT_EQ(ui->RcvRatio->Value(), 3);
  EXPECT_EQ(ui->AveRcv->Value(), 400);

  // A new trace reloads as well.
  ui->Users->SetValue(7);
  ResetToolboxSelection();
  form_->FormActivate();
  EXPECT_EQ(ui->Users->Value(), 1);

  ui->Host->SetValue(50);
  form_->Button1Click();
  EXPECT_EQ(ui->Host->Value(), 0) << "restored";
  EXPECT_FALSE(WhatIfReloadPending);
}

TEST_F(WhatIfWindowTest, FullDuplexSwitchesBetweenFortyAndTwentyRows) {
  Ui::WhatIfAnalysisForm* ui = form_->Form();
  WhatIfReloadPending = true;
  form_->FormActivate();
  EXPECT_EQ(ui->RespGrid->rowCount() + 1, 41);
  ui->FullDuplex->click();
  EXPECT_EQ(form_->Grid().size(), 21u);
  EXPECT_EQ(ui->RespGrid->rowCount() + 1, 21);
  EXPECT_EQ(ui->RespGrid->item(19, 0)->text(), "Send/Rcv");
  ui->FullDuplex->click();
  EXPECT_EQ(ui->RespGrid->rowCount() + 1, 41);
  EXPECT_EQ(ui->RespGrid->item(39, 0)->text(), "Receive");

  // The table takes the room a larger window gives.
  form_->show();
  form_->resize(form_->width() + 100, form_->height() + 200);
  EXPECT_EQ(ui->RespGrid->geometry().bottom(), form_->height() - 1);
  EXPECT_EQ(ui->RespGrid->geometry().right(), form_->width() - 1);
}

TEST_F(WhatIfWindowTest, CopiesTheSelectedBlockOfTheTable) {
  const TLocaleGuard locale;
  Ui::WhatIfAnalysisForm* ui = form_->Form();
  WhatIfReloadPending = true;
  form_->FormActivate();
  ui->FullDuplex->click();  // half duplex
  ui->RespGrid->setRangeSelected(QTableWidgetSelectionRange(2, 1, 3, 2), true);  // rows 3..4, columns 1..2
  form_->SpeedBtnClick();
  EXPECT_EQ(QGuiApplication::clipboard()->text(),
            "Bits/Sec\tBytes/Sec\r\n64,000\t8,000\r\n128,000\t16,000\r\n");
}

}  // namespace
