// Settings kept in the registry: every value with its default, the round
// trip through the registry, and stored texts that are not what they should be.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/RegistrySettings.h"
#include "engine/CommonData.h"
#include "library/global/OrvoGlobal.h"
#include "platform/Registry.h"

namespace {

// Checks the reading and writing of program settings against the registry. A table pairs each
// setting's section and name with one function that gives the live variable as text, one that
// changes it, and its default text. The fixture tests change variables or plant registry values,
// call the reader, and compare texts. Most of the variables are globals of the program, so state
// is reset before and after each fixture test. The table has to be built while the defaults are
// still in place, because the font row takes its default from the live font.
const std::string kKey = "\\Software\\Orvo Group\\Pelorant";

// Eight slots, matching the value names 0 to 7 in the table. The list and the flag below belong to
// this file and reach the reader and writer as arguments, unlike the other settings, which are
// globals.
std::vector<std::string> Recent(8);
bool TipWizard = true;

// One row of the table. Rows hold functions rather than values, so the same row can be asked again
// after each change or read.
struct TSetting {
  std::string Section;
  std::string Name;
  std::function<std::string()> Get;  // the variable, as text
  std::function<void()> Change;      // gives it a value other than its default
  // Written in the form Get returns, not the form stored. Orientation, for example, has "1" here,
  // while the registry holds a word such as "Landscape".
  std::string Default;
};

std::string B(bool v) { return v ? "1" : "0"; }
// Takes 64 bits so that 16-bit thresholds and signed colours alike pass through without loss.
std::string I(int64_t v) { return std::to_string(v); }
// Goes through FormatMargin, so margins are compared as text such as "0.05" and not as raw
// doubles.
std::string Margin(int i) { return FormatMargin(PageMargins[i]); }
// Joins the six font fields into one text, so a single comparison notices a change in any of them.
// A colour of 0x123456 shows up as 1193046.
std::string FontText() {
  return VisualizerFont.Name + "/" + I(VisualizerFont.Size) + "/" + I(VisualizerFont.Style) + "/" +
         I(VisualizerFont.Color) + "/" + I(VisualizerFont.Charset) + "/" + I(VisualizerFont.Pitch);
}

// The value name in the registry is the variable's own name, made by #v, so renaming a variable
// also changes the name looked up. The changed value is the default plus 7: a default of 1024
// becomes 1031, which still fits in 16 bits.
#define THRESHOLD(v, d) {"Brevicor", #v, [] { return I(v); }, [] { v = static_cast<uint16_t>(d + 7); }, I(d)}
// For flags that default to on: the change is always to false, so Get goes from "1" to "0".
#define ENABLE(v) {"Brevicor", #v, [] { return B(v); }, [] { v = false; }, "1"}

// Call this before any Change. Most defaults are literals, but the Font row calls FontText() as
// the table is built and would otherwise record the changed font as the default.
std::vector<TSetting> AllSettings() {
  std::vector<TSetting> rows;
  // The index is captured by value because the functions run long after the loop has ended. Row 3
  // changes its slot to "/traces/t3.cap", so a mix-up between slots would be noticed.
  for (int i = 0; i < 8; ++i)
    rows.push_back({"Recent Files", I(i), [i] { return Recent[i]; },
                    [i] { Recent[i] = "/traces/t" + I(i) + ".cap"; }, ""});
  rows.push_back({"Recent Files", "Last Directory", [] { return LastDirectory; },
                  [] { LastDirectory = "/traces"; }, ""});
  // These rows need no loop index, so they stand in one list that is appended below. The changed
  // values include edge cases: a negative colour for the sign, 65535 as the largest 16-bit
  // threshold, and margins of 0.0 and 0.05.
  const std::vector<TSetting> rest = {
      {"Chart Properties", "Chart Type", [] { return I(ChartOptions.ChartType); }, [] { ChartOptions.ChartType = 1; }, "0"},
      {"Chart Properties", "Show Values", [] { return I(ChartOptions.ShowValues); }, [] { ChartOptions.ShowValues = 1; }, "0"},
      {"Chart Properties", "Background On", [] { return B(ChartOptions.BackgroundOn); }, [] { ChartOptions.BackgroundOn = false; }, "1"},
      {"Chart Properties", "Show Title", [] { return B(ChartOptions.ShowTitle); }, [] { ChartOptions.ShowTitle = false; }, "1"},
      {"Chart Properties", "Show Marks", [] { return B(ChartOptions.ShowMarks); }, [] { ChartOptions.ShowMarks = false; }, "1"},
      {"Chart Properties", "Show Legend", [] { return B(ChartOptions.ShowLegend); }, [] { ChartOptions.ShowLegend = false; }, "1"},
      {"Chart Properties", "View 3D", [] { return B(ChartOptions.View3D); }, [] { ChartOptions.View3D = false; }, "1"},
      {"Chart Properties", "Top Color", [] { return I(ChartOptions.TopColor); }, [] { ChartOptions.TopColor = 0x123456; }, "16777215"},
      {"Chart Properties", "Bottom Color", [] { return I(ChartOptions.BottomColor); }, [] { ChartOptions.BottomColor = -2147483633; }, "65535"},
      THRESHOLD(ThresholdCSLowThroughput, 100),
      THRESHOLD(ThresholdCSSlowResponseTime, 100),
      THRESHOLD(ThresholdCSBusyNetwork, 2),
      THRESHOLD(ThresholdCSInefficientClient, 2),
      THRESHOLD(ThresholdIPLowTTL, 1),
      THRESHOLD(ThresholdNCPFastTransportRetransmission, 150),
      THRESHOLD(ThresholdSPXFastTransportRetransmission, 150),
      THRESHOLD(ThresholdTCPFastTransportRetransmission, 150),
      THRESHOLD(ThresholdTCPIdleTooLong, 300),
      THRESHOLD(ThresholdTCPLowMSS, 1024),
      THRESHOLD(ThresholdTCPLowWindow, 10),
      THRESHOLD(ThresholdTCPSlowAck, 250),
      {"Brevicor", "ThresholdTCPStuckWindow", [] { return I(ThresholdTCPStuckWindow); }, [] { ThresholdTCPStuckWindow = 65535; }, "2000"},
      ENABLE(EnableCSLowThroughput), ENABLE(EnableCSSlowResponseTime), ENABLE(EnableCSBusyNetwork),
      ENABLE(EnableCSInefficientClient), ENABLE(EnableEthernetCRCError), ENABLE(EnableEthernetOversized),
      ENABLE(EnableEthernetUndersized), ENABLE(EnableICMP), ENABLE(EnableIPChecksumError),
      ENABLE(EnableIPLocalRouting), ENABLE(EnableIPLowTTL), ENABLE(EnableIPMissingFragment),
      ENABLE(EnableIPXLocalRouting), ENABLE(EnableNCPFastTransportRetransmission), ENABLE(EnableNCPPacketBurst),
      ENABLE(EnableNCPServerBusy), ENABLE(EnableNCPTransportRetransmission),
      ENABLE(EnableSPXFastTransportRetransmission), ENABLE(EnableSPXTransportRetransmission),
      ENABLE(EnableTCPChecksumError), ENABLE(EnableTCPFastTransportRetransmission), ENABLE(EnableTCPIdleTooLong),
      ENABLE(EnableTCPLowMSS), ENABLE(EnableTCPResetConnection), ENABLE(EnableTCPSlowAck),
      ENABLE(EnableTCPTransportRetransmission), ENABLE(EnableTCPLowWindow), ENABLE(EnableTCPStuckWindow),
      ENABLE(EnableTCPZeroWindow), ENABLE(EnableUDPChecksumError),
      {"Visualizer", "SendPacketColor", [] { return I(SourceColor); }, [] { SourceColor = 0x00FF00; }, "16711680"},
      {"Visualizer", "ReceivePacketColor", [] { return I(DestColor); }, [] { DestColor = 0x000080; }, "8421376"},
      {"Visualizer", "Diagnostic Color", [] { return I(DiagColor); }, [] { DiagColor = 0x808080; }, "255"},
      {"Visualizer", "Cumulative Bytes (together)", [] { return B(ShowCumBytesTogether); }, [] { ShowCumBytesTogether = true; }, "0"},
      {"Visualizer", "Cumulative Bytes (separate)", [] { return B(ShowCumBytesSeparate); }, [] { ShowCumBytesSeparate = true; }, "0"},
      {"Visualizer", "Cumulative Time", [] { return B(ShowCumTime); }, [] { ShowCumTime = true; }, "0"},
      {"Visualizer", "Delta Time", [] { return B(ShowDeltaTime); }, [] { ShowDeltaTime = true; }, "0"},
      {"Visualizer", "Frame Size", [] { return B(ShowPacketSize); }, [] { ShowPacketSize = true; }, "0"},
      {"Visualizer", "Frame Number", [] { return B(ShowPacketNumber); }, [] { ShowPacketNumber = false; }, "1"},
      {"Visualizer", "Font", FontText,
       [] { VisualizerFont = {"Courier New", 11, fsBold | fsItalic, 0x123456, 0, 2}; },
       FontText()},  // the built-in font, which these tests start from
      {"Tip Wizard", "Enabled", [] { return B(TipWizard); }, [] { TipWizard = false; }, "1"},
      {"PAGESETUP", "LeftMargin", [] { return Margin(0); }, [] { PageMargins[0] = 0.05; }, "1.00"},
      {"PAGESETUP", "RightMargin", [] { return Margin(1); }, [] { PageMargins[1] = 1.25; }, "1.00"},
      {"PAGESETUP", "TopMargin", [] { return Margin(2); }, [] { PageMargins[2] = 0.0; }, "1.00"},
      {"PAGESETUP", "BottomMargin", [] { return Margin(3); }, [] { PageMargins[3] = 2.95; }, "1.00"},
      {"PAGESETUP", "Orientation", [] { return B(PagePortrait); }, [] { PagePortrait = false; }, "1"},
      {"PAGESETUP", "Header", [] { return B(PrintHeader); }, [] { PrintHeader = false; }, "1"},
      {"PAGESETUP", "Print", [] { return B(PrintToFit); }, [] { PrintToFit = false; }, "1"},
  };
  rows.insert(rows.end(), rest.begin(), rest.end());
  return rows;
}

// Removes the product's key, under which the sections are kept, so that the next Read finds no
// stored values.
void DeleteSettingsKey() {
  TRegistry reg(THive::CurrentUser);
  reg.DeleteKey(kKey);
}

// Reads into this file's two variables through the arguments; the other settings are set as
// globals by the same call.
void Read() { ReadSettings(Recent, TipWizard); }

class SettingsTest : public ::testing::Test {
 protected:
  // ResetProgramState cannot reach the two variables private to this file, so they are put back by
  // hand.
  void SetUp() override {
    apptest::ResetProgramState();
    Recent.assign(8, "");
    TipWizard = true;
  }
  void TearDown() override { apptest::ResetProgramState(); }
};

// The variables are moved off their defaults first. Without that, a reader that left a variable
// alone when its value is missing would pass unnoticed.
TEST_F(SettingsTest, EmptyRegistryGivesEveryDefault) {
  const auto rows = AllSettings();
  for (const auto& row : rows) row.Change();
  DeleteSettingsKey();
  Read();
  for (const auto& row : rows) EXPECT_EQ(row.Get(), row.Default) << row.Section << " / " << row.Name;
  // The reader must also leave the list at eight entries when nothing is stored.
  EXPECT_EQ(Recent.size(), 8u);
}

// Writes changed values, brings the variables back to their defaults, then reads again. The middle
// step matters: otherwise the variables would still hold the changed values and the last
// comparison would prove nothing.
TEST_F(SettingsTest, WrittenValuesComeBack) {
  const auto rows = AllSettings();
  for (const auto& row : rows) row.Change();
  std::vector<std::string> written;
  // Kept as text now, since Get reads the live variable and would give the default after the next
  // Read.
  for (const auto& row : rows) written.push_back(row.Get());
  WriteSettings(Recent, TipWizard);

  // Back to the defaults without touching what was written.
  const std::string hive = testenv::ReadFileBytes(HiveFileName(THive::CurrentUser));
  // Deleting the key also removes what was just written, which is why the hive's bytes were saved
  // above and are put back below.
  DeleteSettingsKey();
  Read();
  testenv::WriteFileBytes(HiveFileName(THive::CurrentUser), hive);
  // The hive file was replaced directly and not through TRegistry, so the cache is reset before
  // anything is read again.
  ResetRegistryCache();
  // No Read has followed the restored file yet, so the variables must still be at their defaults
  // here. A failure stops the test, because the round trip would then mean nothing.
  for (size_t i = 0; i < rows.size(); ++i)
    ASSERT_EQ(rows[i].Get(), rows[i].Default) << "defaults were not restored for " << rows[i].Name;

  Read();
  for (size_t i = 0; i < rows.size(); ++i)
    EXPECT_EQ(rows[i].Get(), written[i]) << rows[i].Section << " / " << rows[i].Name;
}

// Fixes the stored form itself. The round trip alone would still pass if reader and writer changed
// their format together, yet values stored earlier would no longer be understood.
TEST_F(SettingsTest, ValuesAreStoredAsTheirTexts) {
  PageMargins[0] = 0.75;
  PageMargins[1] = 1.05;
  PagePortrait = false;
  PrintHeader = false;
  EnableIPXLocalRouting = false;
  WriteSettings(Recent, TipWizard);
  struct TCase {
    const char* Section;
    const char* Name;
    const char* Text;
  } cases[] = {
      {"PAGESETUP", "LeftMargin", "0.75"},
      {"PAGESETUP", "RightMargin", "1.05"},
      {"PAGESETUP", "TopMargin", "1.00"},
      {"PAGESETUP", "Orientation", "Landscape"},
      {"PAGESETUP", "Header", "No"},
      {"PAGESETUP", "Print", "PrintToFit"},
      {"Brevicor", "EnableIPXLocalRouting", "0"},
      {"Brevicor", "EnableICMP", "1"},
      {"Brevicor", "ThresholdTCPLowMSS", "1024"},
      {"Visualizer", "SendPacketColor", "16711680"},
      {"Tip Wizard", "Enabled", "1"},
      {"Recent Files", "7", ""},
  };
  for (const auto& c : cases) {
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kKey + "\\" + c.Section)) << c.Section;
    // The fallback text tells a missing value from an empty one: slot 7 of the recent files must
    // exist and hold "".
    EXPECT_EQ(reg.ReadString(c.Name).value_or("<missing>"), c.Text) << c.Section << " / " << c.Name;
  }
  TRegistry reg(THive::CurrentUser);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey + "\\Visualizer"));
  // The font is stored as binary data, not text, so only its size is checked here; a missing value
  // counts as size 0 and fails.
  EXPECT_EQ(reg.ReadBinary("Font").value_or(std::vector<uint8_t>()).size(), FontDataSize);
}

