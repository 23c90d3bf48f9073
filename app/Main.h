#pragma once
// The main window: its creation (settings, vendor table, splash wait), first
// activation and destruction; the settings kept in the registry; the
// placement store of the windows that keep their position; the Tip Wizard
// panel shared by every window; its commands and page switching; the road
// of a trace file from the Open dialog, the recent files, a drop or the
// command line through the engine to the views.
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Placement.h"
#include "app/Tips.h"

class QActionGroup;
class QFileDialog;
class QLabel;
class QPixmap;
class TFileCatcher;

namespace Ui {
class MainForm;
}

// ---------------------------------------------------------------------------
// Settings

inline constexpr const char* kSettingsKey = "\\Software\\Orvo Group\\Pelorant";
inline constexpr const char* kPlacementKey = "\\Software\\Orvo Group\\Pelorant\\4.03\\Display";
inline constexpr const char* kPageSetupSection = "PAGESETUP";
inline constexpr int kRecentFileCount = 8;

// The options of the chart-properties dialog, as kept in "Chart Properties".
struct TChartOptions {
  int32_t ChartType = 0;   // 0 pie, 1 bar
  int32_t ShowValues = 0;  // 0 percent, 1 packets
  bool BackgroundOn = true;
  bool ShowTitle = true;
  bool ShowMarks = true;
  bool ShowLegend = true;
  bool View3D = true;
  int32_t TopColor = 16777215;
  int32_t BottomColor = 65535;
  bool operator==(const TChartOptions&) const = default;
};
extern TChartOptions ChartOptions;

// Reads every setting with its default: the recent files (always 8 entries)
// and the Tip Wizard switch into the arguments, the rest into the variables
// of the statistics store and ChartOptions.
void ReadSettings(std::vector<std::string>& recentFiles, bool& tipWizardEnabled);
// Writes them all back (recentFiles padded or cut to 8 entries).
void WriteSettings(const std::vector<std::string>& recentFiles, bool tipWizardEnabled);

// A margin text in inches with a point as decimal separator; 1.0 when the
// text is not a whole, finite, non-negative number.
double ParseMargin(const std::string& text);
// Two decimals, point as separator, at least "0.00".
std::string FormatMargin(double inches);

// ---------------------------------------------------------------------------
// Placement store

struct TFormPlacement {
  int32_t Height = 0;
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Width = 0;
  uint8_t WindowState = 0;  // 0 normal, 1 minimized, 2 maximized
  bool operator==(const TFormPlacement&) const = default;
};
constexpr size_t FormPlacementSize = 17;

std::vector<uint8_t> EncodeFormPlacement(const TFormPlacement& p);
// nullopt unless the bytes are 17, width and height are positive and the
// state is 0 to 2.
std::optional<TFormPlacement> DecodeFormPlacement(const std::vector<uint8_t>& bytes);
// Fits a normal or minimized placement onto a screen of the given size.
void ClampFormPlacement(TFormPlacement& p, int32_t screenWidth, int32_t screenHeight);

// ---------------------------------------------------------------------------
// Vendor table

// Fills OUITable/OUICount from the file; false (table empty) when it cannot
// be opened.
bool LoadOUIFileFrom(const std::string& path);
// "OUI.TXT" in the program's folder, with the warning box when it is absent.
void LoadOUIFile();

// ---------------------------------------------------------------------------
// Tip Wizard

inline constexpr int kTipCount = 50;
extern std::array<QString, kTipCount> TipTexts;  // tip n is entry n - 1
extern TTipSet CurrentTips;
void FillTipTexts();

// ---------------------------------------------------------------------------
// Other state of the unit

extern QPixmap* CheckBitmap;  // the check mark drawn in flag cells
extern int32_t DuplexFactor;  // 1 half duplex, 2 full duplex

// Every message box of the main window goes through this hook, so tests can
// answer them. The default shows a task-modal box without owner window.
using TMainMessageBox = std::function<void(QMessageBox::Icon icon, const QString& caption, const QString& text)>;
extern TMainMessageBox MainMessageBox;
void ShowMainMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

inline const char* const OUIMissingText =
    "Unable to open the OUI File (OUI.TXT) in the Pelorant Program Directory.  Without this file, "
    "vendors/organizations will not be associated with station addresses.";

// ---------------------------------------------------------------------------
// File opening

// The formats the program processes (a mask by TTraceType code) and those
// listed in the Open dialog; WAN subtypes accepted on WAN media (none).
inline constexpr uint32_t kSupportedTraceTypes = 0xF5FF65;
extern uint32_t SupportedTraceTypes;
extern uint32_t FilterTraceTypes;
extern uint16_t SupportedWanSubtypes;

// The Open dialog's filter in its "description|pattern|..." form, built from
// a set of format codes.
std::string BuildOpenFilter(uint32_t traceTypes);
// The same filter as Qt name filters ("Description (*.a *.A)"): every
// pattern also in upper case, for old DOS names such as TRACE.ENC.
QStringList OpenFilterToQt(const std::string& filter);

// The recent-file list after opening fileName: it moves (or comes) to the
// front, exact duplicates go, the list stays at eight entries.
void MRUUpdateList(std::vector<std::string>& recentFiles, const std::string& fileName);

