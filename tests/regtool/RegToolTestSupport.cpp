/*
 * Gives each registration test its own folders and XDG variables, runs the tool inside the test
 * process or as a child, and reads back what it left behind. SetUp saves the environment and
 * installs an updater that only records its calls, and TearDown undoes both. The registry cache is
 * shared by the whole process, so code that changes the variables or the hive file directly must
 * reset it before the next read. The free functions parse desktop entries, build shell commands
 * and watch child processes.
 */
#include "RegToolTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TestEnv.h"
#include "platform/DesktopVerbs.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {
const TVostrelTimings kFast{0, 0, 0};
// The variables SetUp changes. One that is changed there but not listed here would keep its test
// value after TearDown.
const char* kVariables[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
}  // namespace

void TRegToolTest::SetUp() {
  for (const char* v : kVariables) {
    const char* old = std::getenv(v);
    // The marker keeps a variable that was not set apart from one set to an empty string, so that
    // TearDown can remove the first and restore the second.
    FSavedEnv[v] = old ? old : std::string("\x01unset");
  }
  FRoot = testenv::MakeTempDir("regtool");
  FConfig = FRoot + "/config";
  // Named but not created, because tests take the absence of this folder as proof that a refused
  // run wrote nothing.
  FData = FRoot + "/data";
  FSystem = FRoot + "/system";
  fs::create_directories(FConfig);
  fs::create_directories(FSystem + "/mime");
  setenv("XDG_CONFIG_HOME", FConfig.c_str(), 1);
  setenv("XDG_DATA_HOME", FData.c_str(), 1);
  setenv("XDG_DATA_DIRS", FSystem.c_str(), 1);
  ResetRegistryCache();
  // The recorder holds a pointer to this fixture, so TearDown must take it out before the fixture
  // is gone.
  SetDatabaseUpdateRunner([this](const std::vector<std::string>& argv) {
    FUpdates.push_back(argv);
    return true;
  });
  // Both the folder and the program's parent folder have a blank in their names, so the ordinary
  // tests depend on correct quoting too.
  FProgram = MakeProgram("Program Files/Pelorant Analyzer", "Pelorant");
  FLog = FRoot + "/register.log";
}

void TRegToolTest::TearDown() {
  SetDatabaseUpdateRunner({});
  for (const auto& [name, value] : FSavedEnv) {
    if (value == "\x01unset") unsetenv(name.c_str());
    else setenv(name.c_str(), value.c_str(), 1);
  }
  ResetRegistryCache();
}

// Replaces the whole file. The sections must already be in the file's own syntax, with quotes and
// backslashes escaped.
void TRegToolTest::WriteHive(const std::string& sections) {
  fs::create_directories(WindowsDirectory());
  testenv::WriteFileBytes(HiveFileName(THive::ClassesRoot), "Windows Registry Editor Version 5.00\n\n" + sections);
  ResetRegistryCache();
}

std::string TRegToolTest::HiveText() const { return testenv::ReadFileBytes(HiveFileName(THive::ClassesRoot)); }

bool TRegToolTest::HiveExists() const { return fs::exists(HiveFileName(THive::ClassesRoot)); }

std::string TRegToolTest::DefaultOf(const std::string& key) const {
  TRegistry reg(THive::ClassesRoot);
  if (!reg.OpenKeyReadOnly("\\" + key)) return "<none>";
  return reg.ReadString("").value_or("");
}

std::vector<std::string> TRegToolTest::SubkeysOf(const std::string& key) const {
  TRegistry reg(THive::ClassesRoot);
  if (!reg.OpenKeyReadOnly("\\" + key)) return {};
  return reg.GetKeyNames();
}

// Programs, the log and the recorded updates are kept, as they do not lie in the two folders.
void TRegToolTest::StartAfresh() {
  fs::remove_all(FConfig);
  fs::remove_all(FData);
  ResetRegistryCache();
}

int TRegToolTest::Run(const std::vector<std::string>& args) { return RunVostrel(args, kFast); }

// Swaps descriptor 2 for a file while the tool runs in this process, so output that bypasses stdio
// and that of child processes is caught as well.
int TRegToolTest::RunReporting(const std::vector<std::string>& args, std::vector<std::string>& lines) {
  const std::string path = FRoot + "/stderr.txt";
  // Text still buffered from before must go to the real standard error. The second flush does the
  // same for the run's own text before the descriptor is put back.
  std::fflush(stderr);
  const int saved = dup(2);
  const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(saved, 0);
  EXPECT_GE(file, 0);
  dup2(file, 2);
  close(file);
  const int status = Run(args);
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  // Only the tool's own lines: the toolkit may add warnings of its own.
  lines.clear();
  std::istringstream in(testenv::ReadFileBytes(path));
  fs::remove(path);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VostrelProject: ", 0) == 0) lines.push_back(line);
  return status;
}

// An empty dir gives a path with two slashes in a row, which the system reads as one.
std::string TRegToolTest::MakeProgram(const std::string& dir, const std::string& name) {
  fs::create_directories(FRoot + "/" + dir);
  std::string path = FRoot + "/" + dir + "/" + name;
  // Notes the file it was started with where LAUNCH_RECORD says.
  testenv::WriteFileBytes(path, "#!/bin/sh\nprintf '%s' \"$1\" > \"$LAUNCH_RECORD\"\n");
  // Others may read and run it as well, which the test that acts as an unprivileged user relies
  // on.
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return path;
}

