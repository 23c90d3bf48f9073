// The registration program's window keeps painting while an index tool is
// waited on: minimised and restored during the wait, it shows again what it
// showed before.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "RegToolTestSupport.h"
#include "TestEnv.h"

namespace fs = std::filesystem;

namespace {

std::string Output(const std::string& cmd) { return CommandOutput(cmd + " 2>/dev/null"); }

// Polls every 50 ms for at most ms.
template <typename F>
bool WaitUntil(int ms, F done) {
  for (int waited = 0; waited <= ms; waited += 50) {
    if (done()) return true;
    usleep(50000);
  }
  return false;
}

std::string WmState(const std::string& window) { return Output("xprop -id " + window + " WM_STATE"); }

size_t Colours(const QImage& image) {
  std::set<QRgb> seen;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
  return seen.size();
}

class TIndexToolWaitDesktopTest : public TRegToolTest {};

TEST_F(TIndexToolWaitDesktopTest, TheWindowIsPaintedAgainWhenRestoredWhileAnIndexToolRuns) {
  if (QGuiApplication::platformName() != QLatin1String("xcb"))
    GTEST_SKIP() << "needs an X server with a window manager (the desktop run)";
  // The tool runs until released (or 30 s), then fails.
  const std::string fake = FRoot + "/fake", started = FRoot + "/started", release = FRoot + "/release";
  fs::create_directories(fake);
  testenv::WriteFileBytes(fake + "/update-desktop-database",
                          "#!/bin/sh\n: >\"$STARTED\"\ni=0\n"
                          "while [ ! -e \"$RELEASE\" ] && [ $i -lt 300 ]; do sleep 0.1; i=$((i+1)); done\nexit 3\n");
  fs::permissions(fake + "/update-desktop-database", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  const std::string toolPath = fake + ":" + (path ? path : "/usr/bin:/bin");
  const pid_t program = StartVostrel({"Open", FProgram, FLog},
                                     {{"XDG_CONFIG_HOME", FConfig}, {"XDG_DATA_HOME", FData}, {"XDG_DATA_DIRS", FSystem},
                                      {"PATH", toolPath}, {"QT_QPA_PLATFORM", "xcb"}, {"STARTED", started},
                                      {"RELEASE", release}},
                                     FRoot + "/stderr.txt");
  ASSERT_GT(program, 0);
  int status = 0;
  struct TEnd {
    pid_t Program;
    std::string Release;
    int& Status;
    ~TEnd() {
      testenv::WriteFileBytes(Release, "");
      WaitEnded(Program, 20000, Status);
    }
  } end{program, release, status};

  ASSERT_TRUE(WaitUntil(30000, [&] { return fs::exists(started); })) << "the index tool was not started";
  const std::string ids = Output("timeout 10 xdotool search --onlyvisible --name '^Updating Registry'");
  const std::string window = ids.substr(0, ids.find('\n'));
  ASSERT_FALSE(window.empty()) << "no window of the program is seen";
  usleep(300000);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QImage shown = screen->grabWindow(std::stoul(window)).toImage();
  // A caption area, a picture and a progress bar, not one colour.
  ASSERT_GT(Colours(shown), 2u);

  ASSERT_EQ(system(("timeout 10 xdotool windowminimize " + window).c_str()), 0);
  ASSERT_TRUE(WaitUntil(5000, [&] { return WmState(window).find("Iconic") != std::string::npos; }));
  ASSERT_EQ(system(("timeout 10 xdotool windowactivate " + window + " >/dev/null 2>&1; true").c_str()), 0);
  ASSERT_TRUE(WaitUntil(5000, [&] { return WmState(window).find("Normal") != std::string::npos; }));
  // What is painted once the window is back: as before, at the latest after
  // a few pump intervals.
  QImage back;
  WaitUntil(2000, [&] {
    back = screen->grabWindow(std::stoul(window)).toImage();
    return back == shown;
  });
  EXPECT_TRUE(back == shown) << "the restored window is not painted (" << Colours(back) << " colours)";
  EXPECT_FALSE(fs::exists(release)) << "the wait ended before the check";
}

}  // namespace
