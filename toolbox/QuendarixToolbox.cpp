/*
 * Keeps the toolbox window and the shared ToolboxSelection model in step: a choice in a combo box
 * goes to the model, and SyncChoices copies the model's lists and indexes back into the boxes.
 * FormActivate is where new data comes in; it refills the model when the conversation or the
 * model's generation has moved on since the last fill. Recalc publishes the frame range and starts
 * a zero-interval timer, whose timeout runs TimelinePass, so drawing happens after the handler has
 * returned. FSettingRange keeps the two spin edit handlers idle while code sets the edits.
 * HandOverAndShow stores the range and conversation in the model before it opens the latency or
 * throughput window.
 */
#include "toolbox/QuendarixToolbox.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QFileInfo>
#include <QIcon>
#include <QListWidget>
#include <QSlider>
#include <QVBoxLayout>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <algorithm>

#include "app/Placement.h"
#include "app/Preselection.h"
#include "app/Program.h"
#include "app/Tips.h"
#include "engine/Analyze.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "library/BetterSpinEdit.h"
#include "library/Colors.h"
#include "library/QtConvert.h"
#include "toolbox/TimelineView.h"
#include "app/analysis/ToolboxSelection.h"
#include "ui_QuendarixToolboxForm.h"

TQuendarixToolboxForm* QuendarixToolboxForm = nullptr;
bool ToolboxActivated = false;

namespace {


// Images come in pairs: number 2 * index for the normal state and the next one for the disabled
// state, padded to two digits. Index 3 gives tbx06.png and tbx07.png.
QIcon ToolboxImage(int index) {
  QIcon icon(QStringLiteral(":/toolbox/tbx%1.png").arg(2 * index, 2, 10, QLatin1Char('0')));
  icon.addFile(QStringLiteral(":/toolbox/tbx%1.png").arg(2 * index + 1, 2, 10, QLatin1Char('0')), QSize(),
               QIcon::Disabled);
  return icon;
}

// Widens a list box, never below its laid-out minimum, until its widest
// entry shows whole: IPX addresses and socket names outgrow the bands.
void FitComboToEntries(QComboBox* box) {
  // The first call stores the laid-out minimum in a property of the box, because the last line
  // here overwrites the real one. Without the stored value a box that was once widened could not
  // shrink back for shorter entries.
  const char* const designMinimum = "DesignMinimumWidth";
  if (!box->property(designMinimum).isValid()) box->setProperty(designMinimum, box->minimumWidth());
  QStyleOptionComboBox opt;
  opt.initFrom(box);
  opt.editable = box->isEditable();
  opt.rect = QRect(0, 0, 400, box->sizeHint().height());
  // A trial rectangle 400 wide shows how much the frame and the arrow take: if the style leaves
  // 375 for the edit field, chrome is 25.
  const int chrome = 400 - box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box).width();
  int widest = 0;
  for (int i = 0; i < box->count(); ++i) widest = std::max(widest, box->fontMetrics().horizontalAdvance(box->itemText(i)));
  // The label is drawn a pixel inside each side of the field; a little more
  // keeps the last glyph off the arrow.
  const int inset = 4;
  // With a stored minimum of 120 and chrome of 25, a widest text of 150 asks for 150 + 25 + 4 =
  // 179, while one of 60 needs only 89 and leaves the box at 120.
  box->setMinimumWidth(std::max(box->property(designMinimum).toInt(), widest + chrome + inset));
}

// Refills a combo box only when its entries differ from the list, so a
// change of one list leaves the others (and their popups) alone.
void SyncCombo(QComboBox* box, const std::vector<std::string>& texts, int index) {
  // Clearing, filling and selecting below would otherwise emit the box's change signals for steps
  // the user did not make.
  const QSignalBlocker blocker(box);
  bool same = box->count() == static_cast<int>(texts.size());
  // The counts are compared first, so the index stays inside texts; the loop ends at the first
  // difference.
  for (int i = 0; same && i < box->count(); ++i) same = box->itemText(i) == Latin1(texts[size_t(i)]);
  if (!same) {
    box->clear();
    QStringList items;
    items.reserve(static_cast<qsizetype>(texts.size()));
    for (const auto& t : texts) items << Latin1(t);
    box->addItems(items);
    FitComboToEntries(box);
  }
  // Runs for an unchanged list too, since the choice can move alone. An index outside the list
  // becomes -1, which leaves the box with nothing selected.
  box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

}  // namespace

