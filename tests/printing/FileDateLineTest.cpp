// The trace's file date as the main window's File Summary shows it and the
// printed page's file line repeats it, in the user's locale.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "AppTestSupport.h"
#include "TestEnv.h"
#include "app/Main.h"
#include "engine/Trace.h"
#include "library/TextBox.h"
#include "printing/Preview.h"

namespace {

// Loads one copied trace under three locales and compares the date in the File Summary box with
// the end of the printed page's file line. The date comes from the file's own times, which the
// test sets on its copy. The locale is switched through LC_ALL, which belongs to the whole
// process, so the fixture notes it before the program starts and puts it back once the program is
// torn down.
class FileDateLineTest : public apptest::TProgramTest {
 protected:
  void SetUp() override {
    const char* old = std::getenv("LC_ALL");
    // Unset and empty are different states, so a flag records which it was. The text is copied
    // because a later setenv may invalidate the pointer from getenv.
    hadLocale_ = old != nullptr;
    if (old) savedLocale_ = old;
    TProgramTest::SetUp();
  }
  void TearDown() override {
    TProgramTest::TearDown();
    if (hadLocale_) {
      setenv("LC_ALL", savedLocale_.c_str(), 1);
    } else {
      unsetenv("LC_ALL");
    }
  }

 private:
  bool hadLocale_ = false;
  std::string savedLocale_;
};

TEST_F(FileDateLineTest, TheSummaryDateIsInTheLocalesOrderWithItsNamesWhole) {
  // The bundled sample, dated 2026-03-04 10:05 UTC (a Wednesday); TZ is UTC.
  const std::string path = testenv::MakeTempDir("dated") + "/sample.snoop";
  testenv::WriteFileBytes(path, testenv::ReadFileBytes(testenv::DataPath("../../resources/sample/sample.snoop")));
  const timespec times[2] = {{1772618700, 0}, {1772618700, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

  const struct {
    const char* Locale;
    const char* Text;  // UTF-8
  } cases[] = {
      {"de_DE.UTF-8", "Mi., 4. März 2026 10:05"},
      {"fr_FR.UTF-8", "mer. 4 mars 2026 10:05"},
      {"en_US.UTF-8", "Wed, Mar 4, 2026 10:05 AM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Locale);
    // Must precede ProcessFile: loading the trace again is what brings the date into this locale.
    setenv("LC_ALL", c.Locale, 1);
    TraceFileName = path;
    MainForm->ProcessFile(MainForm);
    ASSERT_TRUE(apptest::ShownBoxes().empty()) << apptest::ShownBoxes().front().Text.toStdString();
    const auto* box = MainForm->findChild<TTextBox*>(QStringLiteral("FileDateTextBox"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->Caption().toStdString(), c.Text);
    const std::string line = CurrentPageTexts().FileLine.toStdString();
    EXPECT_TRUE(line.ends_with(std::string(" dated ") + c.Text)) << line;
  }
}

}  // namespace
