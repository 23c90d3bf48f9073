#pragma once
// The placement store: where each window that keeps its position was last,
// under its object name. Needs nothing of the main window, so any window
// calls it, before the main window exists and after it is gone.
#include <cstdint>

class QWidget;

bool RestoreFormPlacement(QWidget* form, bool restoreSize);
void SaveFormPlacement(QWidget* form);
// Shows the window, out of its minimized state, raised and active.
void ShowWindowNormal(QWidget* form);

// Moves a normal or minimized window so that it lies wholly inside the
// available area of its screen (a placement written on a larger or another
// screen, or a design position that runs past the edge). A window larger
// than the area shrinks to it, but never below its least size.
void KeepFormOnScreen(QWidget* form);

// One axis of that fit. pos is the outer edge, size the window's own
// (inner) size, frame what the window manager adds around it. A window
// too large for the area shrinks, not below least, and then starts at the
// area's near edge; one that sticks out moves back in.
void FitAxis(int32_t& pos, int32_t& size, int32_t areaPos, int32_t areaSize, int32_t least = 0, int32_t frame = 0);
