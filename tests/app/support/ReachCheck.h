#pragma once
// Whether every control of a window can be reached where the window is:
// none is cut off by the window's edge or by a parent's (by more than a
// few pixels of its border), except inside a scroll area's content, which
// scrolls to any part of it; such a scroll area shows the bar it needs to.
#include <string>
#include <vector>

class QWidget;

namespace reach {

// What cannot be reached on the window's current page, one line per
// control, named by the control.
std::vector<std::string> Unreachable(QWidget* window);

// The same on each page of the window's page controls in turn; the pages
// shown before are shown again afterwards.
std::vector<std::string> UnreachableOnAnyPage(QWidget* window);

}  // namespace reach
