// Exceptions that reach the event loop: the error window's two lines, one
// window at a time, and standard error before the window exists.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <stdexcept>

#include "AppTestSupport.h"
#include "app/ErrorInformation.h"
#include "app/Program.h"

// Global, so the class name in the window is just this.
struct EZeroDivide : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace {

// A widget whose event handler throws what it is given.
class TThrowingWidget : public QWidget {
 public:
  // Has to be set before an event is delivered: calling an empty std::function throws
  // std::bad_function_call, which would be reported in place of the intended exception.
  std::function<void()> Throw;

 protected:
  // Qt passes events of type QEvent::User and above to customEvent(), so a plain user event is
  // enough to get here.
  void customEvent(QEvent*) override { Throw(); }
};

// If the window never comes up, Shown stays false and both lines stay empty, which lets the caller
// tell that apart from a window with an empty message.
struct TShown {
  QString Line1;
  QString Line2;
  bool Shown = false;
};

// Delivers one event to a throwing handler as the application does, and
// reads the error window while it is up.
TShown DeliverThrowing(std::function<void()> thrower) {
  TShown seen;
  TThrowingWidget widget;
  widget.Throw = std::move(thrower);
  // Queued before the delivery, because the delivery does not return while the window is up; the
  // timer fires from the window's own event loop. That is also why capturing the local by
  // reference works.
  QTimer::singleShot(0, [&] {
    if (!ErrorInformationForm->isVisible()) return;
    seen.Shown = true;
    seen.Line1 = ErrorInformationForm->findChild<QLabel*>(QStringLiteral("ErrorInfo1"))->text();
    seen.Line2 = ErrorInformationForm->findChild<QLabel*>(QStringLiteral("ErrorInfo2"))->text();
    ErrorInformationForm->reject();  // the close box: the program goes on
  });
  // notify() delivers at once and does not take ownership, so the event can live on the stack.
  QEvent event(QEvent::User);
  const bool delivered = NotifyGuarded([&] { return QApplication::instance()->notify(&widget, &event); });
  // False is the sign that the handler threw and the event was not handled to its end.
  EXPECT_FALSE(delivered);
  return seen;
}

class ErrorInformationTest : public ::testing::Test {
 protected:
  // A new window for each test, created after the reset, so no earlier text or terminate request
  // carries over.
  void SetUp() override {
    apptest::ResetProgramState();
    ErrorInformationForm = new TErrorInformationForm();
  }
  void TearDown() override {
    // One test has already deleted the window and cleared the pointer; deleting null does nothing.
    delete ErrorInformationForm;
    ErrorInformationForm = nullptr;
  }
};

TEST_F(ErrorInformationTest, NamesTheExceptionAndTheProgramAndEndsTheMessageWithOneFullStop) {
  const QString module = TErrorInformationForm::ModuleName();
  // The expected lines below spell this name out, so renaming the test program means changing them
  // too.
  EXPECT_EQ(module, "tests_app");
  // A full stop is added when a message lacks one, but an empty message stays empty. The 400
  // characters are cut to 255 in all, which leaves no room for the stop.
  struct TCase {
    const char* What;
    std::function<void()> Thrower;
    QString Line1;
    QString Line2;
  } cases[] = {
      {"message without a full stop", [] { throw EZeroDivide("Floating point division by zero"); },
       "Exception EZeroDivide in Module tests_app at 00000000.", "Floating point division by zero."},
      {"message with its full stop", [] { throw std::runtime_error("Disk full."); },
       "Exception std::runtime_error in Module tests_app at 00000000.", "Disk full."},
      {"empty message", [] { throw std::runtime_error(""); },
       "Exception std::runtime_error in Module tests_app at 00000000.", ""},
      {"not an exception object", [] { throw 42; }, "Exception int in Module tests_app at 00000000.", ""},
      {"long message is cut", [] { throw std::runtime_error(std::string(400, 'x')); },
       "Exception std::runtime_error in Module tests_app at 00000000.", QString(255, QLatin1Char('x'))},
  };
  for (const auto& c : cases) {
    const TShown seen = DeliverThrowing(c.Thrower);
    ASSERT_TRUE(seen.Shown) << c.What;
    EXPECT_EQ(seen.Line1, c.Line1) << c.What;
    EXPECT_EQ(seen.Line2, c.Line2) << c.What;
    EXPECT_FALSE(ErrorInformationForm->isVisible()) << c.What;
    // Closing the window is not a request to end the program.
    EXPECT_FALSE(ErrorInformationForm->TerminateRequested()) << c.What;
  }
}

TEST_F(ErrorInformationTest, AFurtherExceptionWhileTheWindowIsUpGoesToStandardError) {
  std::string secondOutput;
  bool stillOne = false;
  TThrowingWidget widget;
  widget.Throw = [] { throw std::runtime_error("first"); };
  TThrowingWidget second;
  second.Throw = [] { throw std::logic_error("second"); };
  // Runs inside the first window's event loop, so the second exception arrives while that window
  // is still up. Standard error is captured around this delivery alone.
  QTimer::singleShot(0, [&] {
    ::testing::internal::CaptureStderr();
    QEvent event(QEvent::User);
    NotifyGuarded([&] { return QApplication::instance()->notify(&second, &event); });
    secondOutput = ::testing::internal::GetCapturedStderr();
    // Both conditions count: the window is still up, and the second message has not replaced the
    // text of the first.
    stillOne = ErrorInformationForm->Showing() &&
               ErrorInformationForm->findChild<QLabel*>(QStringLiteral("ErrorInfo2"))->text() == "first.";
    ErrorInformationForm->reject();
  });
  QEvent event(QEvent::User);
  NotifyGuarded([&] { return QApplication::instance()->notify(&widget, &event); });
  // Starts out false, so a timer that never ran fails the test as well.
  EXPECT_TRUE(stillOne);
  EXPECT_NE(secondOutput.find("std::logic_error"), std::string::npos) << secondOutput;
  EXPECT_NE(secondOutput.find("second"), std::string::npos) << secondOutput;
  EXPECT_FALSE(ErrorInformationForm->Showing());
}

TEST_F(ErrorInformationTest, WithoutTheWindowExceptionsGoToStandardError) {
  delete ErrorInformationForm;
  ErrorInformationForm = nullptr;
  // Deleting the window must also clear the handler; otherwise the next exception would be sent to
  // an object that is gone.
  EXPECT_FALSE(ApplicationExceptionHandler);
  TThrowingWidget widget;
  widget.Throw = [] { throw std::runtime_error("early"); };
  ::testing::internal::CaptureStderr();
  QEvent event(QEvent::User);
  // No window means no nested event loop, so this delivery returns by itself and needs no timer to
  // close anything.
  EXPECT_FALSE(NotifyGuarded([&] { return QApplication::instance()->notify(&widget, &event); }));
  const std::string output = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(output.find("std::runtime_error: early"), std::string::npos) << output;
}

TEST(ErrorAddressTest, NilStaysNil) {
  EXPECT_EQ(TErrorInformationForm::ConvertAddr(nullptr), nullptr);
  // FirstLine prints the pointer it is given, in upper case and padded to eight hex digits: 0xABC
  // becomes 00000ABC.
  EXPECT_EQ(TErrorInformationForm::FirstLine("E", "m", reinterpret_cast<const void*>(0xABC)),
            "Exception E in Module m at 00000ABC.");
}

}  // namespace
