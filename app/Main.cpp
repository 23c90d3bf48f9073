#include "app/Main.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QIcon>
#include <QPainter>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QPixmap>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/About.h"
#include "app/ClientServerExpert.h"
#include "app/DlcErrorExpert.h"
#include "app/FileSummary.h"
#include "app/Preselection.h"
#include "app/Printer.h"
#include "app/RingMap.h"
#include "app/Program.h"
#include "app/Splash.h"
#include "app/TechnicalSupport.h"
#include "engine/CommonData.h"
#include "engine/ImportNames.h"
#include "engine/dialogs/PortsForm.h"
#include "engine/ReadTraceFile.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"
#include "engine/TraceModel.h"
#include "library/Colors.h"
#include "library/OrvoClasses.h"
#include "library/global/OrvoGlobal.h"
#include "platform/EventPump.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/Folders.h"
#include "app/analysis/ProblemRules.h"
#include "app/analysis/ToolboxSelection.h"
#include "ui_MainForm.h"

TMainForm* MainForm = nullptr;
TChartOptions ChartOptions;
std::array<QString, kTipCount> TipTexts;
TTipSet CurrentTips;
QPixmap* CheckBitmap = nullptr;
int32_t DuplexFactor = 1;

void ShowMainMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

TMainMessageBox MainMessageBox = ShowMainMessageBox;

// ---------------------------------------------------------------------------
// Settings

namespace {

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

std::string SectionKey(const char* section) { return std::string(kSettingsKey) + "\\" + section; }

// A whole decimal integer of 32 bits, optionally signed; nothing else.
std::optional<int64_t> ParseDecimal(const std::string& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL) return std::nullopt;
  }
  value = negative ? -value : value;
  if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
  return value;
}

// Reads from one open section; a missing section reads as all defaults.
class TSectionReader {
 public:
  explicit TSectionReader(const char* section) { FOpen = FReg.OpenKeyReadOnly(SectionKey(section)); }
  std::optional<std::string> Text(const char* name) const {
    return FOpen ? FReg.ReadString(name) : std::nullopt;
  }
  std::optional<int64_t> Integer(const char* name) const {
    const auto text = Text(name);
    return text ? ParseDecimal(*text) : std::nullopt;
  }
  int64_t IntegerIn(const char* name, int64_t def, int64_t lo, int64_t hi) const {
    const auto v = Integer(name);
    return v && *v >= lo && *v <= hi ? *v : def;
  }
  bool Bool(const char* name, bool def) const {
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

TFont ToTFont(const TFontSpec& spec) {
  TFont font;
  font.Font = QFont(QString::fromLatin1(spec.Name.data(), static_cast<qsizetype>(spec.Name.size())));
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

double ParseMargin(const std::string& text) {
  double value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::fixed);
  if (text.empty() || ec != std::errc() || end != last || !std::isfinite(value) || value < 0) return 1.0;
  return value;
}

std::string FormatMargin(double inches) {
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, inches, std::chars_format::fixed, 2);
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
    recentFiles.assign(kRecentFileCount, std::string());
    for (int i = 0; i < kRecentFileCount; ++i) recentFiles[i] = s.Text(std::to_string(i).c_str()).value_or("");
    LastDirectory = s.Text("Last Directory").value_or("");
  }
  {
    // The chart-properties dialog's controls take these from ChartOptions.
    const TSectionReader s("Chart Properties");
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
    TFont font = ToTFont(VisualizerFont);
    if (LoadFontFromRegistry(font, SectionKey("Visualizer"), "Font")) VisualizerFont = ToFontSpec(font);
    for (const auto& w : kVisualizerSwitches) *w.Variable = s.Bool(w.Name, w.Default);
  }
  {
    const TSectionReader s("Brevicor");
    for (const TProblemRule r : RegistryEnableOrder) *RuleInfo(r).Enable = s.Bool(RuleInfo(r).EnableName, true);
  }
  {
    const TSectionReader s("Tip Wizard");
    tipWizardEnabled = s.Bool("Enabled", true);
  }
  {
    const TSectionReader s(kPageSetupSection);
    for (int i = 0; i < 4; ++i) PageMargins[i] = ParseMargin(s.Text(kMarginNames[i]).value_or("1.0"));
    PagePortrait = s.NotWord("Orientation", "Landscape");
    PrintHeader = s.NotWord("Header", "No");
    PrintToFit = s.NotWord("Print", "Proportional");
  }
}

