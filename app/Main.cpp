/*
 * Runs the application's main window: it builds the pages and status bar, binds menu and toolbar
 * commands to handlers, and loads a trace file into the views. The open dialog, the recent list, a
 * file drop and the command line each put a path in the global TraceFileName and call ProcessFile,
 * which probes the file, reads it and then refreshes the controls and pages from the engine's
 * globals. A busy guard and FProcessing keep a second command from starting while a read pumps
 * events. Pages plug in their Copy, Select All and activation work through SetPageCommands, and
 * MainPageControlChange applies it with the tips of the page in front.
 */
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
#include <filesystem>
#include <system_error>

#include "app/About.h"
#include "app/ClientServerExpert.h"
#include "app/DlcErrorExpert.h"
#include "app/FileOpening.h"
#include "app/FileSummary.h"
#include "app/Preselection.h"
#include "app/Printer.h"
#include "app/RingMap.h"
#include "app/Program.h"
#include "app/RegistrySettings.h"
#include "app/Splash.h"
#include "app/TechnicalSupport.h"
#include "app/VendorTable.h"
#include "engine/CommonData.h"
#include "engine/ImportNames.h"
#include "engine/dialogs/PortsForm.h"
#include "engine/ReadTraceFile.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"
#include "engine/TraceModel.h"
#include "library/Colors.h"
#include "library/ElidedLabel.h"
#include "library/OrvoClasses.h"
#include "platform/EventPump.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "app/analysis/ToolboxSelection.h"
#include "ui_MainForm.h"

TMainForm* MainForm = nullptr;
// Allocated by FormCreate and deleted by FormDestroy, so it is null before the main window is
// built and again after it is gone.
QPixmap* CheckBitmap = nullptr;
// Multiplies LineSpeedMbps for the bandwidth shown: at 100 Mbps a factor of 2 gives "200 Mbps".
int32_t DuplexFactor = 1;

// Blocks in a nested event loop until the user answers, so timers and other events still run
// meanwhile. Callers must have their state consistent before calling it.
void ShowMainMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text) {
  QMessageBox box(icon, caption, text, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);  // names from settings and trace files are not markup
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

// The message boxes raised further down go through this variable rather than the function, so
// assigning another handler redirects them together.
TMainMessageBox MainMessageBox = ShowMainMessageBox;

// ---------------------------------------------------------------------------
// Main window

namespace {

// Images come in pairs: an even index holds the enabled picture and the next one the disabled
// picture. Index 2 loads tool02.png and adds tool03.png for the disabled mode; the number is
// padded to two digits.
QIcon ToolImage(int enabledIndex) {
  QIcon icon(QStringLiteral(":/images/tool%1.png").arg(enabledIndex, 2, 10, QLatin1Char('0')));
  icon.addFile(QStringLiteral(":/images/tool%1.png").arg(enabledIndex + 1, 2, 10, QLatin1Char('0')), QSize(),
               QIcon::Disabled);
  return icon;
}

// The check mark of the system's menus, for flag cells.
QPixmap* MakeCheckBitmap() {
  // The caller owns the pixmap. The painter is declared after it and ends its work when the
  // function returns, before anyone else draws with the result.
  auto* pixmap = new QPixmap(13, 13);
  pixmap->fill(Qt::transparent);
  QPainter painter(pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 2));
  painter.drawPolyline(QPolygonF({QPointF(2.5, 6.5), QPointF(5.0, 9.5), QPointF(10.5, 3.0)}));
  return pixmap;
}

}  // namespace

