// The progress window's run from showing to closing by itself, and the
// program as a setup program starts it.
#include <QApplication>
#include <algorithm>
#include <QProcess>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "RegToolTestSupport.h"
#include "TestEnv.h"
#include "platform/DesktopVerbs.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {

TEST_F(TRegToolTest, TheWindowStepsThroughTheExtensionsAndClosesOnlyWhenDone) {
  // Short timings keep the case quick. The last, 200, is the interval the timer must have once the
  // caption says "Done".
  TForm1 form("Open with Analyzer", FProgram, FLog, TVostrelTimings{20, 1, 200});
  EXPECT_EQ(form.windowTitle(), "Updating Registry...");
  EXPECT_EQ(form.size(), QSize(317, 48));
  EXPECT_EQ(form.ProgressBar1()->value(), 0);
  // The busy cursor is set by the constructor, before the window is shown.
  ASSERT_TRUE(QApplication::overrideCursor());
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor);

  std::vector<QString> titles;
  std::vector<int> positions;
  bool visibleAtDone = false, timerAtDone = false;
  int intervalAtDone = 0;
  // The signal comes in the middle of a step, so the bar's value read here is still that of the
  // step before.
  QObject::connect(&form, &QWidget::windowTitleChanged, [&](const QString& t) {
    titles.push_back(t);
    positions.push_back(form.ProgressBar1()->value());
    // Queued so that it runs after the current step has returned to the event loop. Read directly,
    // the timer might not have its closing interval yet.
    if (t.endsWith("Done"))
      QTimer::singleShot(0, [&] {
        visibleAtDone = form.isVisible();
        timerAtDone = form.Timer1()->isActive();
        intervalAtDone = form.Timer1()->interval();
      });
  });
  QSignalSpy closed(&form, &TForm1::Closed);
  form.show();
  // A close request during the work has to be turned down, or the extensions still to come would
  // be left out.
  EXPECT_FALSE(form.close()) << "refused before the work is done";
  EXPECT_TRUE(form.isVisible());
  ASSERT_TRUE(closed.wait(10000));
  EXPECT_FALSE(form.isVisible());

  std::vector<QString> expectedTitles;
  for (const char* ext : TraceFileExtensions)
    expectedTitles.push_back(QStringLiteral("Updating Registry...'*") + ext + "'");
  expectedTitles.push_back("Updating Registry...Done");
  // The position is set just after each caption.
  std::vector<int> expectedPositions = {0,  6,  11, 17, 22, 28, 33, 39, 44, 50,
                                        56, 61, 67, 72, 78, 83, 89, 94, 100};
  EXPECT_EQ(titles, expectedTitles);
  // After n of the 18 extensions the bar stands at n * 100 / 18, rounded: 5.56 gives 6, 11.1 gives
  // 11, 16.7 gives 17. The first caption sees 0 and "Done" sees 100.
  EXPECT_EQ(positions, expectedPositions);
  // At "Done" the window is still up with its timer running, so the last caption can be read for
  // 200 ms before it closes.
  EXPECT_TRUE(visibleAtDone);
  EXPECT_TRUE(timerAtDone);
  EXPECT_EQ(intervalAtDone, 200);
  EXPECT_TRUE(form.AllRegistered());
}

TEST_F(TRegToolTest, TheProgramWaitsTheRealTimesAndRestoresTheCursor) {
  {
    // The inner block destroys the form before the cursor is checked: the destructor has to take
    // back the busy cursor, even of a form never shown.
    TForm1 form("Open", FProgram, FLog);
    EXPECT_EQ(form.Timer1()->interval(), 500);
    EXPECT_FALSE(form.Timer1()->isActive()) << "started when shown";
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(TRegToolTest, TheWindowHasNoTaskbarButton) {
  // Starts with a type other than the expected one, so the case fails if no visible form is found.
  Qt::WindowType type = Qt::Widget;
  // Run returns after the window has closed, so the look at it is queued beforehand and happens in
  // the event loop while Run is working.
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TForm1*>(w) && w->isVisible()) type = w->windowType();
  });
  EXPECT_EQ(Run({"Open", FProgram, FLog}), vsAllRegistered);
  EXPECT_EQ(type, Qt::Tool);
}