void WriteSettings(const std::vector<std::string>& recentFiles, bool tipWizardEnabled) {
  TRegistryBatch batch;  // one save for every value
  {
    TSectionWriter s("Recent Files");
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
  SaveFontToRegistry(ToTFont(VisualizerFont), SectionKey("Visualizer"), "Font");
  {
    TSectionWriter s("Visualizer");
    for (const auto& c : kVisualizerColors) s.Integer(c.Name, *c.Variable);
    for (const auto& w : kVisualizerSwitches) s.Bool(w.Name, *w.Variable);
  }
  {
    TSectionWriter s("Brevicor");
    for (const TProblemRule r : RegistryThresholdOrder) s.Integer(RuleInfo(r).ThresholdName, *RuleInfo(r).Threshold);
    for (const TProblemRule r : RegistryEnableOrder) s.Bool(RuleInfo(r).EnableName, *RuleInfo(r).Enable);
  }
  {
    TSectionWriter s(kPageSetupSection);
    s.Text("Orientation", PagePortrait ? "Portrait" : "Landscape");
    s.Text("Print", PrintToFit ? "PrintToFit" : "Proportional");
    s.Text("Header", PrintHeader ? "Yes" : "No");
    // Two decimals: the print dialog steps margins by 0.05 inch.
    for (int i = 0; i < 4; ++i) s.Text(kMarginNames[i], FormatMargin(PageMargins[i]));
  }
}

// ---------------------------------------------------------------------------
// Placement store

namespace {

void PutInt32(std::vector<uint8_t>& b, size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt32(const std::vector<uint8_t>& b, size_t at) {
  uint32_t u = 0;
  for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(b[at + i]) << (8 * i);
  return static_cast<int32_t>(u);
}

// Clamps one axis: a window larger than the screen shrinks to it, and one
// that sticks out moves back in.
void ClampAxis(int32_t& pos, int32_t& size, int32_t screen) { FitAxis(pos, size, 0, screen); }

}  // namespace

std::vector<uint8_t> EncodeFormPlacement(const TFormPlacement& p) {
  std::vector<uint8_t> b(FormPlacementSize);
  PutInt32(b, 0, p.Height);
  PutInt32(b, 4, p.Left);
  PutInt32(b, 8, p.Top);
  PutInt32(b, 12, p.Width);
  b[16] = p.WindowState;
  return b;
}

std::optional<TFormPlacement> DecodeFormPlacement(const std::vector<uint8_t>& bytes) {
  if (bytes.size() != FormPlacementSize) return std::nullopt;
  TFormPlacement p;
  p.Height = GetInt32(bytes, 0);
  p.Left = GetInt32(bytes, 4);
  p.Top = GetInt32(bytes, 8);
  p.Width = GetInt32(bytes, 12);
  p.WindowState = bytes[16];
  if (p.Width <= 0 || p.Height <= 0 || p.WindowState > 2) return std::nullopt;
  return p;
}

void ClampFormPlacement(TFormPlacement& p, int32_t screenWidth, int32_t screenHeight) {
  if (p.WindowState == 2) return;
  ClampAxis(p.Left, p.Width, screenWidth);
  ClampAxis(p.Top, p.Height, screenHeight);
}

// ---------------------------------------------------------------------------
// Vendor table

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool LoadOUIFileFrom(const std::string& path) {
  OUITable.assign(1, TOUIEntry{});
  OUICount = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<TOUIEntry> entries;
  entries.reserve(500);
  std::string line;
  while (std::getline(in, line) && entries.size() < static_cast<size_t>(INT32_MAX - 1)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string key = line.substr(0, 6);
    if (key.find("/*") != std::string::npos) continue;
    // A code that is not six hex digits names no identifier.
    if (key.size() != 6 || !std::all_of(key.begin(), key.end(), [](char c) { return HexDigit(c) >= 0; }))
      continue;
    TOUIEntry entry;
    for (int i = 0; i < 3; ++i)
      entry.Code[i] = static_cast<uint8_t>(HexDigit(key[2 * i]) * 16 + HexDigit(key[2 * i + 1]));
    entry.Name = line.size() > 7 ? line.substr(7, 6) : std::string();
    entries.push_back(std::move(entry));
  }
  // The lookups search binary: order by code whatever the file's order; of
  // equal codes the first in the file stays.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TOUIEntry& a, const TOUIEntry& b) { return a.Code < b.Code; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const TOUIEntry& a, const TOUIEntry& b) { return a.Code == b.Code; }),
                entries.end());
  OUITable.reserve(entries.size() + 1);
  for (auto& e : entries) OUITable.push_back(std::move(e));
  OUICount = static_cast<int32_t>(entries.size());
  return true;
}

void LoadOUIFile() {
  if (!LoadOUIFileFrom(ProgramFolder() + "/OUI.TXT"))
    MainMessageBox(QMessageBox::Warning, QStringLiteral("Pelorant"), QString::fromLatin1(OUIMissingText));
}

// ---------------------------------------------------------------------------
// Tip Wizard

TTipSet MakeTips(std::initializer_list<int> tips) {
  TTipSet set;
  for (int n : tips)
    if (n >= 0 && n < 256) set.set(static_cast<size_t>(n));
  return set;
}

void FillTipTexts() {
  static const char* const kTexts[kTipCount] = {
      "Right click on the graphic to change its properties.",  // 1
      "Double click on a column to sort it.",  // 2
      "Select a row then right click or click on the Toolbox button to see visual details of that client/server conversation.",  // 3
      "",  // 4
      "Find the worst response times or throughput by sorting in descending order on the respective columns.",  // 5
      "View all conversations with a problem such as \"Slow Network or Server\" by performing a descending sort on that column.",  // 6
      "Find the top users by sorting in descending order on the bytes column.",  // 7
      "Select a series of cells by holding down the left mouse button on a cell and moving down and to the right.",  // 8
      "Click on the copy to clipboard button to copy the selected cells for pasting into your favorite application.",  // 9
      "Too many nodes on a peer map?  Use the \"Select Stations\" button in the statistics to select only certain stations for viewing.",  // 10
      "Click on an item in the key to view or hide that selection.  Use the \"Inv\" to invert all your selections.",  // 11
      "Maximize the Peer Map window for best viewing of up to 180 stations at one time.",  // 12
      "Use an analyzer that can capture error packets for collision fragment analysis.  Capture all packets on a suspect segment.",  // 13
      "Never run with a protocol analyzer.",  // 14
      "Print a snapshot of Pelorant windows by selecting one or more active windows to print.",  // 15
      "For extracting data to generate your own reports with Word or Excel, use the Copy to Clipboard button when available.",  // 16
      "Use the \"Files of type\" option to view only analyzer trace files of your choosing.",  // 17
      "Use a wildcard in the \"File name\" to view only certain analyzer file names.",  // 18
      "Use the Packet Scan Range to limit the packets in the Visualizer and limit the packet range for latency and throughput analysis.",  // 19
      "If the Troublelight button is on, click on it to see a summary of the problems associated with this conversation.",  // 20
      "View high, low, and average response times for this conversation by clicking on the Latency button.",  // 21
      "Likewise, view high, low, and average throughput in both directions by clicking on the Race Car button.",  // 22
      "Right click on a station to view detailed statistics for that station.",  // 23
      "Right click on a address to enter the Toolbox for that address or view its statistics.",  // 24
      "Contention is the difference between the Maximum and Average Round Trip and is an indication of how busy resources are such as the network or server.",  // 25
      "The protocol overhead is the bytes in the network layer payload divided by all the bytes up to and including the network layer header.",  // 26
      "Contention is the difference between the Maximum and Average throughput and is an indication of how busy resources are such as the network or server.",  // 27
      "Use the Packet Sample Window to change the number of consecutive packets used to compute the throughput.  A larger window will give results closer to the average.",  // 28
      "Use traces captured from the client segment for accurate client to server & back response time measurements.",  // 29
      "Click on the light bulb to the left to turn off this Tip Wizard.  Use the Help menu to turn back on (or off.)",  // 30
      "When the scrollbar arrows at the right of this box are enabled, there are more tips to view.",  // 31
      "Check the Show Station by OUI to display the upper 6 bytes of a station's address by manufacturer.",  // 32
      "Click on the copy to clipboard button to copy the graphic for pasting into your favorite application.",  // 33
      "For more global statistics about your trace file, try the Packet Size and Protocol Charts or the Protocol Table.",  // 34
      "For peer-to-peer packet transaction details, click on the Client/Server Expert tab or the Toolbox button.",  // 35
      "The \"What If\" analysis is handy for extrapolating performance of the captured LAN application on a WAN.",  // 36
      "Adjust the number of packets to vary the total time to complete the transaction.",  // 37
      "When performing LAN extrapolation, turn off Full Duplex.",  // 38
      "Adjust the Latency value to reflect delay in switches and routers or across a WAN such as frame relay.",  // 39
      "Use Show Measure Latency Using Only Command/Small Response Packets for more accurate measurement of WAN distance and switching delay.",  // 40
      "Use Show Measure Latency Using Only Command/Large Response Packets for more accurate measurement of WAN distance, switching, and bandwidth delay.",  // 41
      "Click on the Source box and use the Up/Down arrow keys to scroll rapidly through the list.",  // 42
      "Brevicor setting changes are automatically saved for subsequent analysis sessions.",  // 43
      "When analyzing a new trace for the first time, you may wish to \"Restore All Defaults.\"",  // 44
      "",  // 45
      "",  // 46
      "",  // 47
      "",  // 48
      "",  // 49
      "",  // 50
  };
  for (int i = 0; i < kTipCount; ++i) TipTexts[static_cast<size_t>(i)] = QString::fromLatin1(kTexts[i]);
}

// ---------------------------------------------------------------------------
// Main window

namespace {

QIcon ToolImage(int enabledIndex) {
  QIcon icon(QStringLiteral(":/images/tool%1.png").arg(enabledIndex, 2, 10, QLatin1Char('0')));
  icon.addFile(QStringLiteral(":/images/tool%1.png").arg(enabledIndex + 1, 2, 10, QLatin1Char('0')), QSize(),
               QIcon::Disabled);
  return icon;
}

// The check mark of the system's menus, for flag cells.
QPixmap* MakeCheckBitmap() {
  auto* pixmap = new QPixmap(13, 13);
  pixmap->fill(Qt::transparent);
  QPainter painter(pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 2));
  painter.drawPolyline(QPolygonF({QPointF(2.5, 6.5), QPointF(5.0, 9.5), QPointF(10.5, 3.0)}));
  return pixmap;
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), FUi(std::make_unique<Ui::MainForm>()) {
  InitProgramResources();
  FUi->setupUi(this);
  FUi->OpenBtn->setIcon(ToolImage(2));
  FUi->PrintBtn->setIcon(ToolImage(0));
  FUi->BrevicorBtn->setIcon(ToolImage(4));
  FUi->AnalyzeBtn->setIcon(ToolImage(6));
  FUi->StationBtn->setIcon(ToolImage(10));
  FUi->NetworkBtn->setIcon(ToolImage(12));

  // Three status panels, 70, 90 and 70 pixels wide.
  for (int i = 0; i < 3; ++i) {
    auto* panel = new QLabel(FUi->StatusBar);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setTextFormat(Qt::PlainText);
    panel->setMinimumWidth(i == 1 ? 90 : 70);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    FUi->StatusBar->addWidget(panel, i == 2 ? 1 : 0);
  }

  QPalette memoPalette = FUi->TipMemo->palette();
  memoPalette.setColor(QPalette::Base, ColorToQColor(cl3DLight, memoPalette));
  FUi->TipMemo->setPalette(memoPalette);
  FUi->Image1->installEventFilter(this);

  connect(FUi->MainPageControl, &QTabWidget::currentChanged, this, [this] { MainPageControlChange(this); });
  connect(FUi->ShowTipWizard1, &QAction::triggered, this, [this] { ShowTipWizard1Click(FUi->ShowTipWizard1); });
  connect(FUi->About1, &QAction::triggered, this, [this] { About1Click(); });
  connect(FUi->Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  ConnectCommands();
  FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

void TMainForm::FormCreate() {
  FillTipTexts();
  CheckBitmap = MakeCheckBitmap();
  CurrentTips = MakeTips({30, 31});
  DuplexFactor = 1;
  ConversationChanged = true;

  FUi->DLCTokenRingPageControl->setCurrentWidget(FUi->RingMap);
  FUi->Copy1->setText(QStringLiteral("&Copy"));
  FUi->Copy1->setEnabled(false);
  FUi->SelectAll1->setEnabled(false);

  RestoreFormPlacement(this, true);

  bool tipWizard = true;
  ReadSettings(FRecentFiles, tipWizard);
  LoadObserverTableName();
  FUi->ShowTipWizard1->setChecked(tipWizard);
  FUi->TipPanel->setVisible(tipWizard);
  MRUDisplay();
  FUi->OpenBtn->setToolTip(FUi->Open1->statusTip());
  FUi->PrintBtn->setToolTip(FUi->Print1->statusTip());

  LoadOUIFile();

  // The summary and DLC pages; the chart settings were read just above.
  MountFileSummary(this, FUi->FileSummaryTabSheet, FUi->PacketSizeTabSheet, FUi->ProtoChartTabSheet,
                   FUi->ProtocolTableTabSheet);
  MountDlcErrorExpert(FUi->DLCTabSheet, FUi->EthernetPanel, FUi->TokenRingPanel, FUi->DLCTokenRingPageControl,
                      FUi->Statistics);
  MountRingMap(FUi->RingMap);
  MountClientServerExpert(this, FUi->ClientServerTabSheet);

  FFirstActivate = true;
  {
    const QSignalBlocker blocker(FUi->MainPageControl);
    FUi->MainPageControl->setCurrentWidget(FUi->FileSummaryTabSheet);
  }
  FUi->EthernetPanel->show();
  FUi->TokenRingPanel->hide();

  // The splash stays until its deadline; messages keep it painted.
  while (!TickReached(SplashEndTick, TickCount())) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  if (SplashForm) {
    TSplashForm* splash = SplashForm;
    SplashForm = nullptr;
    splash->hide();
    ForgetWindow(splash);
    delete splash;
  }
}

void TMainForm::FormActivate(QObject* sender) {
  if (!FFirstActivate) return;
  SetTips(sender, {30, 31});
  FUi->VisitWebSite1->setText(QStringLiteral("Visit Orvo Group's &Web Site"));
  FFirstActivate = false;
  SetCaption("");
  EnableOptions(false);
  FUi->OpenBtn->setEnabled(true);
  if (!CommandLineArgument.empty()) {
    FUi->MainPageControl->hide();
    TraceFileName = AbsolutePath(CommandLineArgument);
    ProcessFile(sender);
  }
}

void TMainForm::FormDestroy() {
  {
    TRegistryBatch batch;
    WriteSettings(FRecentFiles, FUi->ShowTipWizard1->isChecked());
    SaveFormPlacement(this);
  }
  ResetTraceModel();
  delete CheckBitmap;
  CheckBitmap = nullptr;
}


void TMainForm::SetTips(QObject* sender, const TTipSet& tips) {
  (void)sender;
  if (FUi->TipPanel->isHidden()) return;
  CurrentTips = tips;
  QStringList lines;
  for (int n = 1; n <= kTipCount; ++n)
    if (tips.test(static_cast<size_t>(n))) lines << QStringLiteral("Tip: ") + TipTexts[static_cast<size_t>(n - 1)];
  FUi->TipMemo->setPlainText(lines.join(QLatin1Char('\n')));
}

void TMainForm::RestoreTips(QObject* sender) { MainPageControlChange(sender); }

void TMainForm::SetPageCommands(QWidget* page, TPageCommands commands) {
  for (auto& entry : FPageCommands)
    if (entry.first == page) {
      entry.second = std::move(commands);
      return;
    }
  FPageCommands.emplace_back(page, std::move(commands));
}

void TMainForm::MainPageControlChange(QObject* sender) {
  struct TPageRow {
    QWidget* Page;
    TTipSet Tips;
    const char* CopyCaption;
    bool CopyEnabled;
    bool SelectAllEnabled;
  };
  const bool dlcTips = MediaType == mtEthernet || MediaType == mtTokenRing;
  const TPageRow rows[] = {
      {FUi->FileSummaryTabSheet, MakeTips({34, 35}), "&Copy", false, false},
      {FUi->ClientServerTabSheet, MakeTips({2, 3, 5, 6, 7, 8, 29}), "&Copy", true, true},
      {FUi->DLCTabSheet, !dlcTips ? TTipSet() : MediaType == mtEthernet ? MakeTips({13, 32}) : MakeTips({32}),
       "&Copy", true, false},
      {FUi->PacketSizeTabSheet, MakeTips({1, 33}), "&Copy Chart", true, false},
      {FUi->ProtoChartTabSheet, MakeTips({1, 33}), "&Copy Chart", true, false},
      {FUi->ProtocolTableTabSheet, MakeTips({8, 9}), "&Copy", true, true},
  };
  QWidget* page = FUi->MainPageControl->currentWidget();
  const TPageRow* row = nullptr;
  for (const auto& r : rows)
    if (r.Page == page) row = &r;
  if (!row) return;
  const TPageCommands* commands = nullptr;
  for (const auto& entry : FPageCommands)
    if (entry.first == page) commands = &entry.second;

  FUi->Copy1->setText(QString::fromLatin1(row->CopyCaption));
  FUi->Copy1->setEnabled(row->CopyEnabled && commands && commands->Copy);
  FUi->SelectAll1->setEnabled(row->SelectAllEnabled && commands && commands->SelectAll);
  if (commands && commands->Activate) commands->Activate(sender);
  SetTips(sender, row->Tips);
}

void TMainForm::SelectAll1Click(QObject* sender) {
  (void)sender;
  QWidget* page = FUi->MainPageControl->currentWidget();
  if (page != FUi->ProtocolTableTabSheet && page != FUi->ClientServerTabSheet) return;
  for (const auto& entry : FPageCommands)
    if (entry.first == page && entry.second.SelectAll) entry.second.SelectAll();
}

void TMainForm::ShowTipWizard1Click(QObject* sender) {
  const bool shown = FUi->ShowTipWizard1->isChecked();
  FUi->TipPanel->setVisible(shown);
  if (shown) RestoreTips(sender);
}

void TMainForm::Image1Click(QObject* sender) {
  (void)sender;
  FUi->ShowTipWizard1->setChecked(false);
  FUi->TipPanel->hide();
}

void TMainForm::About1Click() {
  if (AboutForm) AboutForm->exec();
}

void TMainForm::Exit1Click() { close(); }

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Without a window manager, or under one that does not activate new
  // windows, no activation comes: the first-activation work runs once the
  // window is up and the loop turns, activated or not.
  if (FFirstActivate) QTimer::singleShot(0, this, [this] { FormActivate(this); });
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate(this);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (FProcessing) {
    // The window cannot go while a trace is read into it: the read stops
    // after its current frame and the window closes once the file is done.
    FCloseRequested = true;
    RequestReadStop();
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
  if (event->isAccepted()) emit Closed();
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == FUi->Image1 && event->type() == QEvent::MouseButtonRelease) {
    Image1Click(FUi->Image1);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// File opening

uint32_t SupportedTraceTypes = 0;
uint32_t FilterTraceTypes = 0;
uint16_t SupportedWanSubtypes = 0;

namespace {

bool InSet(uint32_t set, int code) { return code >= 0 && code < 32 && (set >> code & 1u) != 0; }

std::string Extension(TTraceType type, TMediaType media) {
  std::string ext;
  DefaultTraceExtension(type, media, ext);
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  return ext;
}

bool HasTokenRingExtension(int type) { return type == ttPeek || type == ttHpAdvisorDos || type == ttSnifferDos; }

QString NameOnly(const std::string& path) { return QFileInfo(QFile::decodeName(path.c_str())).fileName(); }

// Only regular files are traces: a FIFO would block the open, a directory
// or a device has no trace in it.
bool IsRegularFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec) && !ec;
}

QString MenuText(const std::string& text) {
  QString t = QFile::decodeName(text.c_str());
  t.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return t;
}

}  // namespace

QString TooSmallText(const QString& name) { return name + QStringLiteral(" is too small."); }
QString UnknownFormatText(const QString& name) {
  return name + QStringLiteral(" is osbolete, not supported, or not a trace file.");
}
QString UnsupportedInterfaceText(const QString& name) { return name + QStringLiteral(" contains an unsupported interface."); }
QString UnsupportedTopologyText(const QString& name) {
  return name + QStringLiteral(" contains an unsupported analyzer or topology.");
}
QString NoFramesText(const QString& name) { return name + QStringLiteral(" contains no frames."); }

std::string BuildOpenFilter(uint32_t traceTypes) {
  std::string any, entries;
  for (int t = 0; t < kTraceTypeCount; ++t) {
    if (!InSet(traceTypes, t) || t == ttAsciiText) continue;
    const auto type = static_cast<TTraceType>(t);
    std::string patterns = "*." + Extension(type, mtEthernet);
    any += "*." + Extension(type, mtEthernet) + ";";
    if (HasTokenRingExtension(t)) {
      any += "*." + Extension(type, mtTokenRing) + ";";
      patterns += "; *." + Extension(type, mtTokenRing);
    }
    if (t == ttSnoop) {
      any += "*.cap;";
      patterns += "; *.cap";
    }
    entries += "|" + std::string(TraceFormatNames[t]) + " (" + patterns + ")|" + patterns;
  }
  return "Any Trace File|" + any + entries + "|Any File (*.*)|*.*";
}

QStringList OpenFilterToQt(const std::string& filter) {
  const QStringList parts = QString::fromLatin1(filter.c_str()).split(QLatin1Char('|'));
  QStringList result;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i];
    // Qt reads the patterns from the last parentheses: drop the ones the
    // description carries and give them in Qt's form.
    if (description.endsWith(QLatin1Char(')'))) {
      const qsizetype open = description.lastIndexOf(QStringLiteral(" ("));
      if (open >= 0) description.truncate(open);
    }
    QStringList patterns;
    for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      pattern = pattern.trimmed();
      if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");  // also names without a dot
      if (pattern.isEmpty()) continue;
      for (const QString& p : {pattern.toLower(), pattern.toUpper()})
        if (!patterns.contains(p)) patterns << p;
    }
    result << description + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return result;
}

