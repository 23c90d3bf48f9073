#pragma once
// A window that passes (a progress window shown while work runs) and had
// the keyboard gives it back as it goes. A window manager would do that;
// without one the keys would go nowhere until the user clicks a window.
class QWidget;

// Called once passing is hidden: when it, or no window, is still the active
// one, the window it belongs to (its parent's, else the application's
// visible main window) is activated, unless that one is minimised.
void GiveActivationBack(QWidget* passing);
