#include "regtool/VostrelMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "library/global/OrvoGlobal.h"
#include "library/global/ScreenCentre.h"
#include "platform/DesktopVerbs.h"
#include "platform/EventPump.h"
#include "platform/Numbers.h"
#include "platform/Registry.h"
#include "platform/RootEnvironment.h"
#include "platform/Text.h"
#include "ui_Form1.h"

namespace {

std::string LowerCase(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string UpperCase(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}


bool FileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// A log at the given path, emptied; a link there is not followed, and only a
// regular file is taken (a FIFO would block the program). Root empties no
// file that stands there and is not its own (another user's in a sticky
// folder, or a second name of one), nor one of its own with a second name,
// which may be any file of root's: the setup program's log is root's.
// problem says why there is none.
int OpenLog(const std::string& path, std::string& problem) {
  constexpr int kFlags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  // Opened as it stands or made anew, never both: a file another process
  // makes in between is opened as found on the next try.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(path.c_str(), kFlags);
    const bool made = fd < 0 && errno == ENOENT;
    if (made) fd = open(path.c_str(), kFlags | O_CREAT | O_EXCL, 0666);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      problem = std::strerror(errno);
      return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) problem = std::strerror(EINVAL);
    else if (!made && geteuid() == 0 && st.st_uid != 0)
      problem = "the file there is " + Escaped(UserName(st.st_uid)) + "'s, and root writes only a log of its own";
    else if (!made && geteuid() == 0 && st.st_nlink > 1)
      problem = "the file there has a second name, and root writes only a log of its own";
    else if (!made && ftruncate(fd, 0) != 0) problem = std::strerror(errno);
    if (!problem.empty()) {
      close(fd);
      return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
  }
  problem = std::strerror(EEXIST);
  return -1;
}

// A relative program path names the file from the folder the tool runs in;
// what the hive and the desktop get must name it from anywhere.
std::string AbsoluteProgramPath(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return path;
  std::string absolute = cwd;
  std::free(cwd);
  if (absolute.empty() || absolute.back() != '/') absolute += '/';
  return absolute + path;
}

// A caption or key name for a message: escaped, in quotes, a long one cut.
std::string Quoted(const std::string& s) {
  constexpr size_t kShown = 60;
  if (s.size() <= kShown) return "\"" + Escaped(s) + "\"";
  return "\"" + Escaped(s.substr(0, kShown)) + "\"... (" + std::to_string(s.size()) + " bytes)";
}

}  // namespace

// The picture lives in this static library, so nothing would pull it in.
static void InitRegtoolResources() {
  static std::once_flag once;
  std::call_once(once, [] { Q_INIT_RESOURCE(VostrelProject); });
}

