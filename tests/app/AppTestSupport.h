#pragma once
// Shared set-up of the main program's tests: an empty settings key, short
// waits, and message boxes that are recorded instead of shown.
#include <QHeaderView>
#include <QMessageBox>
#include <QString>
#include <string>
#include <vector>

namespace apptest {

struct TShownBox {
  QMessageBox::Icon Icon;
  QString Caption;
  QString Text;
};

// Boxes shown since the last ResetProgramState.
std::vector<TShownBox>& ShownBoxes();

// Deletes the program's settings key, gives every settings variable its
// built-in value, shortens the waits and records message boxes.
void ResetProgramState();

// A left double click on the middle of a column header's section, with the
// press and release pairs a window system sends around it.
void DoubleClickHeaderSection(QHeaderView* header, int section);

}  // namespace apptest
