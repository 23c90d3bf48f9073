// Every modal dialog of the program minimized while it is shown, as a window
// manager that offers a minimize button on any window does it: the dialog
// comes straight back, active, and no window of the program is left blocked
// and out of sight. On an X server the window manager itself minimizes it,
// and a key typed on the keyboard reaches the dialog brought back.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "WindowWaits.h"
#include "app/ErrorInformation.h"
#include "app/Main.h"
#include "app/StnStats.h"
#include "app/startup/Startup.h"
#include "engine/Trace.h"
#include "toolbox/QuendarixToolbox.h"

namespace {

const std::string& GeneratedTrace() {
  static const std::string path = [] {
    return testenv::GeneratedTrace("modal.snoop", "--frames 300 --clients 4 --servers 2 --seed 3");
  }();
  return path;
}

std::string Name(const QWidget* w) {
  return w->objectName().toStdString() + " \"" + w->windowTitle().toStdString() + "\"";
}

QWidget* WidgetOf(QWindow* window) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (window && w->windowHandle() == window) return w;
  return nullptr;
}

// The windows a window manager takes along when it minimizes a dialog: the
// one it is a child of or tied to, and theirs.
std::vector<QWidget*> Owners(QWidget* dialog) {
  std::vector<QWidget*> owners;
  for (QWidget* w = dialog;;) {
    QWidget* owner = w->parentWidget() ? w->parentWidget()->window() : WidgetOf(w->windowHandle()->transientParent());
    if (!owner) return owners;
    owners.push_back(owner);
    w = owner;
  }
}

// The windows that have told they are minimized.
class TMinimizedWatch : public QObject {
 public:
  std::vector<QWidget*> Seen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow() && w->isMinimized()) Seen.push_back(w);
    }
    return false;
  }
};

// Whether the window went out of sight: on X the window manager unmaps a
// window it minimizes, and maps it again when it comes back.
class TUnexposedWatch : public QObject {
 public:
  bool Seen = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose && !static_cast<QWindow*>(watched)->isExposed()) Seen = true;
    return false;
  }
};

struct TAfterMinimize {
  bool Reached = false;
  bool AllMinimized = false;
  std::string Dialog;
  bool DialogMinimized = true;
  bool DialogModal = false;
  std::string Active;
  std::vector<std::string> Minimized;  // shown windows left minimized
  bool Typed = false;                  // a key typed went to the dialog
};

class ModalMinimizeTest : public apptest::TProgramTest {
 protected:
  void SetUp() override {
    TProgramTest::SetUp();
    if (HasFatalFailure()) return;
    TraceFileName = GeneratedTrace();
    MainForm->ProcessFile(MainForm);
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
  }

  static void Minimize(QWidget* w) {
    ASSERT_NE(w->windowHandle(), nullptr);
    // Through the platform window, as the window system reports it.
    w->windowHandle()->setWindowStates(Qt::WindowMinimized);
  }

