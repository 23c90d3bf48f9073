// A termination request that arrives while a trace is read, inside the
// program: the read stops after the frames read so far instead of running
// to the end, and the main window closes once it is over.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <csignal>
#include <string>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/Main.h"
#include "app/startup/Termination.h"
#include "engine/ProcessTrace.h"
#include "engine/ReadTraceFile.h"
#include "engine/Trace.h"
#include "platform/EventPump.h"

namespace {

class TerminationTest : public apptest::TProgramTest {
 protected:
  void BeforeCreate() override {
    // As the program pumps events during a read, so that the request arrives.
    SetEventPumpHandler([] { QCoreApplication::processEvents(); });
  }
  void TearDown() override {
    RemoveTerminationHandling();
    TProgramTest::TearDown();
    SetEventPumpHandler(nullptr);
  }
};

TEST_F(TerminationTest, ARequestDuringAReadStopsTheReadAndThenClosesTheMainWindow) {
  constexpr int kFrames = 400000;
  const std::string path = testenv::GeneratedTrace(
      "long.snoop", "--frames " + std::to_string(kFrames) + " --clients 6 --servers 3 --seed 3");
  InstallTerminationHandling();
  bool closed = false;
  QObject::connect(MainForm, &TMainForm::Closed, MainForm, [&] { closed = true; });
  bool raised = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!raised && ReadInProgress() && ProgressFrameCount > 1000) {
      raised = true;
      std::raise(SIGTERM);
    }
  });
  poll.start();
  TraceFileName = path;
  MainForm->ProcessFile(MainForm);
  poll.stop();
  ASSERT_TRUE(raised) << "the read ended before the request could be sent";
  EXPECT_EQ(TerminationSignal(), SIGTERM);
  EXPECT_GT(TotalFrames, 0);
  EXPECT_LT(TotalFrames, kFrames) << "the read went on to the end";
  EXPECT_TRUE(QTest::qWaitFor([&] { return closed; }, 5000)) << "the main window stayed open";
}

}  // namespace
