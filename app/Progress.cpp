/*
 * Sets up a small fixed-size, non-modal dialog that stays on top and centres itself when shown.
 */
#include "app/Progress.h"

#include <QLabel>
#include <QShowEvent>

#include "library/global/ScreenCentre.h"
#include "ui_Progress.h"

TProgress* Progress = nullptr;

TProgress::TProgress(QWidget* parent) : QDialog(parent), FUi(std::make_unique<Ui::Progress>()) {
  FUi->setupUi(this);
  setObjectName(QStringLiteral("Progress"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint);
  setFixedSize(202, 50);
  setModal(false);
  Label1 = FUi->Label1;
  Label2 = FUi->Label2;
}

TProgress::~TProgress() {
  if (Progress == this) Progress = nullptr;
}

void TProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as a restore after minimising; they
  // leave the window where it is.
  if (!event->spontaneous()) CentreOnScreen(this);
}
