// The problem-detection settings dialog: the list, the editor of the
// selected rule, the working copies, and what OK, Cancel and Escape commit.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <memory>

#include "AppTestSupport.h"
#include "TextFitCheck.h"
#include "engine/CommonData.h"
#include "library/BetterSpinEdit.h"
#include "app/analysis/ProblemRules.h"
#include "toolbox/Settings.h"
#include "ui_ProblemSettings.h"

namespace {

// Drives the settings dialog through its widgets and compares three places: what the editor shows,
// the Pending working copies, and the committed Enable and Threshold globals. Showing the dialog
// loads the committed values; selecting a rule fills the editor from its working copy, and edits
// go back only there. Button2 commits everything and sets RefreshPending, while Button6 and Escape
// discard it. As the globals outlive a test, the fixture resets them before the dialog is created
// and again after it is destroyed. The last two tests check that captions and texts fit their
// boxes.
class ProblemSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::ResetProgramState();  // every rule on, every threshold at its default
    dialog_ = std::make_unique<TProblemSettings>();
    ui_ = dialog_->Form();
    dialog_->show();  // activation: check marks and working copies from the settings
  }
  void TearDown() override {
    dialog_.reset();
    apptest::ResetProgramState();
  }
  // The assertion leaves only this helper, not the calling test, which would then go on with the
  // rule selected before.
  void Select(const char* text) {
    QListWidgetItem* item = dialog_->Entry(text);
    ASSERT_NE(item, nullptr) << text;
    ui_->SettingBox->setCurrentItem(item);
  }
  // The text must be an existing entry, as the item is used without a test. Changing the mark does
  // not select the rule, so the editor stays where it was.
  void Check(const char* text, bool on) {
    dialog_->Entry(text)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
  }
  // Types a value and commits it as Enter does.
  void TypeValue(int value) {
    ui_->ValueSpinEdit->setFocus();
    // Selecting the old number first makes the typed digits replace it instead of being inserted
    // into it.
    ui_->ValueSpinEdit->selectAll();
    QTest::keyClicks(ui_->ValueSpinEdit, QString::number(value));
    QTest::keyClick(ui_->ValueSpinEdit, Qt::Key_Return);
  }

  std::unique_ptr<TProblemSettings> dialog_;
  // Obtained from dialog_ and usable only as long as that dialog exists.
  Ui::ProblemSettings* ui_ = nullptr;
};

TEST_F(ProblemSettingsTest, ListShowsTheRulesSortedAndChecked) {
  ASSERT_EQ(ui_->SettingBox->count(), ProblemRuleCount);
  for (int i = 0; i < ProblemRuleCount; ++i) {
    // Rows follow the rule table one to one, so a row number is also a rule number.
    EXPECT_EQ(ui_->SettingBox->item(i)->text(), ProblemRules[size_t(i)].ListText);
    EXPECT_EQ(ui_->SettingBox->item(i)->checkState(), Qt::Checked);
  }
  EXPECT_EQ(dialog_->windowTitle(), "Pelorant Brevicor(tm) Settings");
  EXPECT_EQ(dialog_->size(), QSize(488, 399));
}