TQuendarixToolboxForm::TQuendarixToolboxForm(QWidget* parent)
    : QWidget(parent, Qt::Window), FUi(std::make_unique<Ui::QuendarixToolboxForm>()) {
  FUi->setupUi(this);
  setObjectName(QStringLiteral("QuendarixToolboxForm"));

  FUi->ToolThruputBtn->setIcon(ToolboxImage(1));
  FUi->ToolLatencyBtn->setIcon(ToolboxImage(0));
  FUi->ToolProblemBtn->setIcon(ToolboxImage(2));
  FUi->ToolSwapBtn->setIcon(ToolboxImage(3));
  FUi->ToolButton3->setIcon(ToolboxImage(5));
  FUi->ToolButton1->setIcon(ToolboxImage(4));
  FUi->SpeedButton1->setIcon(ToolboxImage(6));
  for (QFrame* separator : {FUi->ToolButton4, FUi->ToolButton2, FUi->ToolButton6}) separator->setFrameShape(QFrame::NoFrame);
  QPalette white = FUi->TimelineArea->palette();
  white.setColor(QPalette::Window, Qt::white);
  FUi->TimelineArea->setPalette(white);
  for (TBetterSpinEdit* edit : {FUi->StartPacketSpinEdit, FUi->EndPacketSpinEdit}) edit->SetAlignment(taRightJustify);
  FUi->StartPacketSpinEdit->SetValue(1);

  auto* timelineLayout = new QVBoxLayout(FUi->TimelineArea);
  timelineLayout->setContentsMargins(0, 0, 0, 0);
  FTimeline = new TTimelineView(FUi->TimelineArea, FUi->PacketComments, FUi->ToolProblemBtn);
  timelineLayout->addWidget(FTimeline);
  for (const TDisplayOptionItem& item : DisplayOptionItems) {
    auto* entry = new QListWidgetItem(QString::fromLatin1(item.Text), FUi->DisplayOptions);
    // Without the selectable flag a click does not select the entry; only its check mark counts.
    entry->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // A list entry shows a check box only once it has a check state. SetDisplayOptions puts in the
    // real state at activation.
    entry->setCheckState(Qt::Unchecked);
  }
  // Sorting breaks any link between row numbers and DisplayOptionItems, so SetDisplayOptions and
  // DisplayOptionsMouseUp pair entries and switches by text.
  FUi->DisplayOptions->sortItems();
  // Connected only after the list is filled: the unchecked states set above would otherwise be
  // written straight into the switches.
  connect(FUi->DisplayOptions, &QListWidget::itemChanged, this, [this] { DisplayOptionsMouseUp(); });
  connect(FUi->PacketSpacingTrackBar, &QSlider::valueChanged, this, [this](int v) { PacketSpacingTrackBarChange(v); });
  connect(FUi->PacketSizeTrackBar, &QSlider::valueChanged, this, [this](int v) { PacketSizeTrackBarChange(v); });
  connect(FUi->SpeedButton1, &QToolButton::clicked, this, [this] { FTimeline->SpeedButton1Click(); });

  FPassTimer.setSingleShot(true);
  FPassTimer.setInterval(0);
  connect(&FPassTimer, &QTimer::timeout, this, [this] { TimelinePass(); });

  // The wheel over a list the user is not in would choose another
  // conversation unnoticed: only the focused list takes it.
  for (QComboBox* box : {FUi->SourceBox, FUi->TargetBox, FUi->AppBox, FUi->PacketComments}) {
    // StrongFocus takes the focus by Tab or click but not by the wheel. With a combo box's usual
    // wheel focus, the first turn would focus the box and so get past the test in eventFilter.
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(this);
  }
  // The activated signal comes from a choice by the user, not from setCurrentIndex, so SyncCombo
  // cannot call these handlers back.
  connect(FUi->SourceBox, &QComboBox::activated, this, [this](int i) { SourceBoxChange(i); });
  connect(FUi->TargetBox, &QComboBox::activated, this, [this](int i) { TargetBoxChange(i); });
  connect(FUi->AppBox, &QComboBox::activated, this, [this](int i) { AppBoxChange(i); });
  FUi->StartPacketSpinEdit->OnChange = [this](QObject*) { StartPacketSpinEditChange(); };
  FUi->EndPacketSpinEdit->OnChange = [this](QObject*) { EndPacketSpinEditChange(); };
  connect(FUi->IPXOUILower2, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  // The names are the design's and swapped: ToolThruputBtn opens latency, ToolLatencyBtn throughput.
  connect(FUi->ToolThruputBtn, &QToolButton::clicked, this, [this] { ToolThruputBtnClick(FUi->ToolThruputBtn); });
  connect(FUi->ToolLatencyBtn, &QToolButton::clicked, this, [this] { ToolLatencyBtnClick(FUi->ToolLatencyBtn); });
  connect(FUi->ToolProblemBtn, &QToolButton::clicked, this, [this] { ToolProblemBtnClick(FUi->ToolProblemBtn); });
  connect(FUi->ToolSwapBtn, &QToolButton::clicked, this, [this] { SwapBtnClick(FUi->ToolSwapBtn); });
  connect(FUi->ToolButton3, &QToolButton::clicked, this, [this] { ToolButton3Click(FUi->ToolButton3); });
  connect(FUi->ToolButton1, &QToolButton::clicked, this, [this] { ToolButton1Click(FUi->ToolButton1); });
  FormCreate();
}

// The placement is saved from the destructor's body, while the window and its widgets still exist.
TQuendarixToolboxForm::~TQuendarixToolboxForm() { FormDestroy(); }

void TQuendarixToolboxForm::FormCreate() {
  TickMs = 1;
  // Holds only until the first activation, when SetPixelsPerByte reads the track bar.
  LengthPosition = 4;
  // A restored placement is fitted as it is read; the design's place and
  // size are kept on the screen too, and fitted again in the real frame.
  // On a screen too small for them the content scrolls.
  ScrollContentWhenSmall(this, FUi->ContentScrollArea, false);
  if (!RestoreFormPlacement(this, true)) KeepFormOnScreen(this);
  RefreshPending = true;
  // Setting the mark from code emits no clicked signal, so CheckBox1Click does not run here; the
  // model gets the state in FormActivate through UseOUI.
  FUi->IPXOUILower2->setChecked(true);
  ClearPreselection();
  ToolboxSelection.CascadeFill = true;
  FUi->ToolSwapBtn->setEnabled(false);
  FUi->SpeedButton1->setEnabled(false);  // nothing drawn to copy yet
  EnableWindowButtons();
}

void TQuendarixToolboxForm::FormDestroy() { SaveFormPlacement(this); }

bool TQuendarixToolboxForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Wheel) {
    if (auto* box = qobject_cast<QComboBox*>(watched); box && !box->hasFocus()) {
      // Returning true keeps the event from the box, and ignoring it lets it travel on to the
      // parent, so the surrounding scroll area can still scroll.
      event->ignore();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TQuendarixToolboxForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The event arrives when the window loses activation as well as when it gains it; only the gain
  // counts.
  if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TQuendarixToolboxForm::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  // A close that was refused leaves the tips and the dependent windows as they are.
  if (event->isAccepted()) FormClose();
}

void TQuendarixToolboxForm::FormClose() {
  RestoreTips(this);
  for (TWindowName name :
       {WindowNames::LatencyAnalysisForm, WindowNames::ThroughputAnalysisForm, WindowNames::ProblemAnalysisForm})
    if (QWidget* window = ApplicationWindow(name); window && window->isVisible()) window->close();
}

// Called at creation and again at each activation, because the other windows can come into being
// after this one.
void TQuendarixToolboxForm::EnableWindowButtons() {
  FUi->ToolThruputBtn->setEnabled(ApplicationWindow(WindowNames::LatencyAnalysisForm) != nullptr);
  FUi->ToolLatencyBtn->setEnabled(ApplicationWindow(WindowNames::ThroughputAnalysisForm) != nullptr);
  FUi->ToolProblemBtn->setEnabled(ApplicationWindow(WindowNames::ProblemAnalysisForm) != nullptr);
  FUi->ToolButton3->setEnabled(ApplicationWindow(WindowNames::PrintSelectionForm2) != nullptr);
  FUi->ToolButton1->setEnabled(ApplicationWindow(WindowNames::VisualizerAttributes) != nullptr);
}

void TQuendarixToolboxForm::FormActivate() {
  SetDisplayOptions();
  SetTips(this, {19, 20, 21, 22, 42});
  ToolboxActivated = false;
  FUi->IPXOUILower2->setVisible(ProtocolStats[pfIpx].Frames != 0);
  ToolboxActivated = true;
  EnableWindowButtons();

  TToolboxSelection& s = ToolboxSelection;
  // Lists filled before the model was reset name records that are gone.
  if (ConversationChanged || !FFilled || FFilledGeneration != s.Generation) {
    setWindowTitle(QStringLiteral("Quendarix ToolBox (tm) - ") +
                   QFileInfo(QFile::decodeName(TraceFileName.c_str())).fileName());
    // Set before Refill, so that the lists are filled with the check box's present state in force.
    s.UseOUI = FUi->IPXOUILower2->isChecked();
    const TPreselectionTexts texts{PreselSource, PreselSourceOUI, PreselClient, PreselClientOUI,
                                   PreselServer, PreselServerOUI, PreselApp};
    // When Refill returns true, the address texts are emptied so that a later refill does not
    // start from them again.
    if (s.Refill(texts)) {
      for (std::string* text : {&PreselSource, &PreselSourceOUI, &PreselClient, &PreselClientOUI, &PreselServer,
                                &PreselServerOUI})
        text->clear();
      s.ConsumePreselection();
    }
    SetPixelsPerByte();
    // FFilled covers the first activation, when FFilledGeneration is still 0 and might equal the
    // model's generation by chance.
    FFilled = true;
    FFilledGeneration = s.Generation;
    SyncChoices();
    // A handed-over conversation starts at its first frame, not where the
    // last one was scrolled to.
    FTimeline->ResetScroll();
    ResetRange();
  }
  // Runs even when nothing was refilled, so coming back to the window brings a new pass. It must
  // follow ResetRange, whose values it reads from the spin edits.
  Recalc(this);
  ConversationChanged = false;
}

void TQuendarixToolboxForm::SyncChoices() {
  const TToolboxSelection& s = ToolboxSelection;
  SyncCombo(FUi->SourceBox, s.SourceTexts, s.SourceIndex);
  SyncCombo(FUi->TargetBox, s.TargetTexts, s.TargetIndex);
  SyncCombo(FUi->AppBox, s.AppTexts, s.AppItemIndex);
  FUi->ToolSwapBtn->setEnabled(s.SwapEnabled);
}

// The model decides whether the choice really changed. The boxes are synchronised in either case,
// since the model may hold something other than what the box now shows; only a real change scrolls
// back and asks for a pass. TargetBoxChange and AppBoxChange follow the same order.
void TQuendarixToolboxForm::SourceBoxChange(int index) {
  const bool changed = ToolboxSelection.SourceBoxChange(index);
  SyncChoices();
  if (changed) {
    FTimeline->ResetScroll();
    Recalc(this);
  }
}

void TQuendarixToolboxForm::TargetBoxChange(int index) {
  const bool changed = ToolboxSelection.TargetBoxChange(index);
  SyncChoices();
  if (changed) {
    FTimeline->ResetScroll();
    Recalc(this);
  }
}

void TQuendarixToolboxForm::AppBoxChange(int index) {
  const bool changed = ToolboxSelection.AppBoxChange(index);
  SyncChoices();
  if (changed) {
    FTimeline->ResetScroll();
    Recalc(this);
  }
}

void TQuendarixToolboxForm::SwapBtnClick(QObject* sender) {
  // The method is public and can be called without a click, so the button's state is tested here
  // as well.
  if (!FUi->ToolSwapBtn->isEnabled()) return;
  if (!ToolboxSelection.Swap()) return;
  SyncChoices();
  // The scroll position is kept, unlike after a new choice in one of the boxes.
  Recalc(sender);
}

// Only the lists are brought up to date here; no timeline pass is requested.
void TQuendarixToolboxForm::CheckBox1Click() {
  ToolboxSelection.SwitchIpxForm(FUi->IPXOUILower2->isChecked());
  SyncChoices();
}

void TQuendarixToolboxForm::ResetRange() {
  FSettingRange = true;
  // With no frames the range still runs from 1 to 1, so the lower bound cannot exceed the upper.
  const int32_t total = std::max<int32_t>(TotalFrames, 1);
  for (TBetterSpinEdit* edit : {FUi->StartPacketSpinEdit, FUi->EndPacketSpinEdit}) {
    // Both bounds are reset before the values, because the handlers below may have left the end's
    // minimum or the start's maximum at a narrower range.
    edit->SetMinValue(1);
    edit->SetMaxValue(total);
  }
  FUi->StartPacketSpinEdit->SetValue(1);
  FUi->EndPacketSpinEdit->SetValue(total);
  FSettingRange = false;
}

// The spin edits treat equal bounds as none, so each change is fitted here
// too: the first frame never passes the last.
void TQuendarixToolboxForm::StartPacketSpinEditChange() {
  if (FSettingRange) return;
  FSettingRange = true;
  const TFrameRange r = FitFrameRange(FUi->StartPacketSpinEdit->Value(), FUi->EndPacketSpinEdit->Value(),
                                      TotalFrames, true);
  FUi->StartPacketSpinEdit->SetValue(r.First);
  // The end's lower bound follows the first frame before the end's value is written: with a first
  // frame of 20 the end edit gets 20 as its minimum. EndPacketSpinEditChange does the mirror image
  // with the start's maximum.
  FUi->EndPacketSpinEdit->SetMinValue(r.First);
  FUi->EndPacketSpinEdit->SetValue(r.Last);
  FSettingRange = false;
  RefreshPending = true;
  Recalc(this);
}

void TQuendarixToolboxForm::EndPacketSpinEditChange() {
  if (FSettingRange) return;
  FSettingRange = true;
  const TFrameRange r = FitFrameRange(FUi->StartPacketSpinEdit->Value(), FUi->EndPacketSpinEdit->Value(),
                                      TotalFrames, false);
  FUi->EndPacketSpinEdit->SetValue(r.Last);
  FUi->StartPacketSpinEdit->SetMaxValue(r.Last);
  FUi->StartPacketSpinEdit->SetValue(r.First);
  FSettingRange = false;
  RefreshPending = true;
  Recalc(this);
}

// The range is fitted again because many callers arrive without passing through the spin edit
// handlers. The globals and the timeline get the same two values, and the drawing itself waits for
// the timer.
void TQuendarixToolboxForm::Recalc(QObject*) {
  const TFrameRange r = FitFrameRange(FUi->StartPacketSpinEdit->Value(), FUi->EndPacketSpinEdit->Value(),
                                      TotalFrames, false);
  RangeFirst = r.First;
  RangeLast = r.Last;
  FTimeline->SetRange(r.First, r.Last);
  RequestTimelinePass();
}

void TQuendarixToolboxForm::RequestTimelinePass() {
  // A timer already running is left alone, so further requests join the pass that is due. Being
  // single-shot it has stopped by the time its timeout runs, so a request made during a pass
  // starts another.
  if (!FPassTimer.isActive()) FPassTimer.start();
}

void TQuendarixToolboxForm::TimelinePass() {
  // The boxes take SourceColor and DestColor anew at each pass, so a colour changed since the last
  // one shows here too.
  QPalette source = FUi->SourceBox->palette();
  source.setColor(QPalette::Text, ColorToQColor(static_cast<TColor>(SourceColor)));
  // Depending on the style, a combo box draws its label with Text or with ButtonText, so both get
  // the colour.
  source.setColor(QPalette::ButtonText, source.color(QPalette::Text));
  FUi->SourceBox->setPalette(source);
  QPalette target = FUi->TargetBox->palette();
  target.setColor(QPalette::Text, ColorToQColor(static_cast<TColor>(DestColor)));
  target.setColor(QPalette::ButtonText, target.color(QPalette::Text));
  FUi->TargetBox->setPalette(target);
  FTimeline->PaintBox1Paint();
  FUi->SpeedButton1->setEnabled(true);
  ++FTimelinePasses;
}

void TQuendarixToolboxForm::SetDisplayOptions() {
  // Each setCheckState would emit itemChanged, and DisplayOptionsMouseUp copies the whole list
  // into the switches. After the first entry was set, the old marks of the later ones would
  // overwrite switches not yet shown.
  const QSignalBlocker blocker(FUi->DisplayOptions);
  for (int i = 0; i < FUi->DisplayOptions->count(); ++i) {
    QListWidgetItem* entry = FUi->DisplayOptions->item(i);
    for (const TDisplayOptionItem& item : DisplayOptionItems)
      if (entry->text() == QLatin1String(item.Text)) entry->setCheckState(*item.Switch ? Qt::Checked : Qt::Unchecked);
  }
}

void TQuendarixToolboxForm::SetPixelsPerByte() { LengthPosition = FUi->PacketSizeTrackBar->value(); }

// The signal is connected without its item, so all marks are copied into their switches, not just
// the one that changed.
void TQuendarixToolboxForm::DisplayOptionsMouseUp() {
  for (int i = 0; i < FUi->DisplayOptions->count(); ++i) {
    const QListWidgetItem* entry = FUi->DisplayOptions->item(i);
    for (const TDisplayOptionItem& item : DisplayOptionItems)
      if (entry->text() == QLatin1String(item.Text)) *item.Switch = entry->checkState() == Qt::Checked;
  }
  Recalc(this);
}

void TQuendarixToolboxForm::PacketSpacingTrackBarChange(int position) {
  const uint16_t wanted = TickIntervalFor(position);
  // A position that maps to the interval already in force changes nothing and costs no pass.
  if (wanted == TickMs) return;
  TickMs = wanted;
  FUi->Label5->setText(QString::fromLatin1(TickIntervalText(wanted).c_str()));
  RefreshPending = true;
  FTimeline->ResetScroll();
  Recalc(this);
}

// The argument is not used, as SetPixelsPerByte reads the bar itself. Until the first activation a
// move only stores the length.
void TQuendarixToolboxForm::PacketSizeTrackBarChange(int) {
  SetPixelsPerByte();
  if (ToolboxActivated) Recalc(this);
}

void TQuendarixToolboxForm::GetNetDst(QObject*) { ToolboxSelection.GetNetDst(); }

void TQuendarixToolboxForm::HandOverAndShow(TWindowName windowName) {
  // The hand-over comes first, so the choice is in place before the window is shown and activated.
  ToolboxSelection.HandOver(FUi->StartPacketSpinEdit->Value(), FUi->EndPacketSpinEdit->Value());
  // The analysis windows hand over from their own activation: asking an
  // active window to activate again would start that activation anew.
  QWidget* window = ApplicationWindow(windowName);
  if (window && !(window->isActiveWindow() && window->isVisible() && !window->isMinimized()))
    ShowWindowNormal(window);
}

void TQuendarixToolboxForm::LatencyBtnClick(QObject*) { HandOverAndShow(WindowNames::LatencyAnalysisForm); }
void TQuendarixToolboxForm::ThroughputBtnClick(QObject*) { HandOverAndShow(WindowNames::ThroughputAnalysisForm); }
void TQuendarixToolboxForm::ToolThruputBtnClick(QObject*) { HandOverAndShow(WindowNames::LatencyAnalysisForm); }
void TQuendarixToolboxForm::ToolLatencyBtnClick(QObject*) { HandOverAndShow(WindowNames::ThroughputAnalysisForm); }

// Nothing is handed over here; the window is only brought up.
void TQuendarixToolboxForm::ToolProblemBtnClick(QObject*) {
  if (QWidget* window = ApplicationWindow(WindowNames::ProblemAnalysisForm)) ShowWindowNormal(window);
}

void TQuendarixToolboxForm::ToolButton3Click(QObject*) {
  // The cast gives null for a missing window as well as for one that is not a dialog, and the
  // click then does nothing.
  if (auto* dialog = qobject_cast<QDialog*>(ApplicationWindow(WindowNames::PrintSelectionForm2))) dialog->exec();
}

void TQuendarixToolboxForm::ToolButton1Click(QObject*) {
  if (auto* dialog = qobject_cast<QDialog*>(ApplicationWindow(WindowNames::VisualizerAttributes))) {
    // The call returns when the dialog closes. Its result is not looked at, so the length is read
    // from the bar again and a pass requested after a cancel too.
    dialog->exec();
    SetPixelsPerByte();
    RequestTimelinePass();
  }
}
