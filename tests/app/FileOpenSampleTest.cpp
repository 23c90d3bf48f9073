// The program as run.sh starts it: the bundled sample trace as the first
// argument, opened on the first activation, every frame counted.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <fstream>
#include <regex>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/Main.h"
#include "app/Program.h"
#include "app/startup/Startup.h"
#include "engine/CommonData.h"
#include "engine/Trace.h"
#include "engine/TraceModel.h"

namespace {

// run.sh's default trace, relative to the repository.
std::string RunScriptDefaultTrace() {
  std::ifstream in(testenv::DataPath("../../run.sh"));
  std::string line;
  const std::regex defaultTrace(R"(trace=\$\{1:-([^}]+)\})");
  std::smatch m;
  while (std::getline(in, line))
    if (std::regex_search(line, m, defaultTrace)) return m[1];
  return "";
}

TEST(FileOpenSampleTest, TheProgramOpensTheBundledSampleFromItsCommandLine) {
  const std::string relative = RunScriptDefaultTrace();
  ASSERT_EQ(relative, "resources/sample/sample.snoop");
  const std::string sample = testenv::DataPath("../../" + relative);

  apptest::ResetProgramState();
  TraceFileName.clear();
  // What RunProgram does with the arguments, then its windows.
  char program[] = "Pelorant";
  std::string argument = sample;
  char* argv[] = {program, argument.data(), nullptr};
  CommandLineArgument = argv[1];
  CreateWindows();
  ASSERT_NE(MainForm, nullptr);
  MainForm->show();
  MainForm->activateWindow();
  // The read shows the progress dialog, which takes the activation.
  const auto refused = [] {
    for (const auto& box : apptest::ShownBoxes())
      if (box.Caption == "Open Trace File") return true;
    return false;
  };
  QTRY_VERIFY_WITH_TIMEOUT(!MainForm->StatusPanel(1)->text().isEmpty() || refused(), 30000);

  for (const auto& box : apptest::ShownBoxes())
    EXPECT_NE(box.Caption, "Open Trace File") << box.Text.toStdString();
  EXPECT_EQ(TraceFileName, sample);
  EXPECT_EQ(TotalFrames, 3000);
  EXPECT_EQ(MainForm->StatusPanel(1)->text(), QString::fromStdString(FormatCount(3000)) + " Frames");
  EXPECT_EQ(MainForm->StatusPanel(0)->text(), "Ethernet");
  EXPECT_EQ(MainForm->windowTitle(), "Pelorant Quendarix (tm)  - sample.snoop");
  // The mix the sample promises.
  EXPECT_GT(ProtocolStats[pfIp].Frames, 0);
  EXPECT_GT(ProtocolStats[pfIpx].Frames, 0);

  DestroyWindows();
  TraceFileName.clear();
  apptest::ResetProgramState();
}

}  // namespace