TEST_F(ProblemSettingsTest, SelectedRuleShowsItsEditorAndTexts) {
  const struct {
    const char* Text;
    bool Spin;
    int Value, Min, Max;
    const char* Unit;
    bool Track;
    const char* Sensitivity;
  } cases[] = {
      {"TCP Slow Acknowledgement (ms)", true, 250, 1, 65535, "milliseconds", false, nullptr},
      {"TCP Low Starting MSS", true, 1024, 128, 65535, "", false, nullptr},
      {"TCP Stuck Window (ms)", true, 2000, 100, 50000, "milliseconds", false, nullptr},
      {"C/S Low Server to Client Thput (Kbytes/sec)", true, 100, 1, 65535, "Kbytes/sec", false, nullptr},
      {"C/S Busy Network or Server", false, 0, 0, 0, nullptr, true, "Medium"},
      {"TCP Checksum Error", false, 0, 0, 0, nullptr, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    Select(c.Text);
    EXPECT_EQ(ui_->TitleMemo->toPlainText(), c.Text);
    // A widget counts as visible only while its window is shown as well, so these checks depend on
    // the fixture having opened the dialog.
    EXPECT_EQ(ui_->ValueSpinEdit->isVisible(), c.Spin);
    EXPECT_EQ(ui_->TrackBar1->isVisible(), c.Track);
    // The label and the restore button appear with either kind of editor and are hidden for a rule
    // that is only a switch.
    EXPECT_EQ(ui_->RestoreDefaultButton->isVisible(), c.Spin || c.Track);
    EXPECT_EQ(ui_->Label1->isVisible(), c.Spin || c.Track);
    if (c.Spin) {
      EXPECT_EQ(ui_->ValueSpinEdit->Value(), c.Value);
      EXPECT_EQ(ui_->ValueSpinEdit->MinValue(), c.Min);
      EXPECT_EQ(ui_->ValueSpinEdit->MaxValue(), c.Max);
      EXPECT_EQ(ui_->Label3->text(), c.Unit);
      EXPECT_EQ(ui_->Label1->text(), "Value");
      EXPECT_EQ(ui_->Label1->x(), 275);
    }
    if (c.Track) {
      EXPECT_EQ(ui_->Label4->text(), c.Sensitivity);
      EXPECT_TRUE(ui_->Label4->isVisible());
      EXPECT_EQ(ui_->Label1->text(), "Sensitivity");
      EXPECT_EQ(ui_->Label1->x(), 273);
    }
  }
  // The TCP checksum rule shares causes and remedies with IP and UDP.
  EXPECT_TRUE(ui_->DescriptionMemo->toPlainText().startsWith("The TCP header and/or data is in error."));
  // The selection is still the last row of the table, TCP Checksum Error, so that row has to stay
  // last.
  const QString causes = ui_->CausesMemo->toPlainText();
  Select("UDP Checksum Error");
  EXPECT_EQ(ui_->CausesMemo->toPlainText(), causes);
  EXPECT_TRUE(ui_->RemedyMemo->toPlainText().contains("\"Ethernet CRC Error\""));
}

TEST_F(ProblemSettingsTest, WorkingCopiesStayPerRuleUntilOk) {
  Select("TCP Slow Acknowledgement (ms)");
  TypeValue(400);
  Select("TCP Fast Retransmission (ms)");  // rewriting the editor stores nothing
  EXPECT_EQ(ui_->ValueSpinEdit->Value(), 150);
  Select("TCP Low Window (percent of max window)");
  TypeValue(500);  // clamped into 1..99
  // The 500 typed above exceeds this rule's maximum, and it is the limited value that reaches the
  // working copy.
  EXPECT_EQ(PendingTCPLowWindow, 99);
  Select("C/S Inefficient Client");
  // The default is 2, so 3 is a real change; a slider set to the value it already has would send
  // no signal.
  ui_->TrackBar1->setValue(3);
  EXPECT_EQ(ui_->Label4->text(), "High");
  Select("TCP Slow Acknowledgement (ms)");
  EXPECT_EQ(ui_->ValueSpinEdit->Value(), 400);
  EXPECT_EQ(ThresholdTCPSlowAck, 250) << "nothing committed yet";
  // This rule was selected right after 400 was typed for another one. Its copy must still be 150,
  // which shows that filling the editor is not taken for an edit.
  EXPECT_EQ(PendingTCPFastTransportRetransmission, 150);

  Check("NCP Fast Retransmission (ms)", false);
  // Cleared first, so that finding it set afterwards proves that OK did it.
  RefreshPending = false;
  QTest::mouseClick(ui_->Button2, Qt::LeftButton);
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_TRUE(RefreshPending);
  EXPECT_EQ(ThresholdTCPSlowAck, 400);
  EXPECT_EQ(ThresholdTCPLowWindow, 99);
  EXPECT_EQ(ThresholdCSInefficientClient, 3);
  EXPECT_EQ(ThresholdTCPFastTransportRetransmission, 150);
  EXPECT_FALSE(EnableNCPFastTransportRetransmission);
  // The neighbouring rules stay on: only the NCP fast switch was unticked, not the ordinary NCP
  // one or the fast one for TCP.
  EXPECT_TRUE(EnableNCPTransportRetransmission);
  EXPECT_TRUE(EnableTCPFastTransportRetransmission);
}

TEST_F(ProblemSettingsTest, CancelAndEscapeDiscardEverything) {
  for (const bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "Cancel");
    // Needed for the second pass, because the first one ended with the dialog hidden. In the first
    // pass it is already open.
    dialog_->show();
    Select("IP Low TTL");
    TypeValue(30);
    QTest::mouseClick(ui_->DisableAllButton, Qt::LeftButton);
    RefreshPending = false;
    if (escape)
      QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    else
      QTest::mouseClick(ui_->Button6, Qt::LeftButton);
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_FALSE(RefreshPending);
    EXPECT_EQ(ThresholdIPLowTTL, 1);
    // Disable All cleared the marks in the list, but the switches behind them must all still be
    // on.
    for (const auto& rule : ProblemRules) EXPECT_TRUE(*rule.Enable) << rule.ListText;
  }
  // The next activation shows the committed state again.
  dialog_->show();
  Select("IP Low TTL");
  EXPECT_EQ(ui_->ValueSpinEdit->Value(), 1);
  EXPECT_EQ(dialog_->Entry("TCP Zero Window")->checkState(), Qt::Checked);
}

