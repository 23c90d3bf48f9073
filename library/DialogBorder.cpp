#include "library/DialogBorder.h"

#include <QWidget>

void SetDialogBorder(QWidget* dialog) {
  if (!dialog) return;
  // Hints other than the title bar's boxes (stays on top, for one) are kept.
  const Qt::WindowFlags keep = dialog->windowFlags() & ~(Qt::WindowType_Mask | Qt::WindowMinMaxButtonsHint |
                                                         Qt::WindowContextHelpButtonHint |
                                                         Qt::WindowFullscreenButtonHint | Qt::WindowShadeButtonHint);
  dialog->setWindowFlags(keep | Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}
