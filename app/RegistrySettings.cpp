/*
 * Moves the program's settings between per-user registry sections and global variables. Tables
 * pair value names with the variables they fill, so ReadSettings and WriteSettings walk the same
 * rows and cannot drift apart. Numbers and switches are stored as decimal text, and a missing,
 * malformed or out-of-range one is replaced by its default while reading. WriteSettings stores
 * whatever the globals hold at that moment, so ReadSettings has to run first or the stored values
 * are overwritten with the initial ones.
 */
#include "app/RegistrySettings.h"

#include <QFont>
#include <QString>
#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "app/analysis/ProblemRules.h"
#include "engine/CommonData.h"
#include "library/global/OrvoGlobal.h"
#include "platform/Registry.h"

TChartOptions ChartOptions;

namespace {

// One row serves both directions: ReadSettings fills the variable or falls back to the default,
// WriteSettings stores it under the same name.
struct TColorSetting {
  const char* Name;
  int32_t* Variable;
  int32_t Default;
};

const TColorSetting kVisualizerColors[] = {
    {"SendPacketColor", &SourceColor, 16711680},
    {"ReceivePacketColor", &DestColor, 8421376},
    {"Diagnostic Color", &DiagColor, 255},
};

struct TSwitchSetting {
  const char* Name;
  bool* Variable;
  bool Default;
};

const TSwitchSetting kVisualizerSwitches[] = {
    {"Cumulative Bytes (together)", &ShowCumBytesTogether, false},
    {"Cumulative Bytes (separate)", &ShowCumBytesSeparate, false},
    {"Cumulative Time", &ShowCumTime, false},
    {"Delta Time", &ShowDeltaTime, false},
    {"Frame Size", &ShowPacketSize, false},
    {"Frame Number", &ShowPacketNumber, true},
};

const char* const kMarginNames[4] = {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin"};

// Adds the separating backslash itself, so section names are passed without one.
std::string SectionKey(const char* section) { return std::string(kSettingsKey) + "\\" + section; }

// A whole decimal integer of 32 bits, optionally signed; nothing else.
std::optional<int64_t> ParseDecimal(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  // The increment consumes either sign, but only a minus makes the number negative.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  // Reached for an empty text and for a sign with no digits after it.
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    // The limit is one above INT32_MAX so that the digits of -2147483648 get through. Checking
    // after each digit also keeps a long digit string from overflowing the 64-bit value.
    if (value > 2147483648LL) return std::nullopt;
  }
  value = negative ? -value : value;
  // Without a minus, 2147483648 passes the loop and is turned down here; with one it is accepted
  // as INT32_MIN.
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return value;
}

// Reads from one open section; a missing section reads as all defaults.
class TSectionReader {
 public:
  // If the section cannot be opened, FOpen stays false and Text returns nothing, which makes the
  // typed readers below return their defaults.
  explicit TSectionReader(const char* section) { FOpen = FReg.OpenKeyReadOnly(SectionKey(section)); }
  std::optional<std::string> Text(const char* name) const {
    return FOpen ? FReg.ReadString(name) : std::nullopt;
  }
  std::optional<int64_t> Integer(const char* name) const {
    const auto text = Text(name);
    return text ? ParseDecimal(*text) : std::nullopt;
  }
  int64_t IntegerIn(const char* name, int64_t def, int64_t lo, int64_t hi) const {
    // An out-of-range number is replaced by the default, not moved to the nearest limit: with the
    // range 0 to 1, a stored 5 gives def.
    const auto v = Integer(name);
    return v && *v >= lo && *v <= hi ? *v : def;
  }
  bool Bool(const char* name, bool def) const {
    // Any nonzero number counts as true, so "2" and "-1" do too; a text that is not a number, such
    // as "true", gives the default.
    const auto v = Integer(name);
    return v ? *v != 0 : def;
  }
  // One of two words, compared case-sensitively: false only for the second
  // word, so a missing or foreign text means the first.
  bool NotWord(const char* name, const char* secondWord) const {
    const auto text = Text(name);
    return !text || *text != secondWord;
  }

 private:
  TRegistry FReg{THive::CurrentUser};
  bool FOpen = false;
};

class TSectionWriter {
 public:
  // Opens for writing and creates a missing section. When that fails, the writes below do nothing.
  explicit TSectionWriter(const char* section) { FOpen = FReg.OpenKey(SectionKey(section), true); }
  void Text(const char* name, const std::string& value) {
    if (FOpen) FReg.WriteString(name, value);
  }
  void Integer(const char* name, int64_t value) { Text(name, std::to_string(value)); }
  void Bool(const char* name, bool value) { Text(name, value ? "1" : "0"); }

