// The program started where it has no display to open its windows on.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <optional>
#include <string>

#include "TestEnv.h"

namespace {

// A display number no X server serves: neither its socket nor its lock file
// exists.
QString UnservedDisplay() {
  // Tries 100 numbers far above those displays usually have and takes the first one free.
  for (int n = 900; n < 1000; ++n) {
    const std::string id = std::to_string(n);
    if (!std::filesystem::exists("/tmp/.X11-unix/X" + id) && !std::filesystem::exists("/tmp/.X" + id + "-lock"))
      return QStringLiteral(":%1").arg(n);
  }
  // An empty result means that all were taken. The caller must stop on it, since an empty DISPLAY
  // is a case of its own.
  return {};
}

TEST(NoDisplayTest, TheProgramSaysWhyInOneLineAndEndsWithStatusOne) {
  const QString unserved = UnservedDisplay();
  ASSERT_FALSE(unserved.isEmpty());
  const struct {
    std::optional<QString> Display;  // none: no DISPLAY at all
    QString Reason;
  } cases[] = {
      {std::nullopt, QStringLiteral("(DISPLAY is not set)")},
      {QString(), QStringLiteral("(DISPLAY is not set)")},  // set, but empty
      {unserved, unserved},
  };
  const std::string config = testenv::MakeTempDir("nodisplay");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Display ? "DISPLAY=" + c.Display->toStdString() : "no DISPLAY");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a platform or a Wayland display inherited from the environment, Qt could start without
    // an X display and the program would keep running.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(v);
    if (c.Display) env.insert("DISPLAY", *c.Display);
    // Keeps the started program away from the user's own configuration.
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(config));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELORANT_BINARY_DIR "/app/Pelorant"), {});
    // Also fails if the program could not be started or still runs after 30 seconds.
    ASSERT_TRUE(p.waitForFinished(30000));
    // Checked before the exit code, which means something only after a normal exit.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "ended by a signal (abort and core)";
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    // One newline, and that at the very end, makes the output exactly one line.
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    EXPECT_TRUE(err.endsWith(QLatin1Char('\n'))) << err.toStdString();
    EXPECT_TRUE(err.startsWith(QLatin1String("Pelorant: no display to show its windows on: "))) << err.toStdString();
    EXPECT_TRUE(err.contains(c.Reason)) << err.toStdString();
    // Compared both ways: with a display that is set but not served, the message must not say that
    // it is unset.
    EXPECT_EQ(err.contains(QLatin1String("DISPLAY is not set")), !c.Display || c.Display->isEmpty()) << err.toStdString();
    EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
  }
}

}  // namespace
