#pragma once
// The analysis toolbox: the choice of one conversation (Source, Destination,
// Protocol/App), the frame range, the swap of both ends and the hand-over of
// the choice to the latency, throughput and problem-summary windows. The
// lists and their rules live in ToolboxSelection; this window mirrors them
// in its combo boxes and reacts to the user's choices.
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>

namespace Ui {
class QuendarixToolboxForm;
}
class TTimelineView;
struct TWindowName;

// False until the first activation and while an activation changes the IPX
// check box.
extern bool ToolboxActivated;

class TQuendarixToolboxForm : public QWidget {
  Q_OBJECT
 public:
  explicit TQuendarixToolboxForm(QWidget* parent = nullptr);
  ~TQuendarixToolboxForm() override;

  // Hands the current choice over (range, forward and reverse conversation)
  // and shows the latency window; the latency window calls it on each of its
  // activations.
  void LatencyBtnClick(QObject* sender);
  // The same for the throughput window, on each of its activations.
  void ThroughputBtnClick(QObject* sender);
  // Forward and reverse peer and conversation of the current entries.
  void GetNetDst(QObject* sender);
  // The range from the spin edits, then a timeline pass.
  void Recalc(QObject* sender);
  void ResetRange();
  void SwapBtnClick(QObject* sender);

  // Asks for a timeline pass. Requests made within one turn of the event
  // loop are served by a single pass.
  void RequestTimelinePass();
  // Timeline passes run so far.
  int TimelinePasses() const { return FTimelinePasses; }

  Ui::QuendarixToolboxForm* Form() const { return FUi.get(); }
  TTimelineView* Timeline() const { return FTimeline; }

  // Check marks of the display options from their switches.
  void SetDisplayOptions();
  // BytesPerPixel from the Length track bar.
  void SetPixelsPerByte();

 protected:
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void FormActivate();
  void FormClose();
  void FormDestroy();
  void SourceBoxChange(int index);
  void TargetBoxChange(int index);
  void AppBoxChange(int index);
  void StartPacketSpinEditChange();
  void EndPacketSpinEditChange();
  void CheckBox1Click();
  void ToolThruputBtnClick(QObject* sender);
  void ToolLatencyBtnClick(QObject* sender);
  void ToolProblemBtnClick(QObject* sender);
  void ToolButton3Click(QObject* sender);
  void ToolButton1Click(QObject* sender);
  void DisplayOptionsMouseUp();
  void PacketSpacingTrackBarChange(int position);
  void PacketSizeTrackBarChange(int position);
  // The window the hand-over opens, when it exists.
  void HandOverAndShow(TWindowName windowName);
  // Buttons that open other windows are usable exactly when those exist.
  void EnableWindowButtons();
  // Combo boxes and the swap button from the selection model.
  void SyncChoices();
  // One pass of the timeline over the current choice.
  void TimelinePass();

  std::unique_ptr<Ui::QuendarixToolboxForm> FUi;
  TTimelineView* FTimeline = nullptr;
  QTimer FPassTimer;
  int FTimelinePasses = 0;
  bool FSettingRange = false;
  uint32_t FFilledGeneration = 0;
  bool FFilled = false;
};

extern TQuendarixToolboxForm* QuendarixToolboxForm;
