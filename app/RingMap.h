#pragma once
// The Token Ring ring map: the ring-poll stations on a circle, clockwise from
// 9 o'clock, coloured by role or by their station errors, with red lines for
// the fault domains. The picture is drawn into a cached pixmap whenever its
// size or data change; painting only shows it.
#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

class QGroupBox;
class QLabel;
class QRadioButton;
class QToolButton;
class TCanvasPanel;
class TDlcErrorExpertView;

constexpr int kRingSlots = 180;

struct TRingLayout {
  int32_t CenterX = 0, CenterY = 0;
  int32_t Radius = 1;
  int32_t SlotCount = 4;
  double Spacing = 0;
  std::array<QPoint, kRingSlots + 1> Slots{};  // 1..180, offsets from the centre
  bool Small = false;
  int32_t LabelWidth = 0;
  int32_t LabelHeight = 0;
  int32_t FontSize = 8;
};

// The layout of a paint box of the given size for pollCount stations; the
// text measures come from the font (size 8 to 4).
TRingLayout ComputeRingLayout(int width, int height, int32_t pollCount, const QString& firstLabel);
// The slot of each of count stations (1..180; 180 is the overflow slot).
std::vector<int> RingStationSlots(int32_t count, bool small);
// The label of a ring-poll station.
QString RingStationLabel(int32_t entry, bool byVendor);

class TRingMapPaintBox : public QWidget {
  Q_OBJECT
 public:
  using QWidget::QWidget;
  void SetPicture(const QPixmap& p);
  const QPixmap& Picture() const { return FPicture; }
  std::function<void()> OnResize;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QPixmap FPicture;
};

class TRingMapView : public QWidget {
  Q_OBJECT
 public:
  TRingMapView(QWidget* parent, TDlcErrorExpertView* expert);

  // Redraws the cached picture from the ring poll (after a read or a change).
  void Refresh();
  void DomainRadioGroupClick();
  void RingMapPanelResize();
  void CopyRingMap();
  QImage CopyPicture();

  const TRingLayout& Layout() const { return FLayout; }
  // Label points of the ring-poll entries 1..RingPollCount, as drawn.
  const std::vector<QPoint>& LabelPoints() const { return FLabelPoints; }
  // The fault-domain lines of the last picture (from, to).
  const std::vector<std::pair<QPoint, QPoint>>& DomainLines() const { return FLines; }
  // Texts and colours of the labels as drawn.
  const std::vector<std::pair<QString, QColor>>& Labels() const { return FLabels; }

  TCanvasPanel* CanvasPanel1 = nullptr;
  QWidget* Panel12 = nullptr;
  QRadioButton *DomainBurst = nullptr, *DomainLine = nullptr;
  QRadioButton *StationIDRingPoll = nullptr, *StationIDErrors = nullptr;
  QGroupBox *RingPollGroupBox = nullptr, *StationErrorsGroupBox = nullptr;
  QWidget* RingMapPanel = nullptr;
  TRingMapPaintBox* RingMapPaintBox = nullptr;
  QToolButton* CopyRingMapBtn = nullptr;
  QLabel* Panel27 = nullptr;

 private:
  void Draw();

  TDlcErrorExpertView* FExpert;
  TRingLayout FLayout;
  std::vector<QPoint> FLabelPoints;
  std::vector<std::pair<QPoint, QPoint>> FLines;
  std::vector<std::pair<QString, QColor>> FLabels;
};

extern TRingMapView* RingMapView;

// Mounts the ring map into its page (once); the DLC view must be mounted.
void MountRingMap(QWidget* ringMapPage);
// Redraws the ring map from the current ring poll.
void UpdateRingMap();
