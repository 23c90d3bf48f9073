// The program's dialogs of the dialog border: a title bar with the close
// box only. Minimising a modal dialog would leave its owner blocked with
// nothing of it on the screen.
#include <gtest/gtest.h>

#include <QWidget>

#include "AppTestSupport.h"
#include "app/Program.h"
#include "app/startup/Startup.h"
#include "engine/Trace.h"

namespace {

class DialogBorderTest : public apptest::TProgramTest {
 protected:
  DialogBorderTest() : TProgramTest(TShow::None) {}
};

TEST_F(DialogBorderTest, EveryDialogShowsTitleAndCloseButNoMinimiseOrMaximise) {
  for (TWindowName name :
       {WindowNames::AboutForm, WindowNames::ChartPropertiesForm, WindowNames::DualListDialogForm,
        WindowNames::ErrorInformationForm, WindowNames::SystemInformationForm, WindowNames::TechnicalSupportForm,
        WindowNames::ProblemSettings, WindowNames::VisualizerAttributes, WindowNames::PrintSelectionForm,
        WindowNames::PrintSelectionForm2}) {
    const QWidget* dialog = ApplicationWindow(name);
    ASSERT_NE(dialog, nullptr) << name.Text;
    const Qt::WindowFlags flags = dialog->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog) << name.Text;
    EXPECT_TRUE(flags & Qt::WindowTitleHint) << name.Text;
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint) << name.Text;
    EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint) << name.Text;
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint) << name.Text;
    EXPECT_FALSE(flags & Qt::WindowContextHelpButtonHint) << name.Text;
  }
}

}  // namespace
