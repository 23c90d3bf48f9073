#pragma once
// The registration program's window: it adds a shell verb with the caller's
// caption to the class root for every trace-file extension, logs the verb
// keys it wrote and closes by itself.
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/DesktopVerbs.h"

class QLabel;
class QProgressBar;
class QTimer;
class TRegistry;

namespace Ui {
class Form1;
}

constexpr std::array<const char*, 18> TraceFileExtensions{
    ".an1", ".bfr", ".cap", ".dat", ".dgc", ".dmp", ".enc", ".enf", ".eth",
    ".ftp", ".pkt", ".s04", ".t04", ".tr1", ".tpc", ".trc", ".trf", ".trn"};

// The waits of a run; tests shorten them.
struct TVostrelTimings {
  int StartMs = 500;  // from showing to the first extension
  int StepMs = 50;    // after each extension
  int CloseMs = 750;  // from "Done" to closing
  int IndexToolSeconds = kIndexToolLimitSeconds;  // the longest an index tool may run
};

// Exit statuses of the program.
enum TVostrelStatus : int {
  vsAllRegistered = 0,
  vsSomeFailed = 1,
  vsWrongArguments = 2,
  vsNoLog = 3,
};

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  TForm1(const std::string& verb, const std::string& exePath, const std::string& logPath,
         const TVostrelTimings& timings = {}, QWidget* parent = nullptr);
  ~TForm1() override;

  bool RegisterExtension(const std::string& ext, std::string description);
  void RegisterAll();

  bool LogOpen() const { return FLog >= 0; }
  // Why there is no log ("" when there is one).
  const std::string& LogProblem() const { return FLogProblem; }
  // The error of the first log line that could not be written, or 0.
  int LogWriteError() const { return FLogWriteError; }
  bool Done() const { return FDone; }
  // True when every extension was registered and saved, and logged.
  bool AllRegistered() const { return FAllRegistered; }
  // Why no entry can be made for the program ("" when one can); then no
  // extension is registered.
  const std::string& ProgramProblem() const { return FProgramProblem; }
  // Why the caption cannot be a verb ("" when it can); then no extension is
  // registered either.
  const std::string& CaptionProblem() const { return FCaptionProblem; }
  // What failed during the run, one line each without the program's name:
  // an extension that could not be registered, a save or a desktop entry
  // that could not be made.
  const std::vector<std::string>& Failures() const { return FFailures; }
  const std::string& ExePath() const { return FExePath; }
  QTimer* Timer1() const { return FTimer1; }
  QProgressBar* ProgressBar1() const;

 signals:
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormShow();
  void Timer1Timer();
  void Wait(int ms);
  void WriteLogLine(const std::string& line);

  std::unique_ptr<Ui::Form1> FUi;
  QTimer* FTimer1 = nullptr;
  TVostrelTimings FTimings;
  std::string FVerb;
  std::string FExePath;
  std::string FProgramProblem;
  std::string FCaptionProblem;
  std::string FExtensionProblem;  // why the last RegisterExtension failed
  std::vector<std::string> FFailures;
  int FLog = -1;
  std::string FLogProblem;
  int FLogWriteError = 0;
  bool FDone = false;
  bool FAllRegistered = false;
  std::unique_ptr<TRegistry> FRegistry;
};

// The whole program after its arguments were taken from the command line
// (without the program name): runs the window to its end when there are
// exactly three, and returns the exit status. A QApplication must exist when
// there are three arguments.
int RunVostrel(const std::vector<std::string>& args, const TVostrelTimings& timings = {});
