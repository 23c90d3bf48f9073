#pragma once
// Whether every text of a window shows whole in the font it is drawn with:
// captions, labels, check boxes, radio buttons, buttons, value boxes, memo
// lines, drop-down and list items and grid cells.
#include <functional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace textfit {

// What does not fit among the window's visible text controls, one line per
// text, named by the control.
std::vector<std::string> Faults(QWidget* window);

// Waits until the window is shown and laid out, then reports every text
// that does not fit as a test failure.
void ExpectTextsFit(QWidget* window);

// Runs open, which shows the dialog modally and returns once it closes;
// checks the dialog while it is shown, then closes it with Cancel.
void ExpectModalTextsFit(QDialog* dialog, const std::function<void()>& open);

}  // namespace textfit