void MRUUpdateList(std::vector<std::string>& recentFiles, const std::string& fileName) {
  std::erase(recentFiles, fileName);
  recentFiles.resize(kRecentFileCount - 1);
  recentFiles.insert(recentFiles.begin(), fileName);
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.lexically_normal().string();
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return std::string();
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

TOpenDialogRun RunOpenDialog = [](QFileDialog& dialog) { return dialog.exec() == QDialog::Accepted; };

std::string WebSiteAddress() { return SupportContacts().Internet; }

void TMainForm::SetRecentFiles(std::vector<std::string> files) {
  files.resize(kRecentFileCount);
  FRecentFiles = std::move(files);
  MRUDisplay();
}

QLabel* TMainForm::StatusPanel(int index) const {
  return FUi->StatusBar->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(index));
}

void TMainForm::ConnectCommands() {
  FOpenDialog = new QFileDialog(this, QStringLiteral("Open Trace File"));
  FOpenDialog->setObjectName(QStringLiteral("OpenDialog"));
  FOpenDialog->setFileMode(QFileDialog::ExistingFile);
  FOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own dialog matches the patterns regardless of case.
  FOpenDialog->setOption(QFileDialog::DontUseNativeDialog, true);
  FOpenDialog->setOption(QFileDialog::ReadOnly, true);

  FBandwidthGroup = new QActionGroup(this);
  FBandwidthGroup->setExclusive(true);
  for (QAction* item : {FUi->BandwidthOption1, FUi->BandwidthOption2, FUi->BandwidthOption3})
    FBandwidthGroup->addAction(item);

  FFileCatcher1 = new TFileCatcher(this);
  FFileCatcher1->setObjectName(QStringLiteral("FileCatcher1"));
  FFileCatcher1->OnDropFiles = [this](QObject* sender) { FileCatcher1DropFiles(sender); };

  const auto bind = [this](QAction* action, void (TMainForm::*handler)(QObject*)) {
    connect(action, &QAction::triggered, this, [this, action, handler] { (this->*handler)(action); });
  };
  bind(FUi->Open1, &TMainForm::Open1Click);
  bind(FUi->OpenBtn, &TMainForm::Open1Click);
  bind(FUi->Close1, &TMainForm::Close1Click);
  bind(FUi->Print1, &TMainForm::PrintBtnClick);
  bind(FUi->PrintBtn, &TMainForm::PrintBtnClick);
  connect(FUi->PrinterSetup1, &QAction::triggered, this, [this] { PrinterSetupDialog(this); });
  bind(FUi->SelectAll1, &TMainForm::SelectAll1Click);
  bind(FUi->StationBtn, &TMainForm::StationBtnClick);
  bind(FUi->NetworkBtn, &TMainForm::NetworkBtnClick);
  bind(FUi->AnalyzeBtn, &TMainForm::AnalyzeBtnClick);
  bind(FUi->BrevicorBtn, &TMainForm::BrevicorBtnClick);
  bind(FUi->ServerPorts1, &TMainForm::ServerPorts1Click);
  bind(FUi->HelpTopics1, &TMainForm::HelpTopics1Click);
  bind(FUi->VisitWebSite1, &TMainForm::VisitWebSite1Click);
  connect(FUi->Copy1, &QAction::triggered, this, [this] {
    if (TBusyGuard::IsBusy() || !FUi->Copy1->isEnabled()) return;
    for (const auto& entry : FPageCommands)
      if (entry.first == FUi->MainPageControl->currentWidget() && entry.second.Copy) entry.second.Copy();
  });
  QAction* const mru[kRecentFileCount] = {FUi->MRU1, FUi->MRU2, FUi->MRU3, FUi->MRU4,
                                          FUi->MRU5, FUi->MRU6, FUi->MRU7, FUi->MRU8};
  for (int i = 0; i < kRecentFileCount; ++i)
    connect(mru[i], &QAction::triggered, this, [this, i, item = mru[i]] { MRUClick(item, i); });

  // Windows not built yet keep their commands disabled (see EnableOptions).
  FUi->Open1->setEnabled(true);
  FUi->Close1->setEnabled(true);
  FUi->Reopen1->setEnabled(true);
  FUi->ServerPorts1->setEnabled(ServerPorts != nullptr);
  FUi->HelpTopics1->setEnabled(true);
  FUi->VisitWebSite1->setEnabled(true);
  FUi->BrevicorBtn->setEnabled(ApplicationWindow(WindowNames::ProblemSettings) != nullptr);
}

