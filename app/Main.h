#pragma once
// The main window: its creation (settings, vendor table, splash wait), first
// activation and destruction; the Tip Wizard panel shared by every window;
// its commands and page switching; the road of a trace file from the Open
// dialog, the recent files, a drop or the command line through the engine
// to the views. The settings (RegistrySettings), the placement store
// (Placement), the vendor table (VendorTable), the tip texts (Tips) and the
// file-opening helpers (FileOpening) are units of their own.
#include <QMainWindow>
#include <QMessageBox>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "app/Placement.h"
#include "app/Tips.h"

class QActionGroup;
class QFileDialog;
class QLabel;
class QPixmap;
class TFileCatcher;
class TElidedLabel;

namespace Ui {
class MainForm;
}

// ---------------------------------------------------------------------------
// Other state of the unit

extern QPixmap* CheckBitmap;  // the check mark drawn in flag cells
extern int32_t DuplexFactor;  // 1 half duplex, 2 full duplex

// Every message box of the main window goes through this hook, so tests can
// answer them. The default shows a task-modal box without owner window.
using TMainMessageBox = std::function<void(QMessageBox::Icon icon, const QString& caption, const QString& text)>;
extern TMainMessageBox MainMessageBox;
void ShowMainMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text);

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
  // The last status panel, which names the trace: the design's text, its
  // path elided where the panel is too narrow, the whole text its tooltip.
  TElidedLabel* FilePanel() const;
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
