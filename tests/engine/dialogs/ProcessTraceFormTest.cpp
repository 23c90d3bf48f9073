// The reading-progress dialog driven by real reads.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <string>

#include "TestEnv.h"
#include "engine/CommonData.h"
#include "engine/ProcessTrace.h"
#include "engine/dialogs/ProcessTraceForm.h"
#include "engine/ReadTraceFile.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"
#include "library/TextBox.h"
#include "platform/EventPump.h"

namespace {

// Appends the low byte first whatever the byte order of the host: 0x00040002 becomes 02 00 04 00.
void Le32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}

// Ethernet frames one second apart.
std::string Pcap(int frames) {
  std::string s;
  // The 24-byte pcap file header as six words. The version takes two 16-bit fields in one word, so
  // major 2 sits in the low half and minor 4 in the high half. The final 1 is the Ethernet link
  // type, matching the MediaType set in Read.
  for (uint32_t v : {0xA1B2C3D4u, 0x00040002u, 0u, 0u, 65535u, 1u}) Le32(s, v);
  std::string frame(60, '\0');
  // The explicit length 14 is needed because the literal begins with a zero byte; without it the
  // string would be empty. Replacing 14 bytes by 14 keeps the frame at 60.
  frame.replace(0, 14, std::string("\x00\x00\x0C\x00\x00\x02\x00\x00\x0C\x00\x00\x01\x08\x06", 14));
  for (int i = 0; i < frames; ++i) {
    // Record header: seconds, fraction, then stored and original length, both 60 because nothing
    // is cut off. With its 16-byte header a record takes 76 bytes, so Pcap(3) is 24 + 3 * 76 = 252
    // bytes long.
    Le32(s, uint32_t(1000000000 + i));
    Le32(s, 0);
    Le32(s, 60);
    Le32(s, 60);
    s += frame;
  }
  return s;
}

// Runs action when the read reaches frame n (before that frame is decoded).
std::function<void()> AtFrameAction;
// Counts from 1, while frameNo in the handler is still the number of frames before this one. Zero
// therefore means that no frame triggers the action.
int32_t AtFrameNo = 0;
bool AtFrameHandler(int32_t& frameNo) {
  // The frame is processed even when the action asks for a stop, so stopping at frame n leaves n
  // frames and not n - 1. The second test matters because calling an empty std::function throws.
  if (frameNo + 1 == AtFrameNo && AtFrameAction) AtFrameAction();
  return ProcessFrame(frameNo);
}

// Runs complete reads with the real form installed as the program's progress dialog. Since
// ReadTraceFile returns only after the closing wait, a test acts on the dialog either from
// AtFrameAction during the read or from a timer, and checks the texts that remain afterwards.
class ProcessTraceFormTest : public ::testing::Test {
 protected:
  // The separators are fixed so that counts read "1,500" on any machine. The pump handler lets Qt
  // deliver timers, keys and clicks while the read occupies this thread; without it the simulated
  // input by timer would not arrive during the wait.
  void SetUp() override {
    NumberLocale = {",", "."};
    SetEventPumpHandler([] { QCoreApplication::processEvents(); });
    form_ = new TProcessTraceFileForm;
    ProcessTraceFileForm = form_;
    FrameHandler = AtFrameHandler;
    AtFrameNo = 0;
    AtFrameAction = nullptr;
  }
  // Undoes the global hooks. AtFrameAction must be emptied because its lambdas refer to locals of
  // a test that has ended.
  void TearDown() override {
    delete form_;
    SetEventPumpHandler(nullptr);
    FrameHandler = ProcessFrame;
    AtFrameAction = nullptr;
    CloseWaitTargetMs = 1500;
  }
  // Detects the type from the file as the program does, then sets the globals the read depends on.
  // elapsedMs_ covers the closing wait too, which lets tests tell a full wait from a shortened
  // one. A failed ASSERT leaves only this helper.
  void Read(const std::string& bytes) {
    const std::string path = testenv::MakeTempDir("progress") + "/t.pcap";
    testenv::WriteFileBytes(path, bytes);
    bool openFailed = false, tooSmall = false;
    TraceType = DetectTraceType(path, openFailed, tooSmall);
    ASSERT_EQ(TraceType, ttTcpdump);
    TraceFileName = path;
    MediaType = mtEthernet;
    LineSpeedMbps = 10;
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(ReadTraceFile(false));
    elapsedMs_ = clock.elapsed();
  }
  // Texts as the dialog shows them.
  QString Frames() const { return form_->FrameCountTextBox()->Caption(); }
  QString Duration() const { return form_->TraceDurationTextBox()->Caption(); }
  QString Pct() const { return form_->PctComplete()->text(); }
  QString Button() const { return form_->CancelButton()->text(); }