void TMainForm::SetCaption(const std::string& suffix) {
  QString caption = QStringLiteral("Pelorant Quendarix (tm) ");
  if (!TraceFileName.empty())
    caption += QStringLiteral(" - ") + NameOnly(TraceFileName) + QString::fromLatin1(suffix.c_str());
  setWindowTitle(caption);
  SupportedTraceTypes = kSupportedTraceTypes;
  FilterTraceTypes = SupportedTraceTypes;
  FOpenDialog->setNameFilters(OpenFilterToQt(BuildOpenFilter(FilterTraceTypes)));
}

void TMainForm::SetToolButton(QAction* button, bool enabled, int image) {
  // The icon carries both images: image when enabled, image + 1 disabled.
  button->setEnabled(enabled);
  button->setIcon(ToolImage(image));
}

void TMainForm::EnableOptions(bool enabled) {
  FUi->Print1->setEnabled(enabled && ApplicationWindow(WindowNames::PrintSelectionForm));
  FUi->Bandwidth1->setEnabled(enabled);
  FUi->FullDuplex1->setEnabled(enabled);

  const bool ethernet = MediaType == mtEthernet, tokenRing = MediaType == mtTokenRing;
  if (ethernet || tokenRing) {
    FUi->BandwidthOption1->setText(ethernet ? QStringLiteral("10 Mbps") : QStringLiteral("4 Mbps"));
    FUi->BandwidthOption2->setText(ethernet ? QStringLiteral("100 Mbps") : QStringLiteral("16 Mbps"));
    FUi->BandwidthOption3->setText(ethernet ? QStringLiteral("1000 Mbps") : QStringLiteral("100 Mbps"));
  }

  std::string formatName;
  TraceFormatName(formatName);
  const QString topology = ethernet ? QStringLiteral("Ethernet") : QStringLiteral("Token Ring");
  FUi->FileAnalyzerTextBox->SetCaption(QString::fromLatin1(formatName.c_str()));
  if (ethernet || tokenRing) FUi->FileTopologyTextBox->SetCaption(topology);
  FUi->FileComment->SetCaption(QString::fromLatin1(CaptureComment, static_cast<qsizetype>(strnlen(CaptureComment, sizeof CaptureComment))));
  FUi->FileBandwidthTextBox->SetCaption(
      QString::number(static_cast<int64_t>(LineSpeedMbps) * DuplexFactor) + QStringLiteral(" Mbps"));
  FUi->FileDurationTextBox->SetCaption(QString::fromLatin1(TraceDurationText.c_str()));
  FUi->FileDateTextBox->SetCaption(QString::fromLatin1(FileDateText(TraceFileName).c_str()));
  FUi->FileSizeTextBox->SetCaption(QString::fromStdString(FormatCount(TraceFileSize)) + QStringLiteral(" bytes"));

  if (!enabled) {
    for (int i = 0; i < 3; ++i) StatusPanel(i)->clear();
  } else {
    StatusPanel(0)->setText(ethernet ? QStringLiteral("Ethernet") : tokenRing ? topology : QString());
    StatusPanel(1)->setText(QString::fromStdString(FormatCount(TotalFrames)) + QStringLiteral(" Frames"));
    StatusPanel(2)->setText(QString::fromLatin1(formatName.c_str()) + QStringLiteral(" file ") +
                            QFile::decodeName(TraceFileName.c_str()));
  }

  SetToolButton(FUi->PrintBtn, enabled && ApplicationWindow(WindowNames::PrintSelectionForm), 0);
  SetToolButton(FUi->AnalyzeBtn, enabled && ApplicationWindow(WindowNames::QuendarixToolboxForm), 6);
  SetToolButton(FUi->StationBtn, enabled && ApplicationWindow(WindowNames::StationStats), 10);
  SetToolButton(FUi->NetworkBtn, enabled && ApplicationWindow(WindowNames::NetworkStatisticsForm), 12);

  SetCaption(enabled && FrameTruncated ? " (contains sliced packets)" : "");
}

