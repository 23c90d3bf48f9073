#pragma once
// The main window: its creation (settings, vendor table, splash wait), first
// activation and destruction; the settings kept in the registry; the
// placement store of the windows that keep their position; the Tip Wizard
// panel shared by every window.
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QPixmap;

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

using TTipSet = std::bitset<256>;
TTipSet MakeTips(std::initializer_list<int> tips);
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

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // Placement of any window, named by its object name; need nothing of the
  // main window, so windows call them before it exists and after it is gone.
  static bool RestoreFormPlacement(QWidget* form, bool restoreSize);
  static void SaveFormPlacement(QWidget* form);
  static void ShowWindowNormal(QWidget* form);

  // The panel shows tips of the set (numbers 1 to 50), one line each; does
  // nothing while the panel is hidden.
  void SetTips(QObject* sender, const TTipSet& tips);
  void SetTips(QObject* sender, std::initializer_list<int> tips) { SetTips(sender, MakeTips(tips)); }
  // Gives the panel back to the current page.
  void RestoreTips(QObject* sender);
  void MainPageControlChange(QObject* sender);

  // Opens TraceFileName (the trace's road through the engine and the views).
  void ProcessFile(QObject* sender);

  const std::vector<std::string>& RecentFiles() const { return FRecentFiles; }

 signals:
  // The main window has closed: the program ends.
  void Closed();

 protected:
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

  std::unique_ptr<Ui::MainForm> FUi;
  std::vector<std::string> FRecentFiles;
  bool FFirstActivate = true;
};

extern TMainForm* MainForm;
