// Where the keys go, with the program itself started on an X server and
// driven by real key presses and clicks (xdotool), as a user would. Without
// a window manager nobody but the program gives its windows the keyboard:
// at the first start, after the Open dialog closes and after a read, the
// keys must reach the main window, so its shortcuts work without a click.
// The program runs on one processor kept busy beside it, where what the keys
// reach would otherwise depend on timing. The desktop run starts these on
// a display without a window manager.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <functional>
#include <optional>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "HiveFixture.h"
#include "TestEnv.h"
#include "WindowWaits.h"

namespace {

// Bounds for a loaded machine, with the program on a third of a processor.
constexpr int kStartMs = 60000;
constexpr int kStepMs = 30000;
constexpr int kEndMs = 20000;

const QString kMainCaption = QStringLiteral("^Pelorant Quendarix");
const QString kOpenDialog = QStringLiteral("^Open Trace File$");
const QString kReadingWindow = QStringLiteral("^Reading Trace File - ");

// The last processor this process may run on.
int LastAllowedCpu() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu)
    if (CPU_ISSET(cpu, &set)) return cpu;
  return 0;
}

// Threads that keep one processor busy while they live.
class TCpuHog {
 public:
  explicit TCpuHog(int cpu, int threads = 2) {
    for (int i = 0; i < threads; ++i)
      FThreads.emplace_back([this, cpu] {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        pthread_setaffinity_np(pthread_self(), sizeof set, &set);
        while (!FStop.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~TCpuHog() {
    FStop = true;
    for (std::thread& t : FThreads) t.join();
  }

 private:
  std::atomic<bool> FStop{false};
  std::vector<std::thread> FThreads;
};

QString Xdotool(const QStringList& args) {
  return windowwait::ToolOutput(QStringLiteral("xdotool"), args).trimmed();
}

// A left click at x, y inside the window.
bool Click(const QString& window, int x, int y) {
  QProcess p;
  p.start(QStringLiteral("xdotool"),
          {"mousemove", "--window", window, QString::number(x), QString::number(y), "click", "1"});
  return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class KeyboardProgramTest : public testenv::THiveTest {
 protected:
  void SetUp() override {
    if (!windowwait::OnX11()) GTEST_SKIP() << "needs an X server (the desktop run has one without a window manager)";
    for (const char* tool : {"xdotool", "taskset"})
      if (windowwait::ToolOutput(QStringLiteral("sh"), {"-c", QStringLiteral("command -v %1").arg(tool)}).isEmpty())
        GTEST_SKIP() << "needs " << tool;
    THiveTest::SetUp();
  }
  void TearDown() override {
    if (FProgram.state() != QProcess::NotRunning) {
      FProgram.kill();
      FProgram.waitForFinished(kEndMs);
    }
    THiveTest::TearDown();
  }

  // The program as it ships, on the busy processor.
  bool Start(const QStringList& args) {
    FHog.emplace(FCpu);
    FProgram.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    FProgram.start(QStringLiteral("taskset"),
                   QStringList{"-c", QString::number(FCpu), QStringLiteral(PELORANT_BINARY_DIR "/app/Pelorant")} +
                       args);
    return FProgram.waitForStarted(kStartMs);
  }
  // The program's shown windows whose name matches caption (all of them
  // for an empty one).
  QStringList Shown(const QString& caption = {}) const {
    QStringList args{"search", "--all", "--onlyvisible", "--pid", QString::number(FProgram.processId())};
    if (!caption.isEmpty()) args << "--name" << caption;
    return Xdotool(args).split('\n', Qt::SkipEmptyParts);
  }
  // The names of the shown windows, for a failure's message.
  QString Names() const {
    QStringList names;
    for (const QString& id : Shown()) names << Xdotool({"getwindowname", id});
    return names.join(QStringLiteral(", "));
  }
  bool WaitFor(const std::function<bool()>& condition, int ms = kStepMs) const {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
      if (clock.elapsed() > ms || FProgram.state() != QProcess::Running) return false;
      QThread::msleep(50);
    }
    return true;
  }
  // The one shown window named caption has the X server's keyboard focus.
  ::testing::AssertionResult KeysOn(const QString& caption) const {
    QString focus;
    QStringList windows;
    if (WaitFor([&] {
          windows = Shown(caption);
          focus = Xdotool({"getwindowfocus"});
          return windows.size() == 1 && focus == windows.front();
        }))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the keys are on " << (focus.isEmpty() ? "no window" : focus.toStdString())
                                         << ", not on " << caption.toStdString() << " ("
                                         << windows.join(' ').toStdString() << ")";
  }
  // Ctrl+X, File > Exit, ends the program. The File menu is off while a
  // trace's pages are built, which on a busy processor goes on a while after
  // the last progress window: Ctrl+X is pressed again each second, as a user
  // would, until the program ends or the bound is up.
  ::testing::AssertionResult CtrlXEndsIt() {
    if (!KeysOn(kMainCaption)) return KeysOn(kMainCaption);
    QElapsedTimer clock;
    clock.start();
    do {
      if (!windowwait::PressKeys(QStringLiteral("ctrl+x"))) return ::testing::AssertionFailure() << "xdotool failed";
      if (FProgram.waitForFinished(1000)) break;
      if (clock.elapsed() > kEndMs)
        return ::testing::AssertionFailure() << "Ctrl+X did not end the program; shown: " << Names().toStdString()
                                             << "; the keys on " << Xdotool({"getwindowfocus"}).toStdString();
    } while (true);
    if (FProgram.exitStatus() != QProcess::NormalExit || FProgram.exitCode() != 0)
      return ::testing::AssertionFailure() << "the program ended with status " << FProgram.exitCode();
    return ::testing::AssertionSuccess();
  }

  const int FCpu = LastAllowedCpu();
  std::optional<TCpuHog> FHog;
  QProcess FProgram;
};

TEST_F(KeyboardProgramTest, CtrlOOpensTheOpenDialogAtTheFirstStartAndAgainAfterEscapeClosedIt) {
  ASSERT_TRUE(Start({}));
  for (const char* when : {"at the first start", "after Escape closed the dialog"}) {
    SCOPED_TRACE(when);
    ASSERT_TRUE(KeysOn(kMainCaption));
    ASSERT_TRUE(windowwait::PressKeys(QStringLiteral("ctrl+o")));
    ASSERT_TRUE(KeysOn(kOpenDialog)) << "Ctrl+O did not open the Open dialog";
    ASSERT_TRUE(windowwait::PressKeys(QStringLiteral("Escape")));
    ASSERT_TRUE(WaitFor([&] { return Shown(kOpenDialog).isEmpty(); })) << "Escape did not close the dialog";
  }
  EXPECT_TRUE(CtrlXEndsIt());
}

// A trace read, and once the reading window has closed Ctrl+X ends the
// program: opened through the Open dialog, and given on the command line
// and stopped with the reading window's Stop button, which a click gives
// the keyboard.
struct TReadCase {
  const char* Name;
  bool ThroughTheDialog;  // else on the command line
  bool Stopped;           // the read stopped with Stop
};

class KeysAfterAReadTest : public KeyboardProgramTest, public ::testing::WithParamInterface<TReadCase> {};

TEST_P(KeysAfterAReadTest, CtrlXEndsTheProgramOnceTheReadingWindowHasClosed) {
  const TReadCase& c = GetParam();
  // Long enough to read, on a third of a processor, that Stop comes first.
  const QString trace = QString::fromStdString(
      c.Stopped ? testenv::GeneratedTrace("long.snoop", "--frames 1000000 --clients 4 --servers 2 --seed 6")
                : testenv::GeneratedTrace("keys.snoop", "--frames 3000 --clients 4 --servers 2 --seed 8"));
  ASSERT_TRUE(Start(c.ThroughTheDialog ? QStringList{} : QStringList{trace}));
  if (c.ThroughTheDialog) {
    ASSERT_TRUE(KeysOn(kMainCaption));
    ASSERT_TRUE(windowwait::PressKeys(QStringLiteral("ctrl+o")));
    ASSERT_TRUE(KeysOn(kOpenDialog));
    ASSERT_TRUE(windowwait::TypeOnKeyboard(trace));
    ASSERT_TRUE(windowwait::PressKeys(QStringLiteral("Return")));
  }
  QStringList reading;
  ASSERT_TRUE(WaitFor([&] { return (reading = Shown(kReadingWindow)).size() == 1; })) << "no reading window";
  if (c.Stopped) {
    // The middle of the Stop button, as the reading window lays it out.
    ASSERT_TRUE(Click(reading.front(), 253, 22));
    ASSERT_TRUE(KeysOn(kReadingWindow)) << "the click did not give the reading window the keyboard";
  }
  const QString read = kMainCaption + ".* - " + QRegularExpression::escape(QFileInfo(trace).fileName()) + "$";
  ASSERT_TRUE(WaitFor([&] { return Shown().size() == 1 && Shown(read).size() == 1; }, kStartMs))
      << "the read and its analysis did not end";
  EXPECT_TRUE(CtrlXEndsIt());
}

INSTANTIATE_TEST_SUITE_P(Reads, KeysAfterAReadTest,
                         ::testing::Values(TReadCase{"ThroughTheOpenDialog", true, false},
                                           TReadCase{"StoppedWithStop", false, true}),
                         [](const ::testing::TestParamInfo<TReadCase>& info) { return std::string(info.param.Name); });

}  // namespace