void TMainForm::MRUUpdate(const std::string& fileName) { MRUUpdateList(FRecentFiles, fileName); }

void TMainForm::MRUDisplay() {
  QAction* const mru[kRecentFileCount] = {FUi->MRU1, FUi->MRU2, FUi->MRU3, FUi->MRU4,
                                          FUi->MRU5, FUi->MRU6, FUi->MRU7, FUi->MRU8};
  for (int i = 0; i < kRecentFileCount; ++i) {
    const std::string entry = static_cast<size_t>(i) < FRecentFiles.size() ? FRecentFiles[i] : std::string();
    mru[i]->setText(QStringLiteral("&%1 ").arg(i + 1) + MenuText(entry));
    mru[i]->setVisible(!entry.empty());
  }
}

void TMainForm::CloseAnalysisWindows() {
  for (TWindowName name : {WindowNames::LatencyAnalysisForm, WindowNames::ThroughputAnalysisForm,
                           WindowNames::ProblemAnalysisForm, WindowNames::QuendarixToolboxForm,
                           WindowNames::StationStats, WindowNames::NetworkStatisticsForm})
    if (QWidget* window = ApplicationWindow(name); window && window->isVisible()) window->close();
}

void TMainForm::Open1Click(QObject* sender) {
  if (TBusyGuard::IsBusy()) return;  // shortcuts stay live while menus are disabled
  SetTips(sender, {17, 18});
  FOpenDialog->setDirectory(QFile::decodeName(LastDirectory.c_str()));
  FOpenDialog->setNameFilters(OpenFilterToQt(BuildOpenFilter(FilterTraceTypes)));
  if (RunOpenDialog(*FOpenDialog) && !FOpenDialog->selectedFiles().isEmpty()) {
    TraceFileName = QFile::encodeName(FOpenDialog->selectedFiles().first()).toStdString();
    FUi->MainPageControl->hide();
    ProcessFile(sender);
  }
  RestoreTips(sender);
}