TEST_F(TRegToolTest, TheProgramRegistersAndEndsWithItsStatus) {
  const QString exe = QStringLiteral(PELORANT_BINARY_DIR "/regtool/VostrelProject");
  ASSERT_TRUE(fs::exists(exe.toStdString()));
  // Starts the built program as a process of its own, with its folders pointed at this case's. A
  // crash or a timeout gives no normal exit; -1 keeps a crash from passing for one of the
  // statuses.
  auto run = [&](const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(FConfig));
    env.insert("XDG_DATA_HOME", QString::fromStdString(FData));
    env.insert("XDG_DATA_DIRS", QString::fromStdString(FSystem));
    p.setProcessEnvironment(env);
    p.start(exe, args);
    EXPECT_TRUE(p.waitForFinished(30000));
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  };
  const QString program = QString::fromStdString(FProgram);
  const QString log = QString::fromStdString(FLog);
  EXPECT_EQ(run({}), vsWrongArguments);
  EXPECT_EQ(run({"Open", program, log, "more"}), vsWrongArguments);
  EXPECT_FALSE(fs::exists(FLog));
  EXPECT_EQ(run({"Open", program, QString::fromStdString(FRoot + "/none/x.log")}), vsNoLog);
  EXPECT_FALSE(HiveExists());

  // A caption that looks like an option of the toolkit is still a caption.
  ASSERT_EQ(run({"-platform", program, log}), vsAllRegistered);
  std::string text = testenv::ReadFileBytes(FLog);
  // "-platform" must arrive as the verb's name. Had the toolkit consumed it, the argument count
  // would be wrong and nothing registered.
  EXPECT_EQ(text.rfind("RegDB Tree: an1File\\Shell\\-platform\r\nRegDB Root: 0\r\n", 0), 0u);
  // Two lines for each of the 18 extensions.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 36);
  // The hive was written by another process, so what this one has cached of it must be dropped
  // before reading.
  ResetRegistryCache();
  EXPECT_EQ(DefaultOf("trnFile\\Shell\\-platform\\Command"), "\"" + FProgram + "\" \"%1\"");
  TDesktopEntry entry = ReadDesktopEntry(FData + "/applications/" + DesktopEntryFileName("-platform"));
  EXPECT_EQ(SplitExec(entry.Get("Exec")), (std::vector<std::string>{FProgram, "%f"}));
}

TEST_F(TRegToolTest, WithoutADisplayTheProgramSaysSoAndEndsWithStatusOne) {
  // DISPLAY not there at all, and there but empty.
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "DISPLAY=" : "no DISPLAY");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Both are removed first, since the tests' own environment may have a display. The second pass
    // then puts back an empty DISPLAY.
    for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"}) env.remove(v);
    if (empty) env.insert("DISPLAY", "");
    // Names the X11 platform outright, so the program cannot get by on one that needs no display.
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("XDG_CONFIG_HOME", QString::fromStdString(FConfig));
    env.insert("XDG_DATA_HOME", QString::fromStdString(FData));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(PELORANT_BINARY_DIR "/regtool/VostrelProject"),
            {"Open", QString::fromStdString(FProgram), QString::fromStdString(FLog)});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), vsSomeFailed);
    const QByteArray err = p.readAllStandardError();
    // Start and end are fixed while the text between is left open. With a single newline in all,
    // they must belong to the same line.
    EXPECT_TRUE(err.startsWith("VostrelProject: no display")) << err.toStdString();
    EXPECT_TRUE(err.endsWith(" (DISPLAY is not set)\n")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << "one line, without the toolkit's own";
    EXPECT_FALSE(HiveExists());
    EXPECT_FALSE(fs::exists(FData));
  }
}

}  // namespace
