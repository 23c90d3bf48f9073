// The program's dialogs of the dialog border: a title bar with the close
// box only. Minimising a modal dialog would leave its owner blocked with
// nothing of it on the screen.
#include <gtest/gtest.h>

#include <QWidget>

#include "AppTestSupport.h"
#include "app/Program.h"
#include "engine/Trace.h"
#include "printing/PrintingWindows.h"
#include "toolbox/ToolboxWindows.h"

namespace {

class DialogBorderTest : public apptest::TProgramTest {
 protected:
  DialogBorderTest() : TProgramTest(TShow::None) {}
  void BeforeCreate() override {
    InstallToolboxWindows();
    InstallPrintingWindows();
  }
};

TEST_F(DialogBorderTest, EveryDialogShowsTitleAndCloseButNoMinimiseOrMaximise) {
  for (const char* name : {"AboutForm", "ChartPropertiesForm", "DualListDialogForm", "ErrorInformationForm",
                           "SystemInformationForm", "TechnicalSupportForm", "ProblemSettings", "VisualizerAttributes",
                           "PrintSelectionForm", "PrintSelectionForm2"}) {
    const QWidget* dialog = ApplicationWindow(name);
    ASSERT_NE(dialog, nullptr) << name;
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog) << name;
    EXPECT_TRUE(flags & Qt::WindowTitleHint) << name;
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint) << name;
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint) << name;
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint) << name;
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint) << name;
  }
}

}  // namespace