void TMainForm::MRUClick(QObject* sender, int index) {
  if (TBusyGuard::IsBusy() || index < 0 || static_cast<size_t>(index) >= FRecentFiles.size()) return;
  if (FRecentFiles[static_cast<size_t>(index)].empty()) return;
  FUi->MainPageControl->hide();
  TraceFileName = FRecentFiles[static_cast<size_t>(index)];
  ProcessFile(sender);
}

void TMainForm::FileCatcher1DropFiles(QObject* sender) {
  // A drop during a read is ignored; otherwise the first file is opened once
  // the drop itself has been answered.
  if (TBusyGuard::IsBusy() || FProcessing || FFileCatcher1->Files().isEmpty()) return;
  const std::string path = QFile::encodeName(FFileCatcher1->Files().first()).toStdString();
  QTimer::singleShot(0, this, [this, sender, path] {
    if (TBusyGuard::IsBusy() || FProcessing) return;
    TraceFileName = path;
    FUi->MainPageControl->hide();
    ProcessFile(sender);
  });
}

void TMainForm::ShowNoTrace(QObject* sender) {
  TraceFileName.clear();
  CloseAnalysisWindows();
  FUi->MainPageControl->hide();
  EnableOptions(false);  // also takes the file name out of the caption
  SetTips(sender, {30, 31});
}