  TProcessTraceFileForm* form_ = nullptr;
  qint64 elapsedMs_ = 0;
};

TEST_F(ProcessTraceFormTest, StopTurnsTheButtonIntoOkAndEndsWithAPartialRead) {
  QString buttonAfterClick, title;
  // Starts as true so that the test fails if the action never runs; only the action can set it to
  // false.
  bool escapeBeforeStop = true;
  AtFrameNo = 1500;
  AtFrameAction = [&] {
    title = form_->windowTitle();
    // Escape does nothing while the button is the Stop button.
    QTest::keyClick(form_, Qt::Key_Escape);
    escapeBeforeStop = ReadStopRequested;
    QTest::mouseClick(form_->CancelButton(), Qt::LeftButton);
    buttonAfterClick = Button();
    // Once the wait runs, Escape is OK.
    QTimer::singleShot(350, form_, [this] { QTest::keyClick(form_, Qt::Key_Escape); });
  };
  Read(Pcap(3000));
  EXPECT_EQ(title, "Reading Trace File - t.pcap");
  EXPECT_FALSE(escapeBeforeStop);
  EXPECT_EQ(buttonAfterClick, "&OK");
  EXPECT_EQ(TotalFrames, 1500);
  EXPECT_EQ(Frames(), "1,500");
  // Frames are one second apart, so 1500 of them span 1499 seconds: 24 * 60 + 59.
  EXPECT_EQ(Duration(), "00:24:59");
  EXPECT_EQ(TraceDurationText, "00:24:59");
  EXPECT_EQ(Pct(), "FILE PARTIALLY READ");
  EXPECT_EQ(Button(), "&OK");
  EXPECT_LT(elapsedMs_, 1200);  // ended by Escape, not by the 1.5 s
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->ShowProgressTimer()->isActive());
}

// Covers both ends of the closing wait: left alone it lasts for the target time, and OK cuts it
// short.
TEST_F(ProcessTraceFormTest, ACompleteReadShowsOneHundredPercentAndWaitsUnlessOk) {
  CloseWaitTargetMs = 400;
  Read(Pcap(3));
  EXPECT_EQ(Pct(), "100% Complete");
  EXPECT_EQ(Button(), "&OK");
  EXPECT_EQ(form_->PctProgressBar()->value(), 100);
  EXPECT_EQ(Frames(), "3");
  EXPECT_EQ(Duration(), "00:00:02");
  EXPECT_GE(CloseWaitMs, 400);
  // 50 ms below the target leaves room for differences in timing.
  EXPECT_GE(elapsedMs_, 350);
  EXPECT_FALSE(form_->isVisible());

  // OK during the wait closes at once.
  CloseWaitTargetMs = 1500;
  // Armed before Read, which does not return until the wait is over. The 250 ms must outlast the
  // reading of three frames: an earlier click would be a stop, and the text would say partially
  // read.
  QTimer::singleShot(250, form_, [this] { QTest::mouseClick(form_->CancelButton(), Qt::LeftButton); });
  Read(Pcap(3));
  EXPECT_EQ(Pct(), "100% Complete");
  EXPECT_LT(elapsedMs_, 1000);
}

// Closing the window counts as a stop request. Frame 40 is still processed after the action, hence
// 40 frames.
TEST_F(ProcessTraceFormTest, ClosingTheDialogStopsTheRead) {
  CloseWaitTargetMs = 200;
  AtFrameNo = 40;
  AtFrameAction = [&] { form_->close(); };
  Read(Pcap(500));
  EXPECT_EQ(TotalFrames, 40);
  EXPECT_TRUE(ReadStopRequested);
  EXPECT_EQ(Pct(), "FILE PARTIALLY READ");
}