  static std::vector<std::string> ShownMinimized() {
    std::vector<std::string> names;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->isMinimized()) names.push_back(Name(w));
    return names;
  }

  // Runs open, which ends when its dialog is closed. Each step is done to the
  // modal dialog shown at that depth and opens the next; the last dialog is
  // minimized with its owners, looked at, and every dialog is closed again
  // (on X by Escape typed on the keyboard).
  TAfterMinimize MinimizeWhileShown(const std::function<void()>& open,
                                    const std::vector<std::function<void(QWidget*)>>& steps) {
    TAfterMinimize seen;
    std::vector<QWidget*> shown;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || (!shown.empty() && modal == shown.back())) return;
      if (std::find(shown.begin(), shown.end(), modal) != shown.end()) {
        // Back at an outer dialog: close it too.
        while (shown.back() != modal) shown.pop_back();
        shown.pop_back();
        qobject_cast<QDialog*>(modal)->reject();
        return;
      }
      shown.push_back(modal);
      if (shown.size() <= steps.size()) {
        const auto& step = steps[shown.size() - 1];
        QTimer::singleShot(0, modal, [&step, modal] { step(modal); });
        return;
      }
      seen.Reached = true;
      seen.Dialog = Name(modal);
      std::vector<QWidget*> owners = Owners(modal);
      TMinimizedWatch watch;
      qApp->installEventFilter(&watch);
      TUnexposedWatch unexposed;
      modal->windowHandle()->installEventFilter(&unexposed);
      std::vector<QWidget*> expected{modal};  // offscreen
      QWidget elsewhere;  // another program's window
      elsewhere.setObjectName(QStringLiteral("AnotherProgram"));
      if (windowwait::OnX11()) {
        // The window manager takes along what it holds tied to the dialog.
        // An activation the toolkit still had on its way when the dialog
        // was shown undoes a minimize sent at once: then it is sent again.
        EXPECT_TRUE(windowwait::WaitActive(modal)) << Name(modal) << " was active before";
        QDeadlineTimer deadline(windowwait::kTimeoutMs);
        do windowwait::MinimizeAsTheUser(modal);
        while (!QTest::qWaitFor([&] { return !watch.Seen.empty(); }, 500) && !deadline.hasExpired());
      } else {
        // As a window manager does it: the dialog with every window it is
        // tied to.
        for (auto it = owners.rbegin(); it != owners.rend(); ++it) Minimize(*it);
        Minimize(modal);
        expected.insert(expected.end(), owners.begin(), owners.end());
        // and the window manager gives the focus to another window.
        elsewhere.show();
      }
      // On X, a window the window manager brings back along with another
      // one the program restored may never be seen minimized: the state is
      // read when its change is handled.
      seen.AllMinimized = QTest::qWaitFor(
          [&] {
            if (windowwait::OnX11()) return !watch.Seen.empty();
            for (QWidget* w : expected)
              if (std::find(watch.Seen.begin(), watch.Seen.end(), w) == watch.Seen.end()) return false;
            return true;
          },
          windowwait::kTimeoutMs);
      qApp->removeEventFilter(&watch);
      // What it comes to is what the last look found. On X the dialog's
      // return is judged only once it has been out of sight and is shown
      // again: until the window manager has unmapped it, it still names the
      // dialog active from before the minimize, and it names it again only
      // as it catches up with the focus changes.
      (void)QTest::qWaitFor(
          [&] {
            seen.DialogMinimized = modal->isMinimized() || !modal->isVisible();
            seen.DialogModal = QApplication::activeModalWidget() == modal;
            seen.Active = QApplication::activeWindow() ? Name(QApplication::activeWindow()) : "none";
            seen.Minimized = ShownMinimized();
            const bool back = !windowwait::OnX11() || (unexposed.Seen && modal->windowHandle()->isExposed());
            if (windowwait::OnX11() && !back) seen.Active += " (not shown again)";
            else if (windowwait::OnX11() && windowwait::ActiveWindowId() != modal->winId())
              seen.Active += " (not for the window manager)";
            return !seen.DialogMinimized && seen.DialogModal && seen.Active == seen.Dialog && seen.Minimized.empty();
          },
          windowwait::kTimeoutMs);
      modal->windowHandle()->removeEventFilter(&unexposed);
      if (windowwait::OnX11()) {
        // What is typed goes to the dialog: Escape closes it.
        seen.Typed = windowwait::PressKeys(QStringLiteral("Escape")) &&
                     QTest::qWaitFor([modal] { return !modal->isVisible(); }, windowwait::kTimeoutMs);
        if (!seen.Typed) qobject_cast<QDialog*>(modal)->reject();
        return;
      }
      seen.Typed = true;  // offscreen, nothing is typed
      qobject_cast<QDialog*>(modal)->reject();
    });
    poll.start();
    open();
    poll.stop();
    // Nothing is left open once the command is done.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QApplication::activeModalWidget(); }, windowwait::kTimeoutMs));
    return seen;
  }

  static void Click(QWidget* window, const char* button) {
    auto* b = window->findChild<QAbstractButton*>(QString::fromLatin1(button));
    ASSERT_NE(b, nullptr) << button;
    ASSERT_TRUE(b->isEnabled()) << button;
    b->click();
  }
  static void Trigger(QWidget* window, const char* action) {
    auto* a = window->findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_NE(a, nullptr) << action;
    ASSERT_TRUE(a->isEnabled()) << action;
    a->trigger();
  }
};

