#pragma once
// The timeline's colour and font dialog: three arrow/diagnostic colours and
// the font, committed to the timeline settings on OK only.
#include <QDialog>
#include <QFont>
#include <functional>

#include "engine/CommonData.h"

class QDialogButtonBox;
class QFontDialog;
class QFrame;
class QLabel;
class QPushButton;

// The font size the dialog accepts, in points.
constexpr int kMinTimelineFontSize = 5;
constexpr int kMaxTimelineFontSize = 14;

// The stored form of a chosen font. Qt's font carries no colour, so the
// colour chosen beside it goes into the stored value.
TFontSpec FontSpecOf(const QFont& font, int32_t color, const TFontSpec& previous);

// The timeline's font dialog: Qt's font choice with the font's colour
// beside it (the colour of the timeline's text, ticks and gap line).
class TTimelineFontDialog : public QDialog {
  Q_OBJECT
 public:
  TTimelineFontDialog(const QFont& font, int32_t color, QWidget* parent = nullptr);
  QFont SelectedFont() const;
  int32_t SelectedColor() const { return FColor; }
  void ColorButtonClick();

  // The colour chooser; tests put their own in.
  std::function<bool(int32_t& color)> ChooseColor;

  QFontDialog* FontBox;
  QLabel* ColorLabel;
  QPushButton* ColorButton;
  QDialogButtonBox* Buttons;

 private:
  void SetColor(int32_t color);
  int32_t FColor = 0;
};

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

  // The colour and font choosers; tests put their own in. The font chooser
  // starts from the committed font and colour and gives back both.
  std::function<bool(int32_t& color)> ChooseColor;
  std::function<bool(QFont& font, int32_t& color)> ChooseFont;

  QPushButton *Button1, *Button2, *Button6, *Button3, *Button4, *Button5;
  QFrame *Panel1, *Panel2, *Panel4;
  QLabel* Panel3;
  int32_t PanelColor(const QFrame* panel) const;
  const QFont& SampleFont() const { return FSampleFont; }
  int32_t SampleColor() const { return FSampleColor; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SetPanelColor(QFrame* panel, int32_t color);
  void PickColor(QFrame* panel);
  void SetSampleFont(const QFont& font, int32_t color);
  QFont FSampleFont;
  int32_t FSampleColor = 0;
};

extern TVisualizerAttributes* VisualizerAttributes;
