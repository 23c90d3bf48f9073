#pragma once
// The dialog border: a title bar with the close box only. A modal dialog
// that could be minimized would leave its owner blocked with nothing of it
// on the screen, and a dialog of fixed size has nothing to maximize.
class QWidget;

void SetDialogBorder(QWidget* dialog);

// Ties a dialog that several windows share to the one opening it now. Some
// window managers offer to minimize any window whatever its hints say; a
// dialog tied to its owner is minimized together with it, and the owner
// never stays on the screen blocked with the dialog gone.
void SetDialogOwner(QWidget* dialog, QWidget* owner);