// Stores one text per case and reads it back. Most are malformed or out of range, such as 70000
// for a 16-bit threshold, which gives 250. Others are valid and must be taken: 65535 is the upper
// limit, and "0", "0.35" and "No" show that the reader does not simply return defaults. Words must
// match in case, so "landscape" leaves the page in portrait.
TEST_F(SettingsTest, StoredTextsOutsideTheirFormTakeTheDefault) {
  struct TCase {
    const char* Section;
    const char* Name;
    const char* Stored;
    std::function<std::string()> Get;
    std::string Expected;
  } cases[] = {
      {"Brevicor", "ThresholdTCPSlowAck", "70000", [] { return I(ThresholdTCPSlowAck); }, "250"},
      {"Brevicor", "ThresholdTCPIdleTooLong", "-1", [] { return I(ThresholdTCPIdleTooLong); }, "300"},
      {"Brevicor", "ThresholdTCPLowMSS", "65535", [] { return I(ThresholdTCPLowMSS); }, "65535"},
      {"Brevicor", "ThresholdIPLowTTL", "12x", [] { return I(ThresholdIPLowTTL); }, "1"},
      {"Brevicor", "ThresholdCSBusyNetwork", "", [] { return I(ThresholdCSBusyNetwork); }, "2"},
      {"Brevicor", "ThresholdTCPLowWindow", "99999999999", [] { return I(ThresholdTCPLowWindow); }, "10"},
      {"Brevicor", "EnableICMP", "7", [] { return B(EnableICMP); }, "1"},
      {"Brevicor", "EnableTCPLowMSS", "0", [] { return B(EnableTCPLowMSS); }, "0"},
      {"Brevicor", "EnableTCPSlowAck", "no", [] { return B(EnableTCPSlowAck); }, "1"},
      {"Visualizer", "Frame Number", "-3", [] { return B(ShowPacketNumber); }, "1"},
      {"Visualizer", "Diagnostic Color", "$FF", [] { return I(DiagColor); }, "255"},
      {"Chart Properties", "Chart Type", "5", [] { return I(ChartOptions.ChartType); }, "0"},
      {"PAGESETUP", "LeftMargin", "abc", [] { return Margin(0); }, "1.00"},
      {"PAGESETUP", "RightMargin", "1,5", [] { return Margin(1); }, "1.00"},
      {"PAGESETUP", "TopMargin", "0.35", [] { return Margin(2); }, "0.35"},
      {"PAGESETUP", "BottomMargin", "-2", [] { return Margin(3); }, "1.00"},
      {"PAGESETUP", "Orientation", "landscape", [] { return B(PagePortrait); }, "1"},
      {"PAGESETUP", "Header", "No", [] { return B(PrintHeader); }, "0"},
      {"PAGESETUP", "Print", "Fit", [] { return B(PrintToFit); }, "1"},
  };
  for (const auto& c : cases) {
    // Starts each case afresh, so a variable set by the case before cannot decide the result.
    apptest::ResetProgramState();
    {
      // The inner block destroys the registry object before Read opens the settings for itself.
      TRegistry reg(THive::CurrentUser);
      ASSERT_TRUE(reg.OpenKey(kKey + "\\" + c.Section, true));
      ASSERT_TRUE(reg.WriteString(c.Name, c.Stored));
    }
    Read();
    EXPECT_EQ(c.Get(), c.Expected) << c.Section << " / " << c.Name << " stored as \"" << c.Stored << "\"";
  }
}