void TMainForm::Close1Click(QObject* sender) {
  if (TBusyGuard::IsBusy()) return;
  ShowNoTrace(sender);
}

void TMainForm::Refuse(QObject* sender, const QString& text) {
  MainMessageBox(QMessageBox::Warning, QStringLiteral("Open Trace File"), text);
  // The refused file's format and medium have replaced the previous
  // trace's: its views would no longer match, so nothing stays open.
  ShowNoTrace(sender);
}

void TMainForm::SetBusy(bool busy) {
  for (QMenu* menu : {FUi->File1, FUi->Edit1, FUi->Options1, FUi->Help1}) menu->menuAction()->setEnabled(!busy);
  SetToolButton(FUi->OpenBtn, !busy, 2);
  FUi->BrevicorBtn->setEnabled(!busy && ApplicationWindow(WindowNames::ProblemSettings));
}

void TMainForm::CheckBandwidthItem() {
  QAction* item = nullptr;
  if (MediaType == mtEthernet)
    item = ProcessedSpeed == 10     ? FUi->BandwidthOption1
           : ProcessedSpeed == 100  ? FUi->BandwidthOption2
           : ProcessedSpeed == 1000 ? FUi->BandwidthOption3
                                    : nullptr;
  else if (MediaType == mtTokenRing)
    item = ProcessedSpeed == 4     ? FUi->BandwidthOption1
           : ProcessedSpeed == 16  ? FUi->BandwidthOption2
           : ProcessedSpeed == 100 ? FUi->BandwidthOption3
                                   : nullptr;
  if (item) item->setChecked(true);  // another speed leaves the previous check
}

void TMainForm::RefreshViews(QObject* sender) {
  (void)sender;
  // The pages refresh here: InitServerGrid, UpdateServerGrid, UpdateCharts,
  // UpdateEncapsulation, then the DLC page of the medium.
  if (MediaType == mtEthernet) {
    FUi->TokenRingPanel->hide();
    FUi->EthernetPanel->show();
  } else if (MediaType == mtTokenRing) {
    FUi->EthernetPanel->hide();
    FUi->TokenRingPanel->show();
  }
  CheckBandwidthItem();
  UpdateServerGrid(sender);
  UpdateFileSummary();
  UpdateDlcErrorExpert();
}