std::vector<std::string> TRegToolTest::FilesBelowRoot() const {
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(FRoot))
    if (!e.is_directory()) files.push_back(fs::relative(e.path(), FRoot).string());
  return files;
}

std::string TDesktopEntry::Get(const std::string& key) const {
  auto it = Keys.find(key);
  return it == Keys.end() ? "<none>" : it->second;
}

TDesktopEntry ReadDesktopEntry(const std::string& path) {
  TDesktopEntry entry;
  std::istringstream in(testenv::ReadFileBytes(path));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      // The last group header wins, and the keys of all groups share one map.
      entry.Group = line;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // Splits at the first equals sign, so "Exec=a --b=c" keeps "a --b=c" as its value. Of a
    // repeated key the first value stays. Escapes are left for SplitExec to resolve.
    entry.Keys.emplace(line.substr(0, eq), line.substr(eq + 1));
  }
  return entry;
}

std::string UnescapeEntryString(const std::string& value) {
  std::string out;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char e = value[++i];
    switch (e) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      // An unknown escape keeps its backslash, as it may belong to the quoting that SplitExec
      // resolves next.
      default: out += '\\'; out += e;
    }
  }
  return out;
}

std::vector<std::string> SplitExec(const std::string& value) {
  // The string escape lies outside the quoting, so it is undone first: \\" becomes \" here and a
  // plain quote in the loop below.
  std::string s = UnescapeEntryString(value);
  std::vector<std::string> args;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) break;
    std::string arg;
    if (s[i] == '"') {
      ++i;
      while (i < s.size() && s[i] != '"') {
        // Within quotes a backslash escapes only these four characters and stands for itself
        // before any other.
        if (s[i] == '\\' && i + 1 < s.size() && std::string("\"`$\\").find(s[i + 1]) != std::string::npos) ++i;
        else if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
        arg += s[i++];
      }
      // Arguments already read are dropped, so a value with an unclosed quote cannot pass for a
      // shorter valid one.
      if (i >= s.size()) return {"<unterminated quote>"};
      ++i;
    } else {
      while (i < s.size() && s[i] != ' ') {
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '%') ++i;
        arg += s[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}

void TRegToolTest::ExpectNothingRegistered(int status) {
  EXPECT_EQ(status, vsSomeFailed);
  EXPECT_FALSE(HiveExists());
  EXPECT_EQ(testenv::ReadFileBytes(FLog), "");
  EXPECT_FALSE(std::filesystem::exists(FData));
}

std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  // A single quote cannot be escaped within single quotes, so the text is closed, an escaped quote
  // added and the text opened again: it's becomes 'it'\''s'.
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string CommandOutput(const std::string& cmd) {
  std::string out;
  // A command that cannot be started gives an empty string, and the exit status is not passed on.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

bool HaveTool(const char* tool) {
  return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

std::string PrivateMountPrefix(const std::string& probeDir) {
  // The trial mount lies over probeDir only within the new namespace and ends with it, so the
  // folder itself is untouched.
  const std::string probe = " sh -c 'mount -t tmpfs -o size=64k tmpfs " + ShellQuoted(probeDir) + "' >/dev/null 2>&1";
  // The plain form works with enough rights. The second makes the caller root in a user namespace
  // of its own and is tried only when the first fails.
  for (const char* prefix : {"unshare --mount", "unshare --map-root-user --mount"})
    if (system((prefix + probe).c_str()) == 0) return prefix;
  return "";
}

extern char** environ;

pid_t StartVostrel(const std::vector<std::string>& args, const std::map<std::string, std::string>& vars,
                   const std::string& errFile) {
  // Everything the child needs is made before it is forked.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    // Variables the caller gives are left out here and added below, so each of them appears once,
    // with the caller's value.
    if (!vars.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
  }
  for (const auto& [name, value] : vars) env.push_back(name + "=" + value);
  // These hold pointers into the strings of env and all, so neither list may change between here
  // and the execve.
  std::vector<char*> envp, argv;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string program = PELORANT_BINARY_DIR "/regtool/VostrelProject";
  std::vector<std::string> all{program};
  all.insert(all.end(), args.begin(), args.end());
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const pid_t pid = fork();
  if (pid == 0) {
    // The copy on descriptor 2 stays open across the execve, while err itself closes there.
    dup2(err, 2);
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only when the program could not be started. _exit leaves the exit handlers and
    // buffered output copied from the parent alone.
    _exit(127);
  }
  close(err);
  return pid;
}

// Looks every 10 ms, first at once: with ms at 20 it checks three times, with 0 once.
bool WaitEnded(pid_t pid, int ms, int& status) {
  for (int waited = 0; waited <= ms; waited += 10) {
    if (waitpid(pid, &status, WNOHANG) == pid) return true;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  // Collects the killed child so that no zombie remains. The status then tells of the signal.
  waitpid(pid, &status, 0);
  return false;
}

bool StillRuns(const std::string& pidText) {
  const std::string stat = testenv::ReadFileBytes("/proc/" + pidText + "/stat");
  // The program's name stands in parentheses and may itself hold one, so the last is taken. In "12
  // (a) b) S 1" the state is the S two places after it. A process that is gone leaves nothing to
  // find, and a zombie counts as ended.
  const size_t name = stat.rfind(')');
  return name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z';
}