TEST_F(ModalMinimizeTest, EveryModalDialogComesBackActiveAndLeavesNoWindowMinimized) {
  using TStep = std::function<void(QWidget*)>;
  const auto click = [](const char* button) { return TStep([button](QWidget* d) { Click(d, button); }); };
  const auto toolbox = [](const char* button) {
    return [button] {
      Trigger(MainForm, "AnalyzeBtn");
      ASSERT_TRUE(QuendarixToolboxForm->isVisible());
      Click(QuendarixToolboxForm, button);
    };
  };
  struct TCase {
    const char* Title;
    std::function<void()> Open;
    std::vector<TStep> Steps;
  };
  const TCase cases[] = {
      {"About Pelorant", [] { Trigger(MainForm, "About1"); }, {}},
      {"System Information", [] { Trigger(MainForm, "About1"); }, {click("SystemInfoButton")}},
      {"Technical Support", [] { Trigger(MainForm, "About1"); }, {click("TechSupportButton")}},
      {"Error Information",
       [] {
         const std::string message = "Access violation";
         ErrorInformationForm->ApplicationException("EAccessViolation", &message);
       },
       {}},
      {"Chart Properties", [] { Trigger(MainForm, "ChartPropertiesMenuItem"); }, {}},
      {"Viewable Stations",
       [] {
         Trigger(MainForm, "StationBtn");
         ASSERT_TRUE(QTest::qWaitForWindowActive(StationStats));
         Click(StationStats, "SelStnBtn");
       },
       {}},
      {"Problem settings", [] { Trigger(MainForm, "BrevicorBtn"); }, {}},
      {"Display attributes", toolbox("ToolButton1"), {}},
      {"Font", toolbox("ToolButton1"), {click("Button3")}},
      {"Colour", toolbox("ToolButton1"), {click("Button1")}},
      {"Print", [] { Trigger(MainForm, "PrintBtn"); }, {}},
      {"Timeline print", toolbox("ToolButton3"), {}},
      {"Server Ports", [] { Trigger(MainForm, "ServerPorts1"); }, {}},
      {"Message box", [] { ShowMainMessageBox(QMessageBox::Information, "Pelorant", "A message."); }, {}},
      {"Open Trace File", [] { Trigger(MainForm, "Open1"); }, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    const TAfterMinimize seen = MinimizeWhileShown(c.Open, c.Steps);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(seen.Reached) << "the dialog was shown";
    ASSERT_TRUE(seen.AllMinimized) << seen.Dialog << " and its owners were minimized";
    EXPECT_FALSE(seen.DialogMinimized) << seen.Dialog << " is back";
    EXPECT_TRUE(seen.DialogModal) << seen.Dialog << " is still the modal dialog";
    EXPECT_EQ(seen.Active, seen.Dialog) << "the dialog is active";
    EXPECT_EQ(seen.Minimized, std::vector<std::string>{}) << "no shown window is left minimized";
    EXPECT_TRUE(seen.Typed) << "Escape typed on the keyboard closed " << seen.Dialog;
    // The windows a dialog blocked take clicks again once it is gone.
    MainForm->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(MainForm));
    EXPECT_FALSE(MainForm->isMinimized());
  }
}

// A window the user minimizes while no modal dialog is shown stays so, also
// once a modal dialog of its own has been shown and closed again.
TEST_F(ModalMinimizeTest, AWindowMinimizedWithoutAModalDialogStaysMinimized) {
  const struct {
    const char* Title;
    bool SelectStationsFirst;
  } cases[] = {
      {"station window", false},
      {"station window after Select Stations was cancelled", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Title);
    Trigger(MainForm, "StationBtn");
    ASSERT_TRUE(windowwait::WaitActive(StationStats));
    if (c.SelectStationsFirst) {
      bool cancelled = false;
      QTimer::singleShot(0, [&] {
        cancelled = QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, windowwait::kTimeoutMs);
        if (cancelled) qobject_cast<QDialog*>(QApplication::activeModalWidget())->reject();
      });
      Click(StationStats, "SelStnBtn");
      ASSERT_TRUE(cancelled) << "Viewable Stations was shown";
      ASSERT_FALSE(QApplication::activeModalWidget());
      StationStats->activateWindow();  // offscreen, nothing takes over from a closed dialog
      ASSERT_TRUE(windowwait::WaitActive(StationStats));
    }
    windowwait::MinimizeAsTheUser(StationStats);
    ASSERT_TRUE(windowwait::WaitMinimized(StationStats));
    // Brought back, it would be within this time.
    EXPECT_FALSE(QTest::qWaitFor([] { return !StationStats->isMinimized(); }, 1000)) << "it came back";
    EXPECT_TRUE(StationStats->isMinimized());
    TearDown();
    SetUp();
    if (HasFatalFailure()) return;
  }
}

}  // namespace
