/*
 * Stacks two arrow buttons and hands their clicks, with the widget itself as sender, to callbacks
 * that may be left empty.
 */
#include "printing/SpinButtons.h"

#include <QToolButton>

TUpDownButton::TUpDownButton(QWidget* parent)
    : QWidget(parent), FUp(new QToolButton(this)), FDown(new QToolButton(this)) {
  FUp->setObjectName(QStringLiteral("Up"));
  FDown->setObjectName(QStringLiteral("Down"));
  for (QToolButton* b : {FUp, FDown}) {
    b->setFocusPolicy(Qt::NoFocus);
    // A held arrow keeps emitting clicked, so its callback runs repeatedly.
    b->setAutoRepeat(true);
  }
  FUp->setArrowType(Qt::UpArrow);
  FDown->setArrowType(Qt::DownArrow);
  connect(FUp, &QToolButton::clicked, this, [this] {
    if (OnUpClick) OnUpClick(this);
  });
  connect(FDown, &QToolButton::clicked, this, [this] {
    if (OnDownClick) OnDownClick(this);
  });
}

void TUpDownButton::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const int half = height() / 2;
  FUp->setGeometry(0, 0, width(), half);
  // The lower arrow takes the odd pixel: height 25 splits into 12 and 13.
  FDown->setGeometry(0, half, width(), height() - half);
}
