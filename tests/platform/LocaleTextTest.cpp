/*
 * Checks that the time locale is named by LC_ALL, then LC_TIME, then LANG, with C when none is
 * set, and that month names follow a change of the environment between two calls. The environment
 * belongs to the whole process, so the fixture saves the three variables before a test and puts
 * them back after it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/LocaleText.h"

namespace {

// Restores the three variables the time locale is read from.
class TimeLocaleNameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      const char* v = std::getenv(kNames[i]);
      // getenv gives null for an unset variable and an empty string for one set to nothing; the
      // flag keeps the two apart for TearDown.
      had_[i] = v != nullptr;
      saved_[i] = v ? v : "";
    }
  }
  void TearDown() override {
    for (int i = 0; i < 3; ++i) Set(kNames[i], had_[i] ? saved_[i].c_str() : nullptr);
  }
  static void Set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_TIME", "LANG"};

 private:
  bool had_[3] = {};
  std::string saved_[3];
};

TEST_F(TimeLocaleNameTest, LcAllThenLcTimeThenLang) {
  struct Case {
    const char* All;
    const char* Time;
    const char* Lang;
    const char* Name;
  };
  const Case cases[] = {
      {"fr_FR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "fr_FR.UTF-8"},
      {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},
      {"", "de_DE.UTF-8", "en_US.UTF-8", "de_DE.UTF-8"},  // empty counts as unset
      {nullptr, nullptr, "en_US.UTF-8", "en_US.UTF-8"},
      {nullptr, nullptr, nullptr, "C"},
  };
  for (const Case& c : cases) {
    Set("LC_ALL", c.All);
    Set("LC_TIME", c.Time);
    Set("LANG", c.Lang);
    EXPECT_EQ(TimeLocaleName(), c.Name) << c.Name;
  }
  // A changed environment is seen by the next call.
  Set("LC_ALL", "de_DE.UTF-8");
  EXPECT_EQ(FormatDateTime("MMMM", TDateTimeFields{2026, 3, 4, 10, 5, 0}), "März");
  Set("LC_ALL", "fr_FR.UTF-8");
  EXPECT_EQ(FormatDateTime("MMMM", TDateTimeFields{2026, 3, 4, 10, 5, 0}), "mars");
}

}  // namespace
