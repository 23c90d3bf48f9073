#pragma once
// The percent gauge: a bar filled to its value with the percentage centred
// on it. Where the fill edge crosses the text, each side draws the text in a
// colour readable on that side: over the fill, black or white, whichever
// contrasts more with the fill; over the empty part, the text colour.
#include <QProgressBar>

class TGauge : public QProgressBar {
 public:
  explicit TGauge(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};
