#pragma once
// The peer map of the station and network windows: the chosen stations on a
// ring, joined to their peers by lines coloured by category, with the mode,
// destination filter, colour keys and density bar beside it. One widget
// serves both windows; its kind picks the tree (MAC stations or IP/IPX
// nodes). Every state or size change runs Relayout, which does all the work
// (marks, positions, key box, density bar) and renders a cached picture;
// painting only shows it.
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/PeerMapKeys.h"
#include "app/PeerMapLayout.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;
class QToolButton;
class TCanvasPanel;

// What a right-click hit on a label hands to the window.
struct TPeerMapHit {
  std::string Address;     // raw bytes: 6 (MAC), 4 (IP) or 10 (IPX)
  bool Ipx = false;        // network map: an IPX node
  std::string DlcCaption;  // network map: the caption of the DLC address item
  TRect Label;             // the label's rectangle in the paint box
};

// The map's paint box: shows the cached picture, reports resizes and
// right-clicks.
class TPeerMapPaintBox : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  void SetPicture(const QPixmap& p);
  const QPixmap& Picture() const { return FPicture; }
  std::function<void()> OnResize;
  std::function<void(Qt::MouseButton, QPoint)> OnMouseDown;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPixmap FPicture;
};

class TPeerMapView : public QWidget {
  Q_OBJECT
 public:
  TPeerMapView(TPeerMapKind kind, QWidget* parent = nullptr);

  TPeerMapKind Kind() const { return FKind; }

  // The activation after a new trace: modes, destination filter and keys back
  // to their starting states (by the trace's medium and senders), then one
  // relayout.
  void ResetAfterNewTrace();
  // Recomputes marks, positions and the picture from the records and the
  // current choices (after a selection change, an activation, a resize).
  void Relayout();
  // Keeps the copy button at the top right corner of the map panel.
  void SetCopyButton();
  // Puts the picture of the whole page (keys, map, density bar) on the
  // clipboard, without the copy button.
  void CopyToClipboard();
  // The picture CopyToClipboard puts there.
  QImage CopyPicture();

  // A right-click at (x, y) of the paint box: the first label hit is
  // highlighted, the clicked address (and, for the network map, the
  // preselection texts) written, OnPopupRequest run, and the label drawn
  // plainly again when it returns. True when a label was hit.
  bool RightClick(int x, int y);
  // Runs while the label is highlighted; opens the window's popup menu at
  // the global point and returns when the menu is closed.
  std::function<void(const TPeerMapHit& hit, const QPoint& globalPos)> OnPopupRequest;

  // Address of the label last hit (station map / network map).
  std::string ClickedStation;
  std::string ClickedNode;

  // The mode radio group's item index and the destination filter's.
  int ModeIndex() const;
  void SetModeIndex(int index);  // runs the mode change when it differs
  int DestinationIndex() const;
  void SetDestinationIndex(int index);

  // What the last relayout placed and drew (for tests and the windows).
  const TPeerMapScene& Scene() const { return FScene; }
  // Remembered key states of each mode (entry i = key i + 1).
  const std::vector<bool>& KeyStates(int mode) const { return FKeyStates[size_t(mode)]; }

  // Controls by their layout names.
  TCanvasPanel* CanvasPanel1 = nullptr;
  QScrollArea* KeyScroll = nullptr;  // holds Panel3
  QWidget* Panel3 = nullptr;
  QGroupBox* ModeRadioGroup = nullptr;  // "IDRadioGroup" / "ProtocolRadioGroup"
  std::array<QRadioButton*, 3> ModeItems{};
  QGroupBox* DestinationRadioGroup = nullptr;
  std::array<QRadioButton*, 3> DestinationItems{};
  QGroupBox* GroupBox1 = nullptr;
  std::array<QCheckBox*, kPeerMapMaxKeys> Keys{};  // Key1..Key14 (network: 11 used)
  QPushButton* Button1 = nullptr;                  // On
  QPushButton* Button2 = nullptr;                  // Off
  QPushButton* Button3 = nullptr;                  // Inv
  QCheckBox* SmartNames2 = nullptr;
  QCheckBox* ShowOUI2 = nullptr;  // "ShowOUI2" / "ShowIPXOUI2"
  QWidget* Panel2 = nullptr;
  TPeerMapPaintBox* PaintBox1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QWidget* Panel6 = nullptr;
  QWidget* Panel7 = nullptr;
  QSlider* MapDensity = nullptr;
  int32_t LastDensity = 20;  // MapDensity's position at its last repaint

 private:
  void BuildControls();
  void LayoutPanel2();
  void FitKeyScroll();
  void KeyClick(int key);
  void ModeChange();
  void SetAllKeys(int how);  // 0 off, 1 on, 2 invert
  void MapDensityChange();
  void Render();

  TPeerMapKind FKind;
  bool FKeysLive = true;
  bool FInRelayout = false;
  int FMode = 0;
  QButtonGroup* FModeGroup = nullptr;
  QButtonGroup* FDestinationGroup = nullptr;
  std::array<std::vector<bool>, 3> FKeyStates;
  TPeerKeyColors FKeyColors;
  TPeerMapScene FScene;
  int FHighlight = -1;  // label index drawn highlighted
};
