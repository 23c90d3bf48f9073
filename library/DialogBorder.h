#pragma once
// The dialog border: a title bar with the close box only. A modal dialog
// that could be minimized would leave its owner blocked with nothing of it
// on the screen, and a dialog of fixed size has nothing to maximize.
class QWidget;

void SetDialogBorder(QWidget* dialog);
