/*
 * Puts the main program into a known state for a window test and takes it down again. StartProgram
 * resets the settings, creates the windows and shows the main one; EndProgram destroys the windows
 * and resets once more. Boxes reach one shared list through the MainMessageBox hook, and
 * ProcessTraceOnPage reads that list to tell whether a trace went in without a message.
 */
#include "AppTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabWidget>
#include <QTest>

#include "app/Main.h"
#include "app/Program.h"
#include "app/startup/Startup.h"
#include "app/RegistrySettings.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "platform/Registry.h"

namespace apptest {

std::vector<TShownBox>& ShownBoxes() {
  static std::vector<TShownBox> boxes;
  return boxes;
}

void ResetProgramState() {
  ResetRegistryCache();
  {
    TRegistry reg(THive::CurrentUser);
    reg.DeleteKey("\\Software\\Orvo Group\\Pelorant");
  }
  VisualizerFont = TFontSpec{};
  std::vector<std::string> recent;
  bool tips = true;
  ReadSettings(recent, tips);  // an empty key: every default
  {
    // Deleted again, so nothing stored there while the defaults were read outlives the reset.
    TRegistry reg(THive::CurrentUser);
    reg.DeleteKey("\\Software\\Orvo Group\\Pelorant");
  }
  SetWaitTimesForTests({50, 50});
  SplashEndTick = TickCount();
  CommandLineArgument.clear();
  ShownBoxes().clear();
  MainMessageBox = [](QMessageBox::Icon icon, const QString& caption, const QString& text) {
    ShownBoxes().push_back({icon, caption, text});
  };
}

void DoubleClickHeaderSection(QHeaderView* header, int section) {
  QWidget* viewport = header->viewport();
  // A section at x = 100 that is 60 wide is clicked at 130; one scrolled out of the viewport fails
  // the assertion instead of sending clicks nowhere.
  const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2, header->height() / 2);
  ASSERT_TRUE(viewport->rect().contains(at));
  for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                            QEvent::MouseButtonRelease}) {
    QMouseEvent e(type, QPointF(at), viewport->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
  }
}

void TProgramTest::StartProgram() {
  ResetProgramState();
  // Cleared before BeforeCreate runs, so a name an override sets there is kept.
  TraceFileName.clear();
  BeforeCreate();
  CreateWindows();
  ASSERT_NE(MainForm, nullptr);
  if (FShow == TShow::None) return;
  BeforeShow();
  MainForm->show();
  if (FShow == TShow::Active) {
    MainForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(MainForm));
  } else {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(MainForm));
  }
  ShownBoxes().clear();
}

void TProgramTest::EndProgram() {
  // The windows go first, so settings they change while closing are reset too.
  DestroyWindows();
  TraceFileName.clear();
  ResetProgramState();
}

bool ProcessTraceOnPage(const std::string& path, const char* page) {
  TraceFileName = path;
  MainForm->ProcessFile(MainForm);
  EXPECT_TRUE(ShownBoxes().empty()) << path;
  auto* pages = MainForm->findChild<QTabWidget*>(QStringLiteral("MainPageControl"));
  QWidget* sheet = MainForm->findChild<QWidget*>(QString::fromLatin1(page));
  EXPECT_TRUE(pages && sheet) << page;
  // EXPECT_TRUE does not return, so the pointers are tested again before use; a box left from
  // before the call also gives false.
  if (!pages || !sheet || !ShownBoxes().empty()) return false;
  pages->setCurrentWidget(sheet);
  return true;
}

}  // namespace apptest
