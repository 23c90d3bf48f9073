#include <gtest/gtest.h>

#include "TestEnv.h"
#include "platform/Shell.h"

namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetShellLauncher([this](const std::vector<std::string>& argv) {
      FStarted.push_back(argv);
      return FLaunchSucceeds;
    });
  }
  void TearDown() override { SetShellLauncher({}); }
  std::vector<std::vector<std::string>> FStarted;
  bool FLaunchSucceeds = true;
};

TEST_F(ShellTest, OnlyHttpAndHttpsAddressesAreOpened) {
  const struct {
    std::string Url;
    bool Opened;
  } cases[] = {
      {"http://www.example.com/", true},
      {"https://example.com/support?x=1&y=2", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"http://host;rm -rf ~", false},  // blanks are refused
      {"http://host;touch$IFS/tmp/x", true},  // passed as one argument, no shell sees it
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.com", false},
      {"ftp://example.com/", false},
      {"http://", false},
      {"http:///path", false},
      {"http:example.com", false},
      {" http://example.com", false},
      {"-http://example.com", false},
      {"http://exa\nmple.com", false},
      {"", false},
  };
  for (const auto& c : cases) {
    FStarted.clear();
    EXPECT_EQ(OpenWebAddress(c.Url), c.Opened) << c.Url;
    if (c.Opened) {
      ASSERT_EQ(FStarted.size(), 1u);
      EXPECT_EQ(FStarted[0], (std::vector<std::string>{"xdg-open", c.Url}));
    } else {
      EXPECT_TRUE(FStarted.empty()) << c.Url;
    }
  }
  FLaunchSucceeds = false;
  EXPECT_FALSE(OpenWebAddress("http://example.com/"));
}

TEST_F(ShellTest, HelpOpensAnInstalledFileAndOtherwiseSaysNotInstalled) {
  std::string dir = testenv::MakeTempDir("help");
  EXPECT_EQ(ShowHelp("Pelorant", 0, dir), THelpResult::NotInstalled);
  EXPECT_TRUE(FStarted.empty());

  testenv::WriteFileBytes(dir + "/Pelorant.html", "<html></html>");
  EXPECT_EQ(ShowHelp("Pelorant", 12, dir), THelpResult::Shown);
  ASSERT_EQ(FStarted.size(), 1u);
  EXPECT_EQ(FStarted[0], (std::vector<std::string>{"xdg-open", dir + "/Pelorant.html"}));

  FLaunchSucceeds = false;
  EXPECT_EQ(ShowHelp("Pelorant", 0, dir), THelpResult::Failed);
  EXPECT_EQ(FindHelpFile("../Pelorant.html", dir), "");  // names only, no paths
  EXPECT_EQ(FindHelpFile("Pelorant.html", dir), dir + "/Pelorant.html");
}

}  // namespace
