/*
 * Edits the problem rules in a modal dialog that works on a draft. Opening it copies the rules'
 * thresholds into the Pending variables and their enable switches into check marks, and the
 * controls change only these. Button2 writes the draft back through UpdateSettings, while Button6
 * rejects the dialog and leaves the rules as they were. The list is sorted, so entries are tied to
 * ProblemRules by their text and not by their row. DisplaySettings shows the selected rule with a
 * value editor, a sensitivity slider or neither, and lowers SettingsDisplayReady meanwhile so that
 * values set by code are not stored as input.
 */
#include "toolbox/Settings.h"

#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextDocument>
#include <QTextOption>
#include <algorithm>

#include "app/Tips.h"
#include "engine/CommonData.h"
#include "library/BetterSpinEdit.h"
#include "library/Colors.h"
#include "ui_ProblemSettings.h"

TProblemSettings* ProblemSettings = nullptr;

// These starting values give way when the dialog is shown: FormActivate copies the thresholds in
// force over them.
uint16_t PendingCSBusyNetwork = 2;
uint16_t PendingCSInefficientClient = 2;
uint16_t PendingCSLowThroughput = 100;
uint16_t PendingCSSlowResponseTime = 100;
uint16_t PendingIPLowTTL = 1;
uint16_t PendingNCPFastTransportRetransmission = 150;
uint16_t PendingSPXFastTransportRetransmission = 150;
uint16_t PendingTCPFastTransportRetransmission = 150;
uint16_t PendingTCPIdleTooLong = 300;
uint16_t PendingTCPLowMSS = 1024;
uint16_t PendingTCPLowWindow = 10;
uint16_t PendingTCPSlowAck = 250;
uint16_t PendingTCPStuckWindow = 2000;
bool SettingsDisplayReady = true;

// Links a rule to its draft value. Rules without a case give null, and the callers here test for
// that. A new rule with a threshold needs a case, or its editor stays hidden and its threshold is
// neither loaded nor saved.
uint16_t* PendingThreshold(TProblemRule rule) {
  switch (rule) {
    case prCSBusyNetwork: return &PendingCSBusyNetwork;
    case prCSInefficientClient: return &PendingCSInefficientClient;
    case prCSLowThroughput: return &PendingCSLowThroughput;
    case prCSSlowResponseTime: return &PendingCSSlowResponseTime;
    case prIPLowTTL: return &PendingIPLowTTL;
    case prNCPFastTransportRetransmission: return &PendingNCPFastTransportRetransmission;
    case prSPXFastTransportRetransmission: return &PendingSPXFastTransportRetransmission;
    case prTCPFastTransportRetransmission: return &PendingTCPFastTransportRetransmission;
    case prTCPIdleTooLong: return &PendingTCPIdleTooLong;
    case prTCPLowMSS: return &PendingTCPLowMSS;
    case prTCPLowWindow: return &PendingTCPLowWindow;
    case prTCPSlowAck: return &PendingTCPSlowAck;
    case prTCPStuckWindow: return &PendingTCPStuckWindow;
    default: return nullptr;
  }
}

