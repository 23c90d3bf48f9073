#pragma once
// Whether a window is in the design's face and every text of it shows whole
// in the font it is drawn with:
// captions, labels, check boxes, radio buttons, buttons, value boxes, memo
// lines, drop-down and list items and grid cells.
#include <functional>
#include <string>
#include <vector>

class QDialog;
class QWidget;

namespace textfit {

// The face the windows are laid out in.
constexpr const char* kDesignFamily = "Liberation Sans";
constexpr int kDesignPoints = 8;

// What does not fit among the window's visible text controls, one line per
// text, named by the control; and a window not in the design's face.
std::vector<std::string> Faults(QWidget* window);

// A part Qt builds and sizes itself inside a control (a tab bar's buttons,
// a scroll area's bars and viewport, a combo box's editor and popup); a
// scroll area's content is the window's own.
bool OwnedByQt(const QWidget* w);

// Waits until the window is shown and laid out, then reports every text
// that does not fit as a test failure.
void ExpectTextsFit(QWidget* window);

// Runs open, which shows the dialog modally and returns once it closes;
// checks the dialog while it is shown, then closes it with Cancel.
void ExpectModalTextsFit(QDialog* dialog, const std::function<void()>& open);

// The same with any check: runs check once the dialog is shown, then
// closes it with Cancel; a dialog open never showed is a failure.
void WhileShownModally(QDialog* dialog, const std::function<void()>& open, const std::function<void()>& check);

}  // namespace textfit