 private:
  TRegistry FReg{THive::CurrentUser};
  bool FOpen = false;
};

// Builds the Qt font from the stored description; ToFontSpec is the reverse, and the two must
// cover the same attributes or a font changes between reading and writing.
TFont ToTFont(const TFontSpec& spec) {
  TFont font;
  font.Font = QFont(QString::fromLatin1(spec.Name.data(), static_cast<qsizetype>(spec.Name.size())));
  // Qt accepts only point sizes above zero, so an unset or negative size becomes 8.
  font.Font.setPointSize(spec.Size > 0 ? spec.Size : 8);
  font.Font.setBold((spec.Style & fsBold) != 0);
  font.Font.setItalic((spec.Style & fsItalic) != 0);
  font.Font.setUnderline((spec.Style & fsUnderline) != 0);
  font.Font.setStrikeOut((spec.Style & fsStrikeOut) != 0);
  font.Font.setFixedPitch(spec.Pitch == 2);
  font.Color = static_cast<TColor>(spec.Color);
  font.Charset = spec.Charset;
  font.Pitch = spec.Pitch;
  return font;
}

TFontSpec ToFontSpec(const TFont& font) {
  TFontSpec spec;
  spec.Name = font.Font.family().toLatin1().toStdString();
  // Qt reports -1 for a font sized in pixels; ToTFont later turns that into 8.
  spec.Size = font.Font.pointSize();
  spec.Style = static_cast<uint8_t>((font.Font.bold() ? fsBold : 0) | (font.Font.italic() ? fsItalic : 0) |
                                    (font.Font.underline() ? fsUnderline : 0) |
                                    (font.Font.strikeOut() ? fsStrikeOut : 0));
  spec.Color = static_cast<int32_t>(font.Color);
  spec.Charset = font.Charset;
  spec.Pitch = font.Pitch;
  return spec;
}

}  // namespace

// Uses from_chars because it ignores the locale, so the point stays the decimal separator
// everywhere. The whole text must be consumed: "0.75" gives 0.75, while "0,75" stops at the comma
// and "1e1" at the e, and both give 1.0.
double ParseMargin(const std::string& text) {
  double value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  // The finite check is needed because from_chars also accepts "inf" and "nan".
  if (text.empty() || ec != std::errc() || end != last || !std::isfinite(value) || value < 0) return 1.0;
  return value;
}

// Writes what ParseMargin can read back, whatever the locale: 1.5 becomes "1.50".
std::string FormatMargin(double inches) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, inches, std::chars_format::fixed, 2);
  // Fixed notation of a number with more than 61 integer digits does not fit the 64 characters;
  // the default margin is written instead.
  if (ec != std::errc()) return "1.00";
  return std::string(buf, end);
}

void ReadSettings(std::vector<std::string>& recentFiles, bool& tipWizardEnabled) {
  {
    TRegistry reg(THive::CurrentUser);
    reg.OpenKey(kSettingsKey, true);  // created when missing
  }
  {
    const TSectionReader s("Recent Files");
    // Gives the list exactly kRecentFileCount entries whatever the caller passed in, so the
    // indexing below stays in range.
    recentFiles.assign(kRecentFileCount, std::string());
    for (int i = 0; i < kRecentFileCount; ++i) recentFiles[i] = s.Text(std::to_string(i).c_str()).value_or("");
    LastDirectory = s.Text("Last Directory").value_or("");
  }
  {
    // The chart-properties dialog's controls take these from ChartOptions.
    const TSectionReader s("Chart Properties");
    // A fresh object supplies the defaults, so they are kept in one place, the member initialisers
    // of TChartOptions.
    const TChartOptions d;
    ChartOptions.ChartType = static_cast<int32_t>(s.IntegerIn("Chart Type", d.ChartType, 0, 1));
    ChartOptions.ShowValues = static_cast<int32_t>(s.IntegerIn("Show Values", d.ShowValues, 0, 1));
    ChartOptions.BackgroundOn = s.Bool("Background On", d.BackgroundOn);
    ChartOptions.ShowTitle = s.Bool("Show Title", d.ShowTitle);
    ChartOptions.ShowMarks = s.Bool("Show Marks", d.ShowMarks);
    ChartOptions.ShowLegend = s.Bool("Show Legend", d.ShowLegend);
    ChartOptions.View3D = s.Bool("View 3D", d.View3D);
    ChartOptions.TopColor = static_cast<int32_t>(s.IntegerIn("Top Color", d.TopColor, INT32_MIN, INT32_MAX));
    ChartOptions.BottomColor =
        static_cast<int32_t>(s.IntegerIn("Bottom Color", d.BottomColor, INT32_MIN, INT32_MAX));
  }
  {
    const TSectionReader s("Brevicor");
    // A stored value that does not fit the 16-bit variable takes the default.
    for (const TProblemRule r : RegistryThresholdOrder) {
      // The range check comes before the cast on purpose: a stored 70000 would otherwise wrap to
      // 4464 instead of giving the default.
      const TProblemRuleInfo& t = RuleInfo(r);
      *t.Threshold = static_cast<uint16_t>(s.IntegerIn(t.ThresholdName, t.Default, 0, 65535));
    }
  }
  {
    const TSectionReader s("Visualizer");
    for (const auto& c : kVisualizerColors)
      *c.Variable = static_cast<int32_t>(s.IntegerIn(c.Name, c.Default, INT32_MIN, INT32_MAX));
    // The font is one binary value under the section's full key; without it
    // the timeline keeps its design font.
    VisualizerFont = TFontSpec{};
    // The loader works on a TFont while the setting is kept as a TFontSpec, hence the conversion
    // both ways. The result is copied back only on success, so a failed load leaves the reset spec
    // in place.
    TFont font = ToTFont(VisualizerFont);
    if (LoadFontFromRegistry(font, SectionKey("Visualizer"), "Font")) VisualizerFont = ToFontSpec(font);
    for (const auto& w : kVisualizerSwitches) *w.Variable = s.Bool(w.Name, w.Default);
  }
  {
    const TSectionReader s("Brevicor");
    // A rule without a stored switch is on.
    for (const TProblemRule r : RegistryEnableOrder) *RuleInfo(r).Enable = s.Bool(RuleInfo(r).EnableName, true);
  }
  {
    const TSectionReader s("Tip Wizard");
    tipWizardEnabled = s.Bool("Enabled", true);
  }
  {
    const TSectionReader s(kPageSetupSection);
    // A missing margin is given as the text "1.0", so it takes the same path as a stored one.
    for (int i = 0; i < 4; ++i) PageMargins[i] = ParseMargin(s.Text(kMarginNames[i]).value_or("1.0"));
    PagePortrait = s.NotWord("Orientation", "Landscape");
    PrintHeader = s.NotWord("Header", "No");
    PrintToFit = s.NotWord("Print", "Proportional");
  }
}