namespace {

constexpr TColor kTitleColor = 0x625B1E;
// The list is wider than at design, so that its longest rule shows whole in
// the fonts at hand; the editors beside it stand as much further right.
constexpr int kEditorShift = 17;
constexpr TColor kTextColor = 0xD1CCAD;

// The rightAligned flag only decides about the scroll bar here; the alignment itself is set by
// SetMemoText.
void StyleMemo(QPlainTextEdit* memo, TColor color, bool light, bool rightAligned) {
  memo->setReadOnly(true);
  memo->setFrameShape(QFrame::NoFrame);
  // Comes after setReadOnly, which chooses interaction flags of its own and would replace these.
  memo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Captions never scroll; a long text can.
  memo->setVerticalScrollBarPolicy(rightAligned ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  memo->document()->setDocumentMargin(2);
  QPalette palette = memo->palette();
  palette.setColor(QPalette::Base, ColorToQColor(color));
  palette.setColor(QPalette::Text, light ? QColor(Qt::white) : QColor(Qt::black));
  memo->setPalette(palette);
}

void SetMemoText(QPlainTextEdit* memo, const QString& text, bool rightAligned) {
  // A plain-text memo lays its lines out by the document's text option; a
  // block's own alignment is not drawn.
  QTextOption option = memo->document()->defaultTextOption();
  option.setAlignment(rightAligned ? Qt::AlignRight : Qt::AlignLeft);
  memo->document()->setDefaultTextOption(option);
  memo->setPlainText(text);
}

// The rule editor's controls by what they show; one caption serves both the
// value and the sensitivity editor.
struct TRuleEditor {
  QLabel& Caption;
  QLabel& Unit;
  QSlider& Sensitivity;
  QLabel& SensitivityText;
};

// The references lead to the form's own widgets, so the struct is made afresh where it is needed
// and not kept.
TRuleEditor RuleEditor(Ui::ProblemSettings& ui) { return {*ui.Label1, *ui.Label3, *ui.TrackBar1, *ui.Label4}; }

}  // namespace

TProblemSettings::TProblemSettings(QWidget* parent)
    : QDialog(parent), FUi(std::make_unique<Ui::ProblemSettings>()) {
  FUi->setupUi(this);
  // A dialog border: a title and a close button, a fixed size.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  setModal(true);

  QPalette white = FUi->Panel1->palette();
  white.setColor(QPalette::Window, Qt::white);
  FUi->Panel1->setPalette(white);
  StyleMemo(FUi->TitleMemo, kTitleColor, true, false);
  for (QPlainTextEdit* caption : {FUi->Memo5, FUi->Memo1, FUi->Memo2}) StyleMemo(caption, kTitleColor, true, true);
  for (QPlainTextEdit* memo : {FUi->DescriptionMemo, FUi->CausesMemo, FUi->RemedyMemo})
    StyleMemo(memo, kTextColor, false, false);
  QFont titleFont = FUi->TitleMemo->font();
  titleFont.setBold(true);
  FUi->TitleMemo->setFont(titleFont);
  SetMemoText(FUi->Memo5, QStringLiteral("Description"), true);
  SetMemoText(FUi->Memo1, QStringLiteral("Possible\nCauses"), true);
  SetMemoText(FUi->Memo2, QStringLiteral("Possible\nRemedies"), true);

  FUi->ValueSpinEdit->SetAlignment(taRightJustify);
  FUi->ValueSpinEdit->SetMaxLength(5);
  FUi->ValueSpinEdit->SetMinValue(1);
  // The widest range of a 16-bit threshold above zero, which is why five digits are enough.
  // DisplaySettings narrows it to the bounds of the rule shown.
  FUi->ValueSpinEdit->SetMaxValue(65535);
  FUi->ValueSpinEdit->OnChange = [this](QObject*) { ValueSpinEditChange(); };
  FUi->Label3->setText(QString());
  FUi->Label4->hide();

  connect(FUi->SettingBox, &QListWidget::currentRowChanged, this, [this] { DisplaySettings(); });
  connect(FUi->TrackBar1, &QSlider::valueChanged, this, [this] { TrackBar1Change(); });
  connect(FUi->RestoreDefaultButton, &QPushButton::clicked, this, [this] { RestoreDefaultButtonClick(); });
  connect(FUi->RestoreAllDefaultsButton, &QPushButton::clicked, this, [this] { RestoreAllDefaultsButtonClick(); });
  connect(FUi->EnableAllButton, &QPushButton::clicked, this, [this] { EnableAllButtonClick(FUi->EnableAllButton); });
  connect(FUi->DisableAllButton, &QPushButton::clicked, this,
          [this] { EnableAllButtonClick(FUi->DisableAllButton); });
  connect(FUi->Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(FUi->Button6, &QPushButton::clicked, this, &QDialog::reject);
  FormCreate();
}

// Defined here, where the ui header makes Ui::ProblemSettings a complete type, as unique_ptr needs
// to delete it.
TProblemSettings::~TProblemSettings() = default;

void TProblemSettings::FormCreate() {
  SettingsDisplayReady = true;
  QListWidget* box = FUi->SettingBox;
  // currentRowChanged is already connected, so filling the list and choosing a row would call
  // DisplaySettings before the draft is loaded. FormActivate calls it once the dialog is shown.
  const QSignalBlocker blocker(box);
  box->setSortingEnabled(true);
  for (const auto& rule : ProblemRules) {
    auto* item = new QListWidgetItem(QString::fromLatin1(rule.ListText));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // A state must be set for the check box to appear; FormActivate replaces it with the rule's
    // own.
    item->setCheckState(Qt::Checked);
    box->addItem(item);
  }
  // Row 0 is the first entry in sorted order, which need not be the first of ProblemRules.
  box->setCurrentRow(0);
}

void TProblemSettings::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

// Reloads the whole draft from the rules in force, so edits left over from a cancelled dialog are
// dropped. DisplaySettings comes last because the editors read the pending values.
void TProblemSettings::FormActivate() {
  SetTips(this, {43, 44});
  for (const auto& rule : ProblemRules) {
    if (QListWidgetItem* item = Entry(rule.ListText)) item->setCheckState(*rule.Enable ? Qt::Checked : Qt::Unchecked);
    if (uint16_t* pending = PendingThreshold(rule.Rule)) *pending = *rule.Threshold;
  }
  DisplaySettings();
}

// Looks an entry up by its exact text, since sorting has moved the rows. With equal texts the
// first match would stand for both, so the rules' list texts must differ.
QListWidgetItem* TProblemSettings::Entry(const char* listText) const {
  const auto found = FUi->SettingBox->findItems(QString::fromLatin1(listText), Qt::MatchExactly);
  return found.isEmpty() ? nullptr : found.front();
}

// Goes the way back from entry to rule, with the text turned into Latin-1 again as ListText was
// read. Without a current entry the result is null.
const TProblemRuleInfo* TProblemSettings::SelectedRule() const {
  const QListWidgetItem* item = FUi->SettingBox->currentItem();
  return item ? FindProblemRule(item->text().toLatin1().toStdString()) : nullptr;
}

// Hides the sensitivity controls in either case. Called with false it therefore clears both
// editors, which is how DisplaySettings starts before it shows the one that fits.
void TProblemSettings::ShowValueEditor(bool visible, TThresholdUnit unit) {
  const TRuleEditor editor = RuleEditor(*FUi);
  editor.Sensitivity.hide();
  editor.SensitivityText.hide();
  FUi->ValueSpinEdit->setVisible(visible);
  editor.Caption.setVisible(visible);
  FUi->RestoreDefaultButton->setVisible(visible);
  editor.Caption.setText(QStringLiteral("Value"));
  // Both editors share the caption and put it at a place of their own: 258 + 17 = 275 here, 256 +
  // 17 = 273 for the sensitivity.
  editor.Caption.move(258 + kEditorShift, editor.Caption.y());
  editor.Unit.setText(QString::fromLatin1(UnitText(unit)));
  editor.Unit.setVisible(visible);
}

// Expects ShowValueEditor(false, ...) to have run before, and turns the shared caption and the
// restore button on again.
void TProblemSettings::ShowSensitivityEditor() {
  const TRuleEditor editor = RuleEditor(*FUi);
  FUi->RestoreDefaultButton->show();
  FUi->ValueSpinEdit->hide();
  editor.Unit.hide();
  editor.Caption.setText(QStringLiteral("Sensitivity"));
  editor.Caption.move(256 + kEditorShift, editor.Caption.y());
  editor.Caption.show();
  editor.Sensitivity.move(editor.Sensitivity.x(), 40);
  editor.Sensitivity.show();
  editor.SensitivityText.move(editor.SensitivityText.x(), 72);
  editor.SensitivityText.show();
}

void TProblemSettings::DisplaySettings() {
  // While this is false ValueSpinEditChange returns at once, so bounds and values set below do not
  // reach the draft.
  SettingsDisplayReady = false;
  const TProblemRuleInfo* rule = SelectedRule();
  FUi->TitleMemo->setPlainText(rule ? QString::fromLatin1(rule->ListText) : QString());
  for (QPlainTextEdit* memo : {FUi->DescriptionMemo, FUi->CausesMemo, FUi->RemedyMemo}) memo->clear();
  ShowValueEditor(false, tuNone);
  if (rule) {
    uint16_t* pending = PendingThreshold(rule->Rule);
    if (rule->Editor == teValue && pending) {
      // The bounds go in before the value, so that it meets this rule's range and not that of the
      // rule shown before.
      FUi->ValueSpinEdit->SetMinValue(rule->Min);
      FUi->ValueSpinEdit->SetMaxValue(rule->Max);
      FUi->ValueSpinEdit->SetValue(*pending);
      ShowValueEditor(true, rule->Unit);
    } else if (rule->Editor == teSensitivity && pending) {
      // TrackBar1Change does not test SettingsDisplayReady and writes the slider's position back
      // to the same rule. A pending value outside the slider's range thus becomes the nearest end.
      FUi->TrackBar1->setValue(*pending);
      TrackBar1Change();  // the label follows even when the position stays
      ShowSensitivityEditor();
    }
    FUi->DescriptionMemo->setPlainText(QString::fromLatin1(rule->Description));
    FUi->CausesMemo->setPlainText(QString::fromLatin1(rule->Causes));
    FUi->RemedyMemo->setPlainText(QString::fromLatin1(rule->Remedies));
  }
  SettingsDisplayReady = true;
}

void TProblemSettings::ValueSpinEditChange() {
  if (!SettingsDisplayReady) return;
  const TProblemRuleInfo* rule = SelectedRule();
  if (!rule || rule->Editor != teValue) return;
  // The clamp keeps the cast from wrapping: 70000 is stored as 65535, where the bare cast would
  // give 4464.
  if (uint16_t* pending = PendingThreshold(rule->Rule))
    *pending = static_cast<uint16_t>(std::clamp(FUi->ValueSpinEdit->Value(), 0, 65535));
}

void TProblemSettings::TrackBar1Change() {
  const TRuleEditor editor = RuleEditor(*FUi);
  const int position = editor.Sensitivity.value();
  editor.SensitivityText.setText(QString::fromLatin1(SensitivityText(position)));
  const TProblemRuleInfo* rule = SelectedRule();
  // The label follows the slider whatever is selected, but a position is stored only for a rule
  // edited by sensitivity, so it cannot overwrite a plain value.
  if (rule && rule->Editor == teSensitivity)
    if (uint16_t* pending = PendingThreshold(rule->Rule)) *pending = static_cast<uint16_t>(position);
}

void TProblemSettings::RestoreDefaultButtonClick() {
  const TProblemRuleInfo* rule = SelectedRule();
  if (!rule) return;
  // Only the draft goes back to the default; the rule's own threshold waits for Button2, and the
  // check mark stays as it is.
  if (uint16_t* pending = PendingThreshold(rule->Rule)) *pending = rule->Default;
  DisplaySettings();
}

void TProblemSettings::RestoreAllDefaultsButtonClick() {
  // Passing the enable button as sender checks every entry, so restoring all defaults also
  // switches all rules on in the draft.
  EnableAllButtonClick(FUi->EnableAllButton);
  for (const auto& rule : ProblemRules)
    if (uint16_t* pending = PendingThreshold(rule.Rule)) *pending = rule.Default;
  DisplaySettings();
}

void TProblemSettings::EnableAllButtonClick(QObject* sender) {
  // The sender alone tells the two buttons apart: anything other than EnableAllButton unchecks the
  // entries.
  const Qt::CheckState state = sender == FUi->EnableAllButton ? Qt::Checked : Qt::Unchecked;
  for (int i = 0; i < FUi->SettingBox->count(); ++i) FUi->SettingBox->item(i)->setCheckState(state);
}

// Writes the draft into the rules in two walks: the enable switches by way of the list, where the
// marks are, and the thresholds by way of ProblemRules. Rules without a pending value keep their
// threshold.
void TProblemSettings::UpdateSettings() {
  for (int i = 0; i < FUi->SettingBox->count(); ++i) {
    const QListWidgetItem* item = FUi->SettingBox->item(i);
    if (const TProblemRuleInfo* rule = FindProblemRule(item->text().toLatin1().toStdString()))
      *rule->Enable = item->checkState() == Qt::Checked;
  }
  for (const auto& rule : ProblemRules)
    if (uint16_t* pending = PendingThreshold(rule.Rule)) *rule.Threshold = *pending;
  // Raised even when nothing was edited, as the new values are not compared with the old.
  RefreshPending = true;
}

void TProblemSettings::Button2Click() {
  // The rules are written before accept closes the dialog, so code that runs on acceptance finds
  // the new settings.
  UpdateSettings();
  accept();
}
