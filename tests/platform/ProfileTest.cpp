/*
 * Checks the reading of INI values: names match without regard to case, blanks and quotes around a
 * value are dropped, and what cannot be found or read gives the caller's default. The fixture
 * points the config home at a fresh folder, and WindowsDirectory follows it, so a bare file name
 * is looked up among the test's own files. A path with a folder is used as it stands.
 */
#include <filesystem>
#include <gtest/gtest.h>
#include <random>

#include "TestEnv.h"
#include "platform/Profile.h"
#include "platform/Folders.h"

namespace {

namespace fs = std::filesystem;

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FConfig = testenv::MakeTempDir("profile");
    // Has to come before WindowsDirectory() is asked for, which lies under the config home.
    setenv("XDG_CONFIG_HOME", FConfig.c_str(), 1);
    fs::create_directories(WindowsDirectory());
  }
  void TearDown() override { setenv("XDG_CONFIG_HOME", testenv::ConfigHome().c_str(), 1); }
  std::string FConfig;
};

TEST_F(ProfileTest, ReadsAFileNamedWithoutAFolderFromTheWindowsDirectory) {
  testenv::WriteFileBytes(WindowsDirectory() + "/PELORANT.INI",
                          "; column orders\r\n"
                          "[StationStats]\r\n"
                          "ColumnOrder=2,1,3,4,5,6,7,8,9,10,11\r\n"
                          "[ NetworkStatisticsForm ]\r\n"
                          "  columnorder = \"1,2,3\"  \r\n"
                          "Empty=\r\n"
                          "ColumnOrder=second occurrence\r\n"
                          "[Other]\n"
                          "NoEquals\n"
                          "Key=a=b\n");
  const struct {
    const char* Section;
    const char* Key;
    const char* Expected;
  } cases[] = {
      {"StationStats", "ColumnOrder", "2,1,3,4,5,6,7,8,9,10,11"},
      {"stationstats", "COLUMNORDER", "2,1,3,4,5,6,7,8,9,10,11"},
      {"NetworkStatisticsForm", "ColumnOrder", "1,2,3"},  // blanks and quotes trimmed
      {"NetworkStatisticsForm", "Empty", ""},
      {"Other", "Key", "a=b"},
      {"Other", "NoEquals", "default"},
      {"Missing", "ColumnOrder", "default"},
      {"StationStats", "Missing", "default"},
      {"column orders", "ColumnOrder", "default"},
  };
  // The file was written as PELORANT.INI, so its name too matches in any case. Of two ColumnOrder
  // lines in a section the first counts, and Key=a=b splits at its first equals sign.
  for (const auto& c : cases)
    EXPECT_EQ(GetPrivateProfileString(c.Section, c.Key, "default", "Pelorant.INI"), c.Expected)
        << c.Section << "/" << c.Key;
}

TEST_F(ProfileTest, MissingOrHostileFilesGiveTheDefault) {
  std::mt19937 gen(7);
  std::string noise(200000, '\0');
  for (char& c : noise) c = static_cast<char>(gen());
  testenv::WriteFileBytes(WindowsDirectory() + "/noise.ini", noise);
  testenv::WriteFileBytes(WindowsDirectory() + "/unterminated.ini", "[StationStats\nColumnOrder=1\n");
  fs::create_directories(WindowsDirectory() + "/folder.ini");
  // The default differs from the stored 1: a header without its closing bracket that still opened
  // a section would show.
  for (const char* name : {"absent.ini", "noise.ini", "unterminated.ini", "folder.ini", ""})
    EXPECT_EQ(GetPrivateProfileString("StationStats", "ColumnOrder", "1,2", name), "1,2") << name;
}

TEST_F(ProfileTest, APathWithAFolderIsUsedAsGiven) {
  std::string dir = testenv::MakeTempDir("elsewhere");
  testenv::WriteFileBytes(dir + "/x.ini", "[S]\nK=V\n");
  EXPECT_EQ(GetPrivateProfileString("S", "K", "d", dir + "/x.ini"), "V");
  EXPECT_EQ(GetPrivateProfileString("S", "K", "d", "x.ini"), "d");  // not in the Windows directory
}

}  // namespace