TEST_F(ProblemSettingsTest, DisableAllThenOkSwitchesEveryRuleOff) {
  QTest::mouseClick(ui_->DisableAllButton, Qt::LeftButton);
  QTest::mouseClick(ui_->Button2, Qt::LeftButton);
  for (const auto& rule : ProblemRules) EXPECT_FALSE(*rule.Enable) << rule.ListText;

  // Enable All turns the marks on again, committed only by OK.
  dialog_->show();
  // Opening the dialog reads the marks from the switches again, so the state committed a moment
  // ago appears.
  EXPECT_EQ(dialog_->Entry("ICMP Error Reports")->checkState(), Qt::Unchecked);
  QTest::mouseClick(ui_->EnableAllButton, Qt::LeftButton);
  QTest::mouseClick(ui_->Button2, Qt::LeftButton);
  for (const auto& rule : ProblemRules) EXPECT_TRUE(*rule.Enable) << rule.ListText;
}

TEST_F(ProblemSettingsTest, RestoreDefaultsActOnWorkingCopies) {
  // These globals are changed behind the open dialog, whose working copies were loaded earlier. It
  // has to be hidden first, since showing a visible dialog would not activate it again.
  ThresholdTCPSlowAck = 900;
  ThresholdCSBusyNetwork = 3;
  ThresholdTCPLowMSS = 200;
  EnableICMP = false;
  dialog_->hide();
  dialog_->show();  // the next activation picks the committed values up
  Select("TCP Slow Acknowledgement (ms)");
  EXPECT_EQ(ui_->ValueSpinEdit->Value(), 900);
  QTest::mouseClick(ui_->RestoreDefaultButton, Qt::LeftButton);
  EXPECT_EQ(ui_->ValueSpinEdit->Value(), 250);
  // The 200 set above is not this rule's default of 1024, so a button that restored too much would
  // be noticed here.
  EXPECT_EQ(PendingTCPLowMSS, 200) << "only the selected rule";

  QTest::mouseClick(ui_->RestoreAllDefaultsButton, Qt::LeftButton);
  EXPECT_EQ(dialog_->Entry("ICMP Error Reports")->checkState(), Qt::Checked);
  for (const auto& rule : ProblemRules) {
    // Rules that are only switches have no working copy, and the call returns null for them.
    if (uint16_t* pending = PendingThreshold(rule.Rule)) {
      EXPECT_EQ(*pending, rule.Default) << rule.ListText;
    }
  }
  EXPECT_EQ(ThresholdCSBusyNetwork, 3) << "takes effect only with OK";
  QTest::mouseClick(ui_->Button2, Qt::LeftButton);
  for (const auto& rule : ProblemRules) {
    // This includes the ICMP rule switched off at the start: restoring all defaults also ticks
    // every mark.
    EXPECT_TRUE(*rule.Enable) << rule.ListText;
    if (rule.Threshold) {
      EXPECT_EQ(*rule.Threshold, rule.Default) << rule.ListText;
    }
  }
}

}  // namespace

// "Description", "Possible" / "Causes" and "Possible" / "Remedies" end at
// the right edge of their boxes, whatever each line's width.
TEST_F(ProblemSettingsTest, CaptionLinesEndAtTheRightEdge) {
  // The line layouts read below are there only once the window has really been shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  for (QPlainTextEdit* memo : {ui_->Memo5, ui_->Memo1, ui_->Memo2}) {
    SCOPED_TRACE(memo->objectName().toStdString());
    for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) {
      ASSERT_NE(b.layout(), nullptr);
      ASSERT_GT(b.layout()->lineCount(), 0);
      const QTextLine line = b.layout()->lineAt(0);
      // The natural rectangle covers just the text, the other one the whole line. Their right
      // edges meet only if the text is right-aligned; one pixel is allowed for rounding.
      EXPECT_NEAR(line.naturalTextRect().right(), line.rect().right(), 1.0) << b.text().toStdString();
    }
  }
}

// Each rule's editor, unit and texts show whole, every sensitivity word too.
TEST_F(ProblemSettingsTest, EveryRuleShowsItsTextsWhole) {
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
  for (int i = 0; i < ui_->SettingBox->count(); ++i) {
    SCOPED_TRACE(ui_->SettingBox->item(i)->text().toStdString());
    ui_->SettingBox->setCurrentRow(i);
    // Asks whether the slider is shown within the dialog. If so, each of the three sensitivity
    // words is tried, as their widths differ; any other rule needs one pass.
    const int positions = ui_->TrackBar1->isVisibleTo(dialog_.get()) ? 3 : 1;
    for (int p = 1; p <= positions; ++p) {
      if (positions > 1) ui_->TrackBar1->setValue(p);
      textfit::ExpectTextsFit(dialog_.get());
    }
  }
}
