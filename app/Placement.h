#pragma once
// The placement store: where each window that keeps its position was last,
// under its object name. Needs nothing of the main window, so any window
// calls it, before the main window exists and after it is gone.
class QWidget;

bool RestoreFormPlacement(QWidget* form, bool restoreSize);
void SaveFormPlacement(QWidget* form);
// Shows the window, out of its minimized state, raised and active.
void ShowWindowNormal(QWidget* form);