// The order matters: setupUi creates the widgets the rest touches, and ConnectCommands creates the
// open dialog that SetCaption later dereferences. FormCreate comes last because it fills those
// widgets from the settings and mounts the pages into them.
TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent), FUi(std::make_unique<Ui::MainForm>()) {
  InitProgramResources();
  FUi->setupUi(this);
  // On a small screen the pages scroll; the keyboard's control stays in sight.
  ScrollToFocus(FUi->CentralScrollArea);
  FUi->OpenBtn->setIcon(ToolImage(2));
  FUi->PrintBtn->setIcon(ToolImage(0));
  FUi->BrevicorBtn->setIcon(ToolImage(4));
  FUi->AnalyzeBtn->setIcon(ToolImage(6));
  FUi->StationBtn->setIcon(ToolImage(10));
  FUi->NetworkBtn->setIcon(ToolImage(12));

  // Three status panels, 70, 90 and 70 pixels wide; the last names the
  // trace by its path, which gives way where the window is too narrow.
  for (int i = 0; i < 3; ++i) {
    // StatusPanel finds these labels by object name, and FilePanel casts number 2 to TElidedLabel
    // without a check. Changing the name pattern or the type of the last panel breaks both.
    auto* panel = i == 2 ? new TElidedLabel(FUi->StatusBar) : new QLabel(FUi->StatusBar);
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
  // The image's click is taken from its mouse events: eventFilter turns a button release on it
  // into Image1Click.
  FUi->Image1->installEventFilter(this);

  connect(FUi->MainPageControl, &QTabWidget::currentChanged, this, [this] { MainPageControlChange(this); });
  connect(FUi->ShowTipWizard1, &QAction::triggered, this, [this] { ShowTipWizard1Click(FUi->ShowTipWizard1); });
  connect(FUi->About1, &QAction::triggered, this, [this] { About1Click(); });
  connect(FUi->Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  ConnectCommands();
  FormCreate();
}

TMainForm::~TMainForm() { FormDestroy(); }

// Loads the stored state and then builds what depends on it. ReadSettings has to precede
// MRUDisplay, which shows the recent files, and the mounting of the summary pages. The window
// isn't shown yet, so work that needs it on screen waits for FormActivate.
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

  // Without a placement the design size is fitted to a smaller screen.
  if (!RestoreFormPlacement(this, true)) KeepFormOnScreen(this);

  bool tipWizard = true;
  ReadSettings(FRecentFiles, tipWizard);
  LoadObserverTableName();
  FUi->ShowTipWizard1->setChecked(tipWizard);
  // setChecked emits toggled but not triggered, so ShowTipWizard1Click does not run here and the
  // panel's visibility has to be set separately.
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
    // With signals on, selecting the page could run MainPageControlChange, and with it the page's
    // activation, in the middle of construction. The blocker covers just this block.
    const QSignalBlocker blocker(FUi->MainPageControl);
    FUi->MainPageControl->setCurrentWidget(FUi->FileSummaryTabSheet);
  }
  FUi->EthernetPanel->show();
  FUi->TokenRingPanel->hide();

  // The splash stays until its deadline; messages keep it painted.
  while (!TickReached(SplashEndTick, TickCount())) {
    // Each turn handles pending events for up to 10 ms and then sleeps 5 ms, so the wait doesn't
    // occupy the processor. Events do run here, before the constructor has returned.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
  if (SplashForm) {
    TSplashForm* splash = SplashForm;
    // The global is cleared and the window deregistered before the delete, so code reached from
    // hide() or a later lookup doesn't find a dying form.
    SplashForm = nullptr;
    splash->hide();
    ForgetWindow(splash);
    delete splash;
  }
}

// Reached both from the timer in showEvent and from changeEvent, possibly more than once.
// FFirstActivate lets the first call through and turns the later ones away, so the command-line
// trace is opened a single time.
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
    // The path is made absolute because ProcessFile derives LastDirectory from it and stores it in
    // the recent list, where a relative path would depend on the working directory of a later run.
    TraceFileName = AbsolutePath(CommandLineArgument);
    ProcessFile(sender);
  }
}

// Both settings writes share one registry batch, and the inner block ends that batch before the
// trace model is torn down. The widgets are still alive here, since the destructor's body runs
// before the members are destroyed.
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


