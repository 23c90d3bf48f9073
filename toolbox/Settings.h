#pragma once
// The problem-detection settings dialog: the rules in a check list (check
// mark = enable switch), an editor for the selected rule's threshold, its
// description, causes and remedies. It edits working copies and commits
// them, and the check marks, only on OK.
#include <QDialog>
#include <cstdint>
#include <memory>

#include "app/analysis/ProblemRules.h"

class QListWidgetItem;

namespace Ui {
class ProblemSettings;
}

// Working copies of the thresholds, one per threshold.
extern uint16_t PendingCSBusyNetwork;
extern uint16_t PendingCSInefficientClient;
extern uint16_t PendingCSLowThroughput;
extern uint16_t PendingCSSlowResponseTime;
extern uint16_t PendingIPLowTTL;
extern uint16_t PendingNCPFastTransportRetransmission;
extern uint16_t PendingSPXFastTransportRetransmission;
extern uint16_t PendingTCPFastTransportRetransmission;
extern uint16_t PendingTCPIdleTooLong;
extern uint16_t PendingTCPLowMSS;
extern uint16_t PendingTCPLowWindow;
extern uint16_t PendingTCPSlowAck;
extern uint16_t PendingTCPStuckWindow;
// False while the editors are rewritten for a newly selected rule, so their
// change events store nothing.
extern bool SettingsDisplayReady;

// The working copy of a rule's threshold; nullptr for a rule without one.
uint16_t* PendingThreshold(TProblemRule rule);

class TProblemSettings : public QDialog {
  Q_OBJECT
 public:
  explicit TProblemSettings(QWidget* parent = nullptr);
  ~TProblemSettings() override;

  void DisplaySettings();
  void UpdateSettings();

  // The rule of the selected entry, or nullptr.
  const TProblemRuleInfo* SelectedRule() const;
  // The list entry of a rule's text.
  QListWidgetItem* Entry(const char* listText) const;

  Ui::ProblemSettings* Form() const { return FUi.get(); }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormCreate();
  void FormActivate();
  void ShowValueEditor(bool visible, TThresholdUnit unit);
  void ShowSensitivityEditor();
  void ValueSpinEditChange();
  void TrackBar1Change();
  void RestoreDefaultButtonClick();
  void RestoreAllDefaultsButtonClick();
  void EnableAllButtonClick(QObject* sender);
  void Button2Click();

  std::unique_ptr<Ui::ProblemSettings> FUi;
};

extern TProblemSettings* ProblemSettings;