// A path as given on the command line, made absolute against the working
// folder, so that the recent list and the Open dialog's folder stay right
// from any other folder.
std::string AbsolutePath(const std::string& path);

// The folder of a path, without a trailing separator except for the root.
std::string FolderOf(const std::string& path);

// Refusal texts of the file processing; name is the file name without its folder.
inline const char* const UnableToOpenText = "Unable to open Source file.  File is in use or name is bad.";
QString TooSmallText(const QString& name);
QString UnknownFormatText(const QString& name);
QString UnsupportedInterfaceText(const QString& name);
QString UnsupportedTopologyText(const QString& name);
QString NoFramesText(const QString& name);

// The Open dialog runs through this hook (true when a file was chosen), so
// tests can answer it. The default runs the dialog modally.
using TOpenDialogRun = std::function<bool(QFileDialog& dialog)>;
extern TOpenDialogRun RunOpenDialog;

// The maker's web site: the Technical Support window's "Internet" address.
std::string WebSiteAddress();

// What a page of MainPageControl does for the Edit menu; each view installs
// its own (an empty Copy or SelectAll keeps the item disabled). Activate
// runs when the page becomes current, after the Edit menu is set and before
// the tips.
struct TPageCommands {
  std::function<void()> Copy;
  std::function<void()> SelectAll;
  std::function<void(QObject* sender)> Activate;
};

// ---------------------------------------------------------------------------

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // Placement of any window, named by its object name; need nothing of the
  // main window, so windows call them before it exists and after it is gone.
  // (app/Placement.h; kept here for the main window's own callers)
  static bool RestoreFormPlacement(QWidget* form, bool restoreSize) { return ::RestoreFormPlacement(form, restoreSize); }
  static void SaveFormPlacement(QWidget* form) { ::SaveFormPlacement(form); }
  static void ShowWindowNormal(QWidget* form) { ::ShowWindowNormal(form); }

  // The panel shows tips of the set (numbers 1 to 50), one line each; does
  // nothing while the panel is hidden.
  void SetTips(QObject* sender, const TTipSet& tips);
  void SetTips(QObject* sender, std::initializer_list<int> tips) { SetTips(sender, MakeTips(tips)); }
  // Gives the panel back to the current page.
  void RestoreTips(QObject* sender);
  void MainPageControlChange(QObject* sender);

  void SetPageCommands(QWidget* page, TPageCommands commands);

  // Opens TraceFileName (the trace's road through the engine and the views).
  // Does nothing while long work is under way.
  void ProcessFile(QObject* sender);
  void SetCaption(const std::string& suffix);
  void EnableOptions(bool enabled);
  void MRUUpdate(const std::string& fileName);
  void MRUDisplay();
  void CloseAnalysisWindows();

  // Commands (each held off by the busy guard where it would replace or
  // free trace data).
  void Open1Click(QObject* sender);
  void MRUClick(QObject* sender, int index);
  void FileCatcher1DropFiles(QObject* sender);
  void Close1Click(QObject* sender);
  void SelectAll1Click(QObject* sender);
  void PrintBtnClick(QObject* sender);
  void StationBtnClick(QObject* sender);
  void NetworkBtnClick(QObject* sender);
  void AnalyzeBtnClick(QObject* sender);
  void BrevicorBtnClick(QObject* sender);
  void ServerPorts1Click(QObject* sender);
  void HelpTopics1Click(QObject* sender);
  void VisitWebSite1Click(QObject* sender);

  const std::vector<std::string>& RecentFiles() const { return FRecentFiles; }
  void SetRecentFiles(std::vector<std::string> files);
  Ui::MainForm* Form() const { return FUi.get(); }
  QLabel* StatusPanel(int index) const;
  QFileDialog* OpenDialog() const { return FOpenDialog; }
  TFileCatcher* FileCatcher1() const { return FFileCatcher1; }
  // True from the start to the end of ProcessFile.
  bool Processing() const { return FProcessing; }

 signals:
  // The main window has closed: the program ends.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FormCreate();
  void FormActivate(QObject* sender);
  void FormDestroy();
  void ShowTipWizard1Click(QObject* sender);
  void Image1Click(QObject* sender);
  void About1Click();
  void Exit1Click();
  void ConnectCommands();
  // The state after Close: no file, page control hidden, commands disabled.
  void ShowNoTrace(QObject* sender);
  void Refuse(QObject* sender, const QString& text);
  void SetBusy(bool busy);
  // Step of ProcessFile that refreshes the pages after a good read.
  void RefreshViews(QObject* sender);
  void CheckBandwidthItem();
  void SetToolButton(QAction* button, bool enabled, int image);

  std::unique_ptr<Ui::MainForm> FUi;
  std::vector<std::string> FRecentFiles;
  bool FFirstActivate = true;
  bool FProcessing = false;
  bool FCloseRequested = false;
  QFileDialog* FOpenDialog = nullptr;
  QActionGroup* FBandwidthGroup = nullptr;
  TFileCatcher* FFileCatcher1 = nullptr;
  std::vector<std::pair<QWidget*, TPageCommands>> FPageCommands;
};

extern TMainForm* MainForm;