// The type and size of a stored value count as well as its name: the dword 5 must not become the
// threshold, and a font block of the wrong length is refused as a whole.
TEST_F(SettingsTest, AValueOfAnotherTypeIsMissing) {
  {
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey(kKey + "\\Brevicor", true));
    reg.WriteInteger("ThresholdTCPSlowAck", 5);  // a dword, not a text
    ASSERT_TRUE(reg.OpenKey(kKey + "\\Visualizer", true));
    reg.WriteBinary("Font", std::vector<uint8_t>(74, 1));  // one byte short
  }
  // Taken before Read, because FontText shows the font as it is at the moment of the call.
  const std::string builtInFont = FontText();
  Read();
  EXPECT_EQ(ThresholdTCPSlowAck, 250);
  EXPECT_EQ(FontText(), builtInFont);
}

// "Whole" refers to the text, not to integers: 0.05 and 1.25 are accepted, but a blank or comma
// anywhere makes the text invalid. Invalid texts give 1.0, as do nan, inf, the negative -0.5, and
// 1e400, which is too large for a double. No fixture is needed, since the functions are only given
// arguments.
TEST(MarginTextTest, ConvertsOnlyWholeNumbers) {
  const struct {
    const char* Text;
    double Value;
  } cases[] = {{"1.0", 1.0}, {"0.05", 0.05}, {"2", 2.0}, {"1.25", 1.25}, {"", 1.0},
               {" 1.5", 1.0}, {"1.5 ", 1.0}, {"1,5", 1.0}, {"nan", 1.0}, {"inf", 1.0},
               {"1e400", 1.0}, {"-0.5", 1.0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseMargin(c.Text), c.Value) << '"' << c.Text << '"';
  EXPECT_EQ(FormatMargin(1.0), "1.00");
  EXPECT_EQ(FormatMargin(0.05), "0.05");
  // Formatting, parsing and formatting again must not drift, or a margin could change with each
  // save.
  EXPECT_EQ(FormatMargin(ParseMargin(FormatMargin(0.35))), "0.35");
}

}  // namespace