void TMainForm::ProcessFile(QObject* sender) {
  if (FProcessing || TBusyGuard::IsBusy()) return;
  FProcessing = true;
  const TBusyGuard busyGuard;  // held through the probes' reads and every box shown
  bool busyShown = false;
  struct TEnd {
    TMainForm* Form;
    bool& BusyShown;
    ~TEnd() {
      if (BusyShown) Form->SetBusy(false);
      Form->FProcessing = false;
      if (Form->FCloseRequested) {
        Form->FCloseRequested = false;
        QTimer::singleShot(0, Form, [form = Form] { form->close(); });
      }
    }
  } end{this, busyShown};

  LastDirectory = FolderOf(TraceFileName);
  CloseAnalysisWindows();
  // The probe and the read free the records the toolbox's choice points to;
  // a text handed over for the old trace could pick another conversation.
  ClearPreselection();
  ResetToolboxSelection();
  SetCaption("");
  LineSpeedMbps = 10;
  CloseWaitTargetMs = static_cast<uint16_t>(std::min<uint32_t>(WaitTimes().SettleMs, 65535));
  const QString name = NameOnly(TraceFileName);

  try {
    if (!IsRegularFile(TraceFileName)) return Refuse(sender, QString::fromLatin1(UnableToOpenText));
    bool openFailed = false, tooSmall = false;
    TraceType = DetectTraceType(TraceFileName, openFailed, tooSmall);
    if (tooSmall) return Refuse(sender, TooSmallText(name));
    if (openFailed) return Refuse(sender, QString::fromLatin1(UnableToOpenText));
    if (TraceType == ttUnknown) return Refuse(sender, UnknownFormatText(name));

    EmptyTrace = false;
    bool openError = false;
    int32_t speedBps = 0;
    MediaType = GetTraceMediaType(TraceType, TraceFileName, openError, speedBps);
    LineSpeedMbps = speedBps / 1000000;
    if (LineSpeedMbps < 1) LineSpeedMbps = MediaDefaultSpeedMbps(MediaType);

    // A probe that found no frames cannot tell the medium either: say so
    // rather than blame the interface.
    if (EmptyTrace) return Refuse(sender, NoFramesText(name));
    const int media = MediaType;
    if (media == 2 || media == mtFddi || media > 18) return Refuse(sender, UnsupportedInterfaceText(name));
    const bool lan = (MediaType == mtEthernet || MediaType == mtTokenRing) && InSet(SupportedTraceTypes, TraceType);
    const bool wan = media >= 4 && media <= 11 && WanSubtype < 16 && (SupportedWanSubtypes >> WanSubtype & 1u);
    if (!lan && !wan) return Refuse(sender, UnsupportedTopologyText(name));

    SetBusy(true);
    busyShown = true;
    EnableOptions(false);
    if (!ReadTraceFile(false)) return ShowNoTrace(sender);
    EnableOptions(true);
    MRUUpdate(TraceFileName);
    MRUDisplay();
    RefreshViews(sender);
  } catch (const std::exception& e) {
    SetBusy(false);
    busyShown = false;
    return Refuse(sender, name + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()));
  } catch (...) {
    SetBusy(false);
    busyShown = false;
    return Refuse(sender, name + QStringLiteral(": the file could not be read."));
  }

  FUi->MainPageControl->show();
  if (FUi->MainPageControl->currentWidget() == FUi->FileSummaryTabSheet) SetTips(sender, {34, 35});
}

// ---------------------------------------------------------------------------
// Commands

namespace {

void NoIpOrIpxBox(const char* caption) {
  MainMessageBox(QMessageBox::Information, QString::fromLatin1(caption),
                 QStringLiteral("No IP or IPX packets in trace file."));
}

bool HasIpOrIpx() { return ProtocolStats[pfIp].Frames != 0 || ProtocolStats[pfIpx].Frames != 0; }

bool ExecDialog(TWindowName name) {
  auto* dialog = qobject_cast<QDialog*>(ApplicationWindow(name));
  return dialog && dialog->exec() == QDialog::Accepted;
}

}  // namespace

void TMainForm::PrintBtnClick(QObject* sender) {
  (void)sender;
  if (TBusyGuard::IsBusy()) return;
  ExecDialog(WindowNames::PrintSelectionForm);
}

void TMainForm::StationBtnClick(QObject* sender) {
  (void)sender;
  if (TBusyGuard::IsBusy()) return;
  ShowWindowNormal(ApplicationWindow(WindowNames::StationStats));
}

void TMainForm::NetworkBtnClick(QObject* sender) {
  (void)sender;
  if (TBusyGuard::IsBusy()) return;
  if (HasIpOrIpx())
    ShowWindowNormal(ApplicationWindow(WindowNames::NetworkStatisticsForm));
  else
    NoIpOrIpxBox("Pelorant - Network Map");
}

void TMainForm::AnalyzeBtnClick(QObject* sender) {
  (void)sender;
  if (TBusyGuard::IsBusy()) return;
  if (HasIpOrIpx())
    ShowWindowNormal(ApplicationWindow(WindowNames::QuendarixToolboxForm));
  else
    NoIpOrIpxBox("Pelorant - Quendarix ToolBox");
}

void TMainForm::BrevicorBtnClick(QObject* sender) {
  (void)sender;
  if (TBusyGuard::IsBusy()) return;
  // On OK the server grid is rebuilt with the new rules, keeping the sort
  // the user chose.
  if (ExecDialog(WindowNames::ProblemSettings) && ClientServerExpertView) ClientServerExpertView->UpdateServerGridKeepingSort(sender);
}

void TMainForm::ServerPorts1Click(QObject* sender) {
  (void)sender;
  if (TBusyGuard::IsBusy() || !ServerPorts) return;
  ServerPorts->exec();
}

void TMainForm::HelpTopics1Click(QObject* sender) {
  (void)sender;
  switch (ShowHelp("Pelorant", 0)) {
    case THelpResult::Shown:
      break;
    case THelpResult::NotInstalled:
      MainMessageBox(QMessageBox::Information, QStringLiteral("Pelorant - Help"),
                     QStringLiteral("The Pelorant help file is not installed."));
      break;
    case THelpResult::Failed:
      MainMessageBox(QMessageBox::Information, QStringLiteral("Pelorant - Help"),
                     QStringLiteral("The Pelorant help file could not be opened."));
      break;
  }
}

void TMainForm::VisitWebSite1Click(QObject* sender) {
  (void)sender;
  const std::string address = WebSiteAddress();
  if (!IsWebAddress(address) || !OpenWebAddress(address))
    MainMessageBox(QMessageBox::Information, QStringLiteral("Pelorant - Web Site"),
                   QStringLiteral("Unable to open the web site ") + QString::fromLatin1(address.c_str()) +
                       QStringLiteral("."));
}