// Does nothing while the panel is hidden, not even updating CurrentTips, which is why showing the
// panel again has to go through RestoreTips. isHidden tests for an explicit hide, so tips can also
// be set before the window itself is visible.
void TMainForm::SetTips(QObject* sender, const TTipSet& tips) {
  (void)sender;
  if (FUi->TipPanel->isHidden()) return;
  CurrentTips = tips;
  QStringList lines;
  // Tip numbers start at 1 and the text table at 0: tip 30 is TipTexts[29]. Lines appear in number
  // order, whatever order the set was built in.
  for (int n = 1; n <= kTipCount; ++n)
    if (tips.test(static_cast<size_t>(n))) lines << QStringLiteral("Tip: ") + TipTexts[static_cast<size_t>(n - 1)];
  FUi->TipMemo->setPlainText(lines.join(QLatin1Char('\n')));
}

void TMainForm::RestoreTips(QObject* sender) { MainPageControlChange(sender); }

// Keeps one entry per page: a second call for the same page replaces its commands as a whole, so a
// callback left empty in the new set is gone. The page pointer is the key and is not owned.
void TMainForm::SetPageCommands(QWidget* page, TPageCommands commands) {
  for (auto& entry : FPageCommands)
    if (entry.first == page) {
      entry.second = std::move(commands);
      return;
    }
  FPageCommands.emplace_back(page, std::move(commands));
}

