#pragma once
// Shared set-up of the main program's tests: an empty settings key, short
// waits, message boxes that are recorded instead of shown, and the program
// started as its start-up does.
#include <gtest/gtest.h>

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

// Reads the trace at path as the file commands do and shows the main
// window's page of that name; false, with the failure noted, when a message
// box came up on the way.
bool ProcessTraceOnPage(const std::string& path, const char* page);

// The program as its start-up leaves it: built-in settings, no trace, every
// window created and the main window shown; the boxes shown on the way (the
// missing vendor table) are forgotten. Tear-down destroys the windows and
// resets the settings again.
class TProgramTest : public ::testing::Test {
 protected:
  enum class TShow {
    Active,   // shown and activated
    Exposed,  // shown, without waiting for the activation
    None,     // created only
  };
  explicit TProgramTest(TShow show = TShow::Active) : FShow(show) {}

  void SetUp() override { StartProgram(); }
  void TearDown() override { EndProgram(); }
  // The two halves, for a test that starts the program more than once.
  void StartProgram();
  void EndProgram();

  // What the test sets before the windows are created: the windows of the
  // folders above app/ that it needs, a number locale.
  virtual void BeforeCreate() {}
  // What it changes on the main window before it is shown (its size).
  virtual void BeforeShow() {}

 private:
  TShow FShow;
};

}  // namespace apptest
