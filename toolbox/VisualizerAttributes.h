#pragma once
// The timeline's colour and font dialog: three arrow/diagnostic colours and
// the font, committed to the timeline settings on OK only.
#include <QDialog>
#include <QFont>
#include <functional>

#include "engine/CommonData.h"

class QFrame;
class QLabel;
class QPushButton;

// The font size the dialog accepts, in points.
constexpr int kMinTimelineFontSize = 5;
constexpr int kMaxTimelineFontSize = 14;

// The stored form of a chosen font. Qt's font carries no colour, so the
// colour kept beside it goes into the stored value.
TFontSpec FontSpecOf(const QFont& font, int32_t color, const TFontSpec& previous);

class TVisualizerAttributes : public QDialog {
  Q_OBJECT
 public:
  explicit TVisualizerAttributes(QWidget* parent = nullptr);

  void FormActivate();
  void Button1Click();
  void Button2Click();
  void Button6Click();
  void Button3Click();
  void Button4Click();

  // The colour and font choosers; tests put their own in.
  std::function<bool(int32_t& color)> ChooseColor;
  std::function<bool(QFont& font)> ChooseFont;

  QPushButton *Button1, *Button2, *Button6, *Button3, *Button4, *Button5;
  QFrame *Panel1, *Panel2, *Panel4;
  QLabel* Panel3;
  int32_t PanelColor(const QFrame* panel) const;
  const QFont& SampleFont() const { return FSampleFont; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetPanelColor(QFrame* panel, int32_t color);
  void PickColor(QFrame* panel);
  void SetSampleFont(const QFont& font);
  QFont FSampleFont;
};

extern TVisualizerAttributes* VisualizerAttributes;