TForm1::TForm1(const std::string& verb, const std::string& exePath, const std::string& logPath,
               const TVostrelTimings& timings, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      FUi(std::make_unique<Ui::Form1>()),
      FTimings(timings) {
  InitRegtoolResources();
  FUi->setupUi(this);
  setFixedSize(317, 48);
  setWindowIcon(QIcon(QStringLiteral(":/regtool/ICON")));
  FUi->Image1->setPixmap(QPixmap(QStringLiteral(":/regtool/ICON")));
  FTimer1 = new QTimer(this);
  FTimer1->setObjectName(QStringLiteral("Timer1"));
  FTimer1->setInterval(FTimings.StartMs);
  connect(FTimer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  CentreOnScreen(this);

  FRegistry = std::make_unique<TRegistry>(THive::ClassesRoot);
  QApplication::setOverrideCursor(Qt::BusyCursor);
  FVerb = verb;
  FExePath = AbsoluteProgramPath(exePath);
  // The path goes into a quoted command, which has no way to carry a quote,
  // and into a desktop entry, which the desktop must be able to run.
  if (!FileExists(FExePath)) FProgramProblem = "the program does not exist";
  else if (FExePath.find('"') != std::string::npos) FProgramProblem = "the program path holds a double quote";
  else FProgramProblem = DesktopProgramProblem(FExePath);
  FCaptionProblem = KeyNameProblem(FVerb);
  FLog = OpenLog(logPath, FLogProblem);
}

TForm1::~TForm1() {
  if (FLog >= 0) ::close(FLog);
  FRegistry.reset();
  QApplication::restoreOverrideCursor();
}

QProgressBar* TForm1::ProgressBar1() const { return FUi->ProgressBar1; }

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TForm1::FormShow() {
  if (!FDone && !FTimer1->isActive()) FTimer1->start();
}

void TForm1::closeEvent(QCloseEvent* event) {
  // Registering cannot be interrupted.
  if (!FDone) {
    event->ignore();
    return;
  }
  FTimer1->stop();
  event->accept();
  emit Closed();
}

void TForm1::Timer1Timer() {
  if (FDone) {
    close();
    return;
  }
  FTimer1->stop();
  FTimer1->setInterval(FTimings.CloseMs);
  RegisterAll();
}

void TForm1::Wait(int ms) {
  if (ms <= 0) return;
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// A line that does not reach the log fails the run: the setup program reads
// the log to know what was registered.
void TForm1::WriteLogLine(const std::string& line) {
  if (FLog < 0 || FLogWriteError) return;
  std::string bytes = line + "\r\n";
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(FLog, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FLogWriteError = n < 0 ? errno : ENOSPC;
      return;
    }
    done += static_cast<size_t>(n);
  }
}

void TForm1::RegisterAll() {
  bool all = true;
  bool any = false;
  {
    // One save for the whole run.
    TRegistryBatch batch;
    for (size_t i = 0; i < TraceFileExtensions.size(); ++i) {
      const std::string ext = TraceFileExtensions[i];
      bool ok = RegisterExtension(ext, "");
      // A refused caption or program is reported once, before the run.
      if (!ok && FCaptionProblem.empty() && FProgramProblem.empty())
        FFailures.push_back("cannot register " + ext + ": " + FExtensionProblem);
      all = all && ok;
      any = any || ok;
      setWindowTitle(QStringLiteral("Updating Registry...'*") + QString::fromLatin1(ext.c_str()) + QStringLiteral("'"));
      FUi->ProgressBar1->setValue(static_cast<int>(RoundHalfEven((i + 1) / 18.0 * 100)));
      repaint();
      Wait(FTimings.StepMs);
    }
    if (!batch.Commit()) {
      // Nothing was saved, so the log names no key.
      if (any) {
        const std::string why = RegistrySaveError();
        FFailures.push_back("the shell verbs could not be saved: " +
                            (why.empty() ? "the settings file was not written" : why));
      }
      all = any = false;
      if (FLog >= 0 && ftruncate(FLog, 0) == 0) lseek(FLog, 0, SEEK_SET);
    }
  }
  bool stopped = false;
  if (any && !PublishShellVerbs(FTimings.IndexToolSeconds)) {
    all = false;
    stopped = ShellVerbsPublishStopped();
    FFailures.push_back("the desktop entries could not be made: " + ShellVerbsPublishError());
  }
  // What the disk could not take only shows when the data is flushed.
  if (FLog >= 0 && !FLogWriteError && fdatasync(FLog) != 0 && errno != EINVAL) FLogWriteError = errno;
  FAllRegistered = all && !FLogWriteError;
  FDone = true;
  // Asked to end, the run did not get through: the window says so until it
  // closes.
  setWindowTitle(stopped ? QStringLiteral("Updating Registry...Stopped") : QStringLiteral("Updating Registry...Done"));
  repaint();
  FTimer1->start();
}

bool TForm1::RegisterExtension(const std::string& extArg, std::string description) {
  auto fail = [this](const std::string& why) {
    FExtensionProblem = why;
    return false;
  };
  if (extArg.empty()) return fail("no extension is named");
  if (!FCaptionProblem.empty()) return fail("the caption " + Quoted(FVerb) + " is refused: " + FCaptionProblem);
  if (!FileExists(FExePath)) return fail("the program does not exist");
  if (!FProgramProblem.empty()) return fail(FProgramProblem);
  TRegistry& reg = *FRegistry;
  try {
    reg.SetRootKey(THive::ClassesRoot);
    std::string ext = extArg;
    if (size_t dot = ext.find('.'); dot != std::string::npos) ext.erase(dot, 1);
    ext = LowerCase(ext);
    if (!UsableKeyName(ext)) return fail("the extension cannot be a key: " + KeyNameProblem(ext));
    const std::string key = "." + ext;

    std::string fileType;
    if (reg.KeyExists("\\" + key)) {
      if (!reg.OpenKey("\\" + key, false)) return fail("the key " + key + " cannot be opened");
      if (reg.KeyExists("Shell")) fileType = key;
      else fileType = reg.ReadString("").value_or("");
    } else if (!reg.OpenKey("\\" + key, true)) {
      return fail("the key " + key + " cannot be created");
    }
    // Also for an existing key without a file type: the verb must go where
    // the extension points.
    if (fileType.empty()) {
      fileType = ext + "File";
      if (!reg.WriteString("", fileType)) return fail("the file type of " + key + " cannot be written");
    }
    reg.CloseKey();
    if (!UsableKeyName(fileType))
      return fail("its file type " + Quoted(fileType) + " cannot be a key: " + KeyNameProblem(fileType));
    if (!reg.OpenKey("\\" + fileType, true)) return fail("the key " + fileType + " cannot be created");
    // An extension key's default value names its file type, not a description.
    if (fileType[0] != '.') {
      if (description.empty()) description = UpperCase(ext) + " File";
      if (reg.ReadString("").value_or("").empty() && !reg.WriteString("", description))
        return fail("the description of " + fileType + " cannot be written");
    }

    std::string verbKey = FVerb;
    for (char& c : verbKey)
      if (c == ' ') c = '_';
    const std::string verbPath = fileType + "\\Shell\\" + verbKey;
    if (!reg.OpenKey("\\" + verbPath, true) || !reg.WriteString("", FVerb))
      return fail("the key " + verbPath + " cannot be written");
    WriteLogLine("RegDB Tree: " + verbPath);
    WriteLogLine("RegDB Root: 0");
    bool ok = reg.OpenKey("Command", true) && reg.WriteString("", "\"" + FExePath + "\" \"%1\"");
    reg.CloseKey();
    return ok || fail("the key " + verbPath + "\\Command cannot be written");
  } catch (...) {
    reg.CloseKey();
    return fail("the keys could not be written");
  }
}

int RunVostrel(const std::vector<std::string>& args, const TVostrelTimings& timings) {
  if (args.size() != 3) return vsWrongArguments;
  TForm1 form(args[0], args[1], args[2], timings);
  if (!form.LogOpen()) {
    std::fprintf(stderr, "VostrelProject: cannot create the log file %s: %s\n", Escaped(args[2]).c_str(),
                 form.LogProblem().c_str());
    return vsNoLog;
  }
  if (!form.ProgramProblem().empty())
    std::fprintf(stderr, "VostrelProject: cannot register %s: %s\n", Escaped(form.ExePath()).c_str(),
                 form.ProgramProblem().c_str());
  if (!form.CaptionProblem().empty())
    std::fprintf(stderr, "VostrelProject: cannot register the caption %s: %s\n", Quoted(args[0]).c_str(),
                 form.CaptionProblem().c_str());
  HideTaskbarButton(&form, true);
  // The window keeps painting while an index tool is waited on; the timer
  // that starts each step is stopped then, so no step starts within it.
  SetEventPumpHandler([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  struct TPumpEnd {
    ~TPumpEnd() { SetEventPumpHandler(nullptr); }
  } pumpEnd;
  QEventLoop loop;
  QObject::connect(&form, &TForm1::Closed, &loop, &QEventLoop::quit);
  form.show();
  loop.exec();
  for (const std::string& failure : form.Failures())
    std::fprintf(stderr, "VostrelProject: %s\n", Escaped(failure).c_str());
  // A class-root file this run could not read whole was kept aside before it
  // was replaced: say where, so no verb of another program is lost unsaid.
  for (const std::string& file : TakeSetAsideHiveFiles())
    std::fprintf(stderr, "VostrelProject: could not read the settings file, so it was started anew; the old file was kept as %s\n",
                 Escaped(file).c_str());
  for (const TPartlyReadHive& file : TakePartlyReadHiveFiles())
    std::fprintf(stderr, "VostrelProject: could not read some lines of the settings file and left them out; the file as it was is kept as %s\n",
                 Escaped(file.File).c_str());
  if (form.LogWriteError())
    std::fprintf(stderr, "VostrelProject: cannot write the log file %s: %s\n", Escaped(args[2]).c_str(),
                 std::strerror(form.LogWriteError()));
  return form.AllRegistered() ? vsAllRegistered : vsSomeFailed;
}