// The tcpdump reader, ending its frames on a damaged record.
void DamagedEndReader(bool headerMode, bool singleFrame) {
  // Sets the error only after the frames have been delivered, and leaves the header pass alone so
  // that the read gets as far as its frames.
  ReadPcap(headerMode, singleFrame);
  if (!headerMode) ReadError = true;
}

TEST_F(ProcessTraceFormTest, DamagedDataEndsAsAPartialReadNotAsComplete) {
  CloseWaitTargetMs = 200;
  ReaderTable[ttTcpdump] = DamagedEndReader;
  Read(Pcap(4));
  // Put back before the ASSERT below, which would otherwise leave the test with the replaced
  // reader still in the shared table.
  ReaderTable[ttTcpdump] = ReadPcap;
  ASSERT_TRUE(ReadError);
  EXPECT_EQ(TotalFrames, 4);
  EXPECT_EQ(Pct(), "FILE PARTIALLY READ");
  EXPECT_EQ(Button(), "&OK");
  EXPECT_TRUE(form_->CancelButtonCancel());  // Escape now ends the wait
}

TEST_F(ProcessTraceFormTest, ProgressTicksShowThePartOfTheFileRead) {
  // A tick during the read, by hand, at a known file position.
  TraceFileSize = 200;
  // While this is true a tick reports 100% whatever the position, so it must be false for the
  // cases to mean anything.
  ReadDone = false;
  const struct {
    int64_t pos;
    const char* text;
    int bar;
  } cases[] = {{0, "0% Complete", 0}, {5, "2% Complete", 2}, {7, "4% Complete", 4}, {200, "100% Complete", 100}};
  for (const auto& c : cases) {
    CurFilePos = c.pos;
    form_->ShowProgressTimerTimer();
    EXPECT_EQ(Pct(), c.text);
    EXPECT_EQ(form_->PctProgressBar()->value(), c.bar);
  }
  // Microseconds: 90061 s is 25 * 3600 + 61, and the hours run on past 24 instead of wrapping into
  // days.
  TraceElapsed = 90061e6;
  form_->ShowProgressTimerTimer();
  EXPECT_EQ(Duration(), "25:01:01");
  TraceElapsed = 0;
  ReadDone = true;
}

TEST_F(ProcessTraceFormTest, TheApplicationTitleWhileTheMainWindowIsMinimised) {
  // The hooks are saved because the replacements capture locals of this test, so they must not
  // stay installed after it.
  const auto savedMinimised = MainWindowMinimised;
  const auto savedApply = ApplyApplicationTitle;
  bool minimised = true;
  QString applied;
  MainWindowMinimised = [&] { return minimised; };
  ApplyApplicationTitle = [&](const QString& title) { applied = title; };
  TraceFileSize = 200;
  CurFilePos = 100;
  ReadDone = false;
  // Tests before this one leave the stop and error flags set, and no read runs here to clear them.
  ReadStopRequested = false;
  ReadError = false;
  form_->ShowProgressTimerTimer();
  EXPECT_EQ(applied, "Reading [50% Complete]");
  ReadDone = true;
  form_->ShowProgressTimerTimer();
  EXPECT_EQ(applied, " Reading File [100%]");
  ReadProgress.Hide();  // the read is over: the task bar names the program again
  EXPECT_EQ(applied, "Pelorant");
  EXPECT_EQ(ApplicationTitle, "Pelorant");
  ReadDone = false;
  form_->ShowProgressTimerTimer();
  EXPECT_EQ(applied, "Reading [50% Complete]");
  // The read is still going on, but a restored main window gets the plain program name back at the
  // next tick.
  minimised = false;
  ReadDone = false;
  form_->ShowProgressTimerTimer();
  EXPECT_EQ(applied, "Pelorant");
  EXPECT_EQ(ApplicationTitle, "Pelorant");
  ReadDone = true;
  MainWindowMinimised = savedMinimised;
  ApplyApplicationTitle = savedApply;
}

}  // namespace
