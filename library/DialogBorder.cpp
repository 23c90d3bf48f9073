#include "library/DialogBorder.h"

#include <QWidget>
#include <QWindow>

void SetDialogBorder(QWidget* dialog) {
  if (!dialog) return;
  // Hints other than the title bar's boxes (stays on top, for one) are kept.
  const Qt::WindowFlags keep = dialog->windowFlags() & ~(Qt::WindowType_Mask | Qt::WindowMinMaxButtonsHint |
                                                         Qt::WindowContextHelpButtonHint |
                                                         Qt::WindowFullscreenButtonHint | Qt::WindowShadeButtonHint);
  dialog->setWindowFlags(keep | Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

void SetDialogOwner(QWidget* dialog, QWidget* owner) {
  if (!dialog || !owner || !owner->window()->windowHandle()) return;
  dialog->winId();  // the dialog's own window, to tie
  if (QWindow* handle = dialog->windowHandle()) handle->setTransientParent(owner->window()->windowHandle());
}