void WriteSettings(const std::vector<std::string>& recentFiles, bool tipWizardEnabled) {
  // Declared ahead of the writers, so it is destroyed after all of them and spans every write in
  // this function.
  TRegistryBatch batch;  // one save for every value
  {
    TSectionWriter s("Recent Files");
    // Empty strings are written for the unused slots too, so that names from an earlier, longer
    // list do not come back at the next read.
    for (int i = 0; i < kRecentFileCount; ++i)
      s.Text(std::to_string(i).c_str(), static_cast<size_t>(i) < recentFiles.size() ? recentFiles[i] : "");
    s.Text("Last Directory", LastDirectory);
  }
  {
    TSectionWriter s("Chart Properties");
    s.Integer("Chart Type", ChartOptions.ChartType);
    s.Integer("Show Values", ChartOptions.ShowValues);
    s.Bool("Background On", ChartOptions.BackgroundOn);
    s.Bool("Show Title", ChartOptions.ShowTitle);
    s.Bool("Show Marks", ChartOptions.ShowMarks);
    s.Bool("Show Legend", ChartOptions.ShowLegend);
    s.Bool("View 3D", ChartOptions.View3D);
    s.Integer("Top Color", ChartOptions.TopColor);
    s.Integer("Bottom Color", ChartOptions.BottomColor);
  }
  {
    TSectionWriter s("Tip Wizard");
    s.Bool("Enabled", tipWizardEnabled);
  }
  // Takes the full key path and not a section writer, and has to use the same key and value name
  // as the load in ReadSettings.
  SaveFontToRegistry(ToTFont(VisualizerFont), SectionKey("Visualizer"), "Font");
  {
    TSectionWriter s("Visualizer");
    for (const auto& c : kVisualizerColors) s.Integer(c.Name, *c.Variable);
    for (const auto& w : kVisualizerSwitches) s.Bool(w.Name, *w.Variable);
  }
  {
    TSectionWriter s("Brevicor");
    // Both lists go into one section, so a threshold and a switch must not share a value name.
    for (const TProblemRule r : RegistryThresholdOrder) s.Integer(RuleInfo(r).ThresholdName, *RuleInfo(r).Threshold);
    for (const TProblemRule r : RegistryEnableOrder) s.Bool(RuleInfo(r).EnableName, *RuleInfo(r).Enable);
  }
  {
    TSectionWriter s(kPageSetupSection);
    // ReadSettings compares with "Landscape", "Proportional" and "No" case-sensitively; a change
    // of spelling here would make those choices read back as the opposite.
    s.Text("Orientation", PagePortrait ? "Portrait" : "Landscape");
    s.Text("Print", PrintToFit ? "PrintToFit" : "Proportional");
    s.Text("Header", PrintHeader ? "Yes" : "No");
    // Two decimals: the print dialog steps margins by 0.05 inch.
    for (int i = 0; i < 4; ++i) s.Text(kMarginNames[i], FormatMargin(PageMargins[i]));
  }
}