// Applies the row of the current page: Copy caption, enabled commands, activation and tips. Also
// called through RestoreTips, so a page's Activate callback can run again without the page having
// changed and must tolerate that.
void TMainForm::MainPageControlChange(QObject* sender) {
  struct TPageRow {
    QWidget* Page;
    TTipSet Tips;
    const char* CopyCaption;
    bool CopyEnabled;
    bool SelectAllEnabled;
  };
  const bool dlcTips = MediaType == mtEthernet || MediaType == mtTokenRing;
  // Built on each call because the DLC page's tips depend on MediaType: Ethernet gets 13 and 32,
  // Token Ring 32 alone, another medium none.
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
  // A page with no row leaves the commands and tips as the previous page set them, so a new tab
  // needs a row here.
  if (!row) return;
  const TPageCommands* commands = nullptr;
  for (const auto& entry : FPageCommands)
    if (entry.first == page) commands = &entry.second;

  FUi->Copy1->setText(QString::fromLatin1(row->CopyCaption));
  // Both the row and the page must agree: the row says whether the page offers the command, the
  // registered callback whether it can be carried out. The File Summary row has false here, so
  // Copy stays disabled there even with a callback registered.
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

// Has the same effect as unticking the menu item. The panel is hidden directly because setChecked
// does not emit triggered.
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

// Activation also changes when the window loses focus, so isActiveWindow limits the call to the
// gain.
void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate(this);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (FProcessing) {
    // The window cannot go while a trace is read into it: the read stops
    // after its current frame and the window closes once the file is done.
    FCloseRequested = true;
    // FCloseRequested is picked up by the TEnd guard in ProcessFile, which posts a new close once
    // FProcessing is false. That second attempt gets past this branch and lets Closed be emitted.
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

namespace {

QString NameOnly(const std::string& path) { return QFileInfo(QFile::decodeName(path.c_str())).fileName(); }

// Only regular files are traces: a FIFO would block the open, a directory
// or a device has no trace in it.
bool IsRegularFile(const std::string& path) {
  // The error_code overload doesn't throw for a missing or unreadable path; it yields false, as
  // does an empty path. Symbolic links are followed, so a link to a regular file is accepted.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec) && !ec;
}

// A single ampersand in a menu text marks the shortcut letter and is not drawn. Doubling it makes
// "R&D.cap" into "R&&D.cap", which the menu shows as R&D.cap.
QString MenuText(const std::string& text) {
  QString t = QFile::decodeName(text.c_str());
  t.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return t;
}

}  // namespace

std::string WebSiteAddress() { return SupportContacts().Internet; }

void TMainForm::SetRecentFiles(std::vector<std::string> files) {
  // Brings the list to exactly kRecentFileCount entries: a longer one loses its tail, a shorter
  // one is padded with empty strings, which MRUDisplay hides.
  files.resize(kRecentFileCount);
  FRecentFiles = std::move(files);
  MRUDisplay();
}

QLabel* TMainForm::StatusPanel(int index) const {
  return FUi->StatusBar->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(index));
}

TElidedLabel* TMainForm::FilePanel() const { return static_cast<TElidedLabel*>(StatusPanel(2)); }

void TMainForm::ConnectCommands() {
  FOpenDialog = new QFileDialog(this, QStringLiteral("Open Trace File"));
  FOpenDialog->setObjectName(QStringLiteral("OpenDialog"));
  FOpenDialog->setFileMode(QFileDialog::ExistingFile);
  FOpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own dialog matches the patterns regardless of case.
  FOpenDialog->setOption(QFileDialog::DontUseNativeDialog, true);
  FOpenDialog->setOption(QFileDialog::ReadOnly, true);

  // Exclusive means checking one speed clears the other two, which CheckBandwidthItem relies on
  // when it sets a single item.
  FBandwidthGroup = new QActionGroup(this);
  FBandwidthGroup->setExclusive(true);
  for (QAction* item : {FUi->BandwidthOption1, FUi->BandwidthOption2, FUi->BandwidthOption3})
    FBandwidthGroup->addAction(item);

  FFileCatcher1 = new TFileCatcher(this);
  FFileCatcher1->setObjectName(QStringLiteral("FileCatcher1"));
  FFileCatcher1->OnDropFiles = [this](QObject* sender) { FileCatcher1DropFiles(sender); };

  // Each handler receives its own action as the sender, and the checked flag of triggered is
  // dropped. The lambda captures action and handler by value because it outlives this function.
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
  // The callback is looked up when the command fires, not when it is bound, so pages may register
  // after this point and the page in front decides what is copied.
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

// Also resets the supported types and the filter of the open dialog, so the dialog must exist
// before the first call. The suffix appears just with a file name: for /tmp/a.cap and " (contains
// sliced packets)" the title ends in "a.cap (contains sliced packets)".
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

// Brings menus, toolbar, file details, status bar and caption in line with the engine's globals.
// Those must be current first: ProcessFile passes true only after a successful read. Commands that
// open a window also need that window to exist, so enabled alone doesn't switch them on.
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
  // CaptureComment is a fixed array that may be filled to its last byte with no terminator, so the
  // length is bounded by the array's size.
  FUi->FileComment->SetCaption(QString::fromLatin1(CaptureComment, static_cast<qsizetype>(strnlen(CaptureComment, sizeof CaptureComment))));
  FUi->FileBandwidthTextBox->SetCaption(
      QString::number(static_cast<int64_t>(LineSpeedMbps) * DuplexFactor) + QStringLiteral(" Mbps"));
  FUi->FileDurationTextBox->SetCaption(QString::fromLatin1(TraceDurationText.c_str()));
  FUi->FileDateTextBox->SetCaption(QString::fromUtf8(FileDateText(TraceFileName).c_str()));
  FUi->FileSizeTextBox->SetCaption(QString::fromStdString(FormatCount(TraceFileSize)) + QStringLiteral(" bytes"));

  if (!enabled) {
    for (int i = 0; i < 2; ++i) StatusPanel(i)->clear();
    FilePanel()->SetText({}, {});
  } else {
    // topology falls back to "Token Ring" for every medium but Ethernet, hence the second test: on
    // another medium the panel is left empty.
    StatusPanel(0)->setText(ethernet ? QStringLiteral("Ethernet") : tokenRing ? topology : QString());
    StatusPanel(1)->setText(QString::fromStdString(FormatCount(TotalFrames)) + QStringLiteral(" Frames"));
    FilePanel()->SetText(QString::fromLatin1(formatName.c_str()) + QStringLiteral(" file "),
                         QFile::decodeName(TraceFileName.c_str()));
  }

  SetToolButton(FUi->PrintBtn, enabled && ApplicationWindow(WindowNames::PrintSelectionForm), 0);
  SetToolButton(FUi->AnalyzeBtn, enabled && ApplicationWindow(WindowNames::QuendarixToolboxForm), 6);
  SetToolButton(FUi->StationBtn, enabled && ApplicationWindow(WindowNames::StationStats), 10);
  SetToolButton(FUi->NetworkBtn, enabled && ApplicationWindow(WindowNames::NetworkStatisticsForm), 12);

  SetCaption(enabled && FrameTruncated ? " (contains sliced packets)" : "");
}

// Changes the list alone; the menu follows only when MRUDisplay is called.
void TMainForm::MRUUpdate(const std::string& fileName) { MRUUpdateList(FRecentFiles, fileName); }

void TMainForm::MRUDisplay() {
  QAction* const mru[kRecentFileCount] = {FUi->MRU1, FUi->MRU2, FUi->MRU3, FUi->MRU4,
                                          FUi->MRU5, FUi->MRU6, FUi->MRU7, FUi->MRU8};
  for (int i = 0; i < kRecentFileCount; ++i) {
    const std::string entry = static_cast<size_t>(i) < FRecentFiles.size() ? FRecentFiles[i] : std::string();
    // The ampersand before the number is a real shortcut mark, so entry 0 answers to 1. Those
    // within the file name have been doubled by MenuText.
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

// The pages are hidden only once a file has been chosen, so cancelling leaves the current trace in
// view and RestoreTips puts back the tips of its page.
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
  // The path is copied into the global before the read. MRUUpdate later gets that copy rather than
  // a reference into the list it is about to rearrange.
  TraceFileName = FRecentFiles[static_cast<size_t>(index)];
  ProcessFile(sender);
}

void TMainForm::FileCatcher1DropFiles(QObject* sender) {
  // A drop during a read is ignored; otherwise the first file is opened once
  // the drop itself has been answered.
  if (TBusyGuard::IsBusy() || FProcessing || FFileCatcher1->Files().isEmpty()) return;
  // The path is taken now because the catcher's list may have changed by the time the timer fires.
  // The busy test is repeated inside for the same reason: another read may have begun in between.
  const std::string path = QFile::encodeName(FFileCatcher1->Files().first()).toStdString();
  QTimer::singleShot(0, this, [this, sender, path] {
    if (TBusyGuard::IsBusy() || FProcessing) return;
    TraceFileName = path;
    FUi->MainPageControl->hide();
    ProcessFile(sender);
  });
}

// TraceFileName is cleared first because EnableOptions rebuilds the caption and the file details
// from it.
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

// Returns nothing, so ProcessFile can leave with "return Refuse(...)". The box comes up while
// ProcessFile still holds its busy guard, so shortcuts pressed meanwhile find the program busy.
void TMainForm::Refuse(QObject* sender, const QString& text) {
  MainMessageBox(QMessageBox::Warning, QStringLiteral("Open Trace File"), text);
  // The refused file's format and medium have replaced the previous
  // trace's: its views would no longer match, so nothing stays open.
  ShowNoTrace(sender);
}

// Affects the visible controls alone; TBusyGuard is what stops commands that arrive by shortcut.
// Releasing enables the problem-settings button only if its window exists.
void TMainForm::SetBusy(bool busy) {
  for (QMenu* menu : {FUi->File1, FUi->Edit1, FUi->Options1, FUi->Help1}) menu->menuAction()->setEnabled(!busy);
  SetToolButton(FUi->OpenBtn, !busy, 2);
  FUi->BrevicorBtn->setEnabled(!busy && ApplicationWindow(WindowNames::ProblemSettings));
}

// The same speed sits at different places per medium: 100 is the second item on Ethernet and the
// third on Token Ring, matching the texts set by EnableOptions.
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

// Expects TraceFileName to be set and the pages hidden by the caller. Every refusal or failure
// returns with the pages still hidden; only a complete read reaches the show() at the end.
void TMainForm::ProcessFile(QObject* sender) {
  if (FProcessing || TBusyGuard::IsBusy()) return;
  FProcessing = true;
  const TBusyGuard busyGuard;  // held through the probes' reads and every box shown
  bool busyShown = false;
  // Runs on every way out, exceptions included. BusyShown is a reference, so it sees the value at
  // exit, not at construction. Being declared after busyGuard, it is destroyed first. The close is
  // posted rather than called, so the form isn't closed while this function is still on the stack.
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
  // A starting value for files refused before the probe reports a speed, since ShowNoTrace still
  // displays the bandwidth.
  LineSpeedMbps = 10;
  // Capped before narrowing: 70000 ms becomes 65535, where a plain cast to 16 bits would wrap to
  // 4464.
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
    // Integer division drops the fraction: 1544000 bit/s gives 1, while 64000 gives 0 and falls
    // through to the default speed of the medium.
    LineSpeedMbps = speedBps / 1000000;
    if (LineSpeedMbps < 1) LineSpeedMbps = MediaDefaultSpeedMbps(MediaType);

    // A probe that found no frames cannot tell the medium either: say so
    // rather than blame the interface.
    if (EmptyTrace) return Refuse(sender, NoFramesText(name));
    const int media = MediaType;
    if (media == 2 || media == mtFddi || media > 18) return Refuse(sender, UnsupportedInterfaceText(name));
    const bool lan = (MediaType == mtEthernet || MediaType == mtTokenRing) && InTraceTypeSet(SupportedTraceTypes, TraceType);
    // WanSubtype is held below 16 before it serves as a shift count. The shift binds tighter than
    // the mask: with SupportedWanSubtypes at binary 101, subtype 2 shifts to 1 and passes, subtype
    // 1 shifts to binary 10 and fails.
    const bool wan = media >= 4 && media <= 11 && WanSubtype < 16 && (SupportedWanSubtypes >> WanSubtype & 1u);
    if (!lan && !wan) return Refuse(sender, UnsupportedTopologyText(name));

    // From here the old trace's commands are off. busyShown is set right after SetBusy so that
    // TEnd undoes it on the early return below as well.
    SetBusy(true);
    busyShown = true;
    EnableOptions(false);
    // A read that returns false ends without a message from here; the window just goes back to its
    // state without a trace.
    if (!ReadTraceFile(false)) return ShowNoTrace(sender);
    EnableOptions(true);
    MRUUpdate(TraceFileName);
    MRUDisplay();
    RefreshViews(sender);
  } catch (const std::exception& e) {
    // The controls are released before the box is shown, and busyShown is cleared so TEnd does not
    // release them again. This also runs when the probe threw before SetBusy(true).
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

// Looks at the frame counts of the trace last read; one frame of either protocol is enough to open
// the network map or the toolbox.
bool HasIpOrIpx() { return ProtocolStats[pfIp].Frames != 0 || ProtocolStats[pfIpx].Frames != 0; }

// False covers three cases alike: the window doesn't exist, it is not a dialog, or the user
// cancelled. qobject_cast passes a null pointer through as null.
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
  // The address comes from the support contacts, so its form is checked first; one that fails the
  // check is not handed to OpenWebAddress, and both failures end in the same message.
  if (!IsWebAddress(address) || !OpenWebAddress(address))
    MainMessageBox(QMessageBox::Information, QStringLiteral("Pelorant - Web Site"),
                   QStringLiteral("Unable to open the web site ") + QString::fromLatin1(address.c_str()) +
                       QStringLiteral("."));
}
