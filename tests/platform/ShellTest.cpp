/*
 * Checks which web addresses and help files are handed to xdg-open, without starting anything. The
 * fixture puts in a launcher that notes each argument list in FStarted and answers with
 * FLaunchSucceeds, so a test sees both what would have been started and how a failed start is
 * reported. FStarted grows over the calls of a test, so the loops clear it before each case.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "TestEnv.h"
#include "platform/Shell.h"

namespace {

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The answer is read when the launcher is called, so a test can turn FLaunchSucceeds off
    // halfway through.
    SetShellLauncher([this](const std::vector<std::string>& argv) {
      FStarted.push_back(argv);
      return FLaunchSucceeds;
    });
  }
  // The launcher holds a pointer to this fixture and outlives it unless taken out here; a later
  // call would then write into a destroyed object.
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
  // An accepted address whose launch fails also gives false, so a caller cannot tell that from a
  // refusal.
  FLaunchSucceeds = false;
  EXPECT_FALSE(OpenWebAddress("http://example.com/"));
}

TEST_F(ShellTest, HelpOpensAnInstalledFileAndOtherwiseSaysNotInstalled) {
  std::string dir = testenv::MakeTempDir("help");
  EXPECT_EQ(ShowHelp("Pelorant", 0, dir), THelpResult::NotInstalled);
  EXPECT_TRUE(FStarted.empty());

  testenv::WriteFileBytes(dir + "/Pelorant.html", "<html></html>");
  // The number 12 has no effect on the command: the document is opened as a whole.
  EXPECT_EQ(ShowHelp("Pelorant", 12, dir), THelpResult::Shown);
  ASSERT_EQ(FStarted.size(), 1u);
  EXPECT_EQ(FStarted[0], (std::vector<std::string>{"xdg-open", dir + "/Pelorant.html"}));

  FLaunchSucceeds = false;
  // The document is in place by now, so Failed can only come from the launcher; a missing file
  // would give NotInstalled.
  EXPECT_EQ(ShowHelp("Pelorant", 0, dir), THelpResult::Failed);
  EXPECT_EQ(FindHelpFile("../Pelorant.html", dir), "");  // names only, no paths
  EXPECT_EQ(FindHelpFile("Pelorant.html", dir), dir + "/Pelorant.html");
}

// The program's folder holds the program under the help file's bare name:
// only a help document, a regular file, is opened; otherwise help is not
// installed and nothing is started.
TEST_F(ShellTest, OnlyAHelpDocumentBesideTheProgramIsOpened) {
  // Each case gets a fresh folder, so no document of an earlier one is found. With both kinds
  // present HTML wins, although the PDF is written first.
  const struct {
    const char* What;
    std::vector<std::string> Files, Folders;
    const char* Opened;  // nullptr: not installed
  } cases[] = {
      {"the program alone", {}, {}, nullptr},
      {"an HTML document", {"Pelorant.html"}, {}, "Pelorant.html"},
      {"an HTM document", {"Pelorant.htm"}, {}, "Pelorant.htm"},
      {"a PDF document", {"Pelorant.pdf"}, {}, "Pelorant.pdf"},
      {"HTML before PDF", {"Pelorant.pdf", "Pelorant.html"}, {}, "Pelorant.html"},
      {"a folder named as the document", {}, {"Pelorant.html"}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string dir = testenv::MakeTempDir("help-beside");
    testenv::WriteFileBytes(dir + "/Pelorant", "#!/bin/sh\n");
    // The program's file is executable and has exactly the name asked for, so a lookup that tried
    // the bare name first would start the program.
    ASSERT_EQ(chmod((dir + "/Pelorant").c_str(), 0755), 0);
    for (const std::string& f : c.Files) testenv::WriteFileBytes(dir + "/" + f, "help");
    for (const std::string& f : c.Folders) ASSERT_EQ(mkdir((dir + "/" + f).c_str(), 0755), 0);
    FStarted.clear();
    EXPECT_EQ(ShowHelp("Pelorant", 0, dir), c.Opened ? THelpResult::Shown : THelpResult::NotInstalled);
    if (c.Opened) {
      // Comparing the whole list also proves that there was just one launch.
      EXPECT_EQ(FStarted, (std::vector<std::vector<std::string>>{{"xdg-open", dir + "/" + c.Opened}}));
    } else {
      EXPECT_TRUE(FStarted.empty());
    }
  }
  const std::string dir = testenv::MakeTempDir("help-named");
  for (const char* f : {"Pelorant.exe", "Pelorant.pdf"}) testenv::WriteFileBytes(dir + "/" + f, "x");
  EXPECT_EQ(FindHelpFile("Pelorant.exe", dir), "");  // named with its extension: a document only
  EXPECT_EQ(FindHelpFile("Pelorant.pdf", dir), dir + "/Pelorant.pdf");
}

}  // namespace
