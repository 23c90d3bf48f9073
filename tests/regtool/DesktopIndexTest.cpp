// A registration run that exits 0 has its entries listed in the desktop's
// index and its types known to the MIME database, as GLib reads them; one
// that cannot get there leaves every entry, definition and index as it was.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <map>
#include <signal.h>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>

#include "PipeRelease.h"
#include "RegToolTestSupport.h"
#include "TestEnv.h"
#include "platform/DesktopVerbs.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {

// The trace-file extensions; the case's system MIME database knows none.
const char* const kExtensions[] = {"an1", "bfr", "cap", "dat", "dgc", "dmp", "enc", "enf", "eth",
                                   "ftp", "pkt", "s04", "t04", "tr1", "tpc", "trc", "trf", "trn"};

std::string Output(const std::string& cmd) { return CommandOutput(cmd + " 2>&1"); }

std::string GioMime(const std::string& type) { return Output("gio mime " + ShellQuoted(type)); }

std::string ContentType(const std::string& file) {
  const std::string out = Output("gio info -a standard::content-type " + ShellQuoted(file));
  const std::string key = "standard::content-type: ";
  size_t at = out.find(key);
  if (at == std::string::npos) return "<none>";
  return out.substr(at + key.size(), out.find('\n', at) - at - key.size());
}

bool GioLists(const std::string& gio, const std::string& entry) {
  return gio.find("Registered applications:\n") != std::string::npos &&
         gio.find("\t" + entry + "\n") != std::string::npos;
}

// Whether a mimeinfo.cache text lists entry for type.
bool CacheLists(const std::string& cache, const std::string& type, const std::string& entry) {
  std::istringstream in(cache);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(type + "=", 0) == 0) return (";" + line.substr(type.size() + 1)).find(";" + entry + ";") != std::string::npos;
  return false;
}

void ExpectCacheListsForEveryExtension(const std::string& cache, const std::string& entry) {
  EXPECT_EQ(cache.rfind("[MIME Cache]\n", 0), 0u) << cache;
  for (const char* ext : kExtensions)
    EXPECT_TRUE(CacheLists(cache, std::string("application/x-pelorant-") + ext, entry)) << entry << " ." << ext;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

bool NamesHiddenFile(const std::string& listing) { return listing.find(".pelorant-") != std::string::npos; }

// Every file below dir with its bytes, mode and modification time (a link
// with its target): an index put back must still be readable by whoever
// read it before.
std::map<std::string, std::string> FolderBytes(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    struct stat st {};
    if (e.is_symlink()) files[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) files[name] = "<folder>";
    else if (lstat(e.path().c_str(), &st) != 0) files[name] = "<gone>";
    else
      files[name] = testenv::ReadFileBytes(e.path()) + "\n(mode " + std::to_string(st.st_mode & 07777) + ", mtime " +
                    std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ")";
  }
  return files;
}

class TDesktopIndexTest : public TRegToolTest {
 protected:
  void SetUp() override {
    TRegToolTest::SetUp();
    SetDatabaseUpdateRunner({});  // the real indexes, as the desktop reads them
  }
  bool HaveTools() {
    for (const char* tool : {"gio", "update-desktop-database", "update-mime-database"})
      if (!HaveTool(tool)) return false;
    return true;
  }
  std::string Apps() const { return FData + "/applications"; }

  // Runs script with sh for each argument at once, each in a mount
  // namespace of its own on a 1 MB tmpfs at a data folder of its own, with
  // settings of its own; $1 the tool, $2 the program, $3 the output folder,
  // $4 the argument. The output folders, "" where the run failed.
  std::vector<std::string> RunOnSmallFolders(const std::string& prefix, const std::string& script,
                                             const std::vector<std::string>& args) {
    const std::string path = FRoot + "/case.sh";
    testenv::WriteFileBytes(path,
                            "export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=default.warning=false\n"
                            "mount -t tmpfs -o size=1m tmpfs \"$XDG_DATA_HOME\" || exit 9\n"
                            "apps=\"$XDG_DATA_HOME/applications\"\n" +
                                script);
    std::vector<std::future<std::string>> runs;
    for (const std::string& arg : args) {
      const std::string dir = FRoot + "/case-" + arg;
      fs::remove_all(dir);
      fs::create_directories(dir + "/config");
      fs::create_directories(dir + "/data");
      fs::create_directories(dir + "/out");
      const std::string cmd = "XDG_CONFIG_HOME=" + ShellQuoted(dir + "/config") +
                              " XDG_DATA_HOME=" + ShellQuoted(dir + "/data") + " " + prefix + " sh " +
                              ShellQuoted(path) + " " + ShellQuoted(PELORANT_BINARY_DIR "/regtool/VostrelProject") +
                              " " + ShellQuoted(FProgram) + " " + ShellQuoted(dir + "/out") + " " + ShellQuoted(arg);
      // Most of a run is its window's waits: the cases overlap them.
      runs.push_back(std::async(std::launch::async, [cmd, dir] {
        return system(cmd.c_str()) == 0 ? dir + "/out" : std::string();
      }));
    }
    std::vector<std::string> outs;
    for (auto& r : runs) outs.push_back(r.get());
    return outs;
  }
};

TEST_F(TDesktopIndexTest, ANearlyFullDataFolderFailsWithTheIndexAsItWasOrListsEveryVerb) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  const std::string prefix = PrivateMountPrefix(FRoot);
  if (prefix.empty())
    GTEST_SKIP() << "no mount namespace can be made here (needs root with CAP_SYS_ADMIN or user namespaces)";
  // One verb; the folder filled up and $4 KiB freed; a second verb; then,
  // with room again, the second verb once more.
  const char* script = R"(
"$1" First "$2" "$3/first.log" 2>"$3/first.err"; echo $? >"$3/first.status"
cp "$apps/mimeinfo.cache" "$3/before.cache"
gio mime application/x-pelorant-an1 >"$3/before.gio" 2>&1
dd if=/dev/zero of="$XDG_DATA_HOME/filler" bs=4k 2>/dev/null
truncate -s -"$4"K "$XDG_DATA_HOME/filler" || exit 9
"$1" Second "$2" "$3/second.log" 2>"$3/second.err"; echo $? >"$3/second.status"
cp "$apps/mimeinfo.cache" "$3/after.cache"
gio mime application/x-pelorant-an1 >"$3/after.gio" 2>&1
ls -A "$apps" "$XDG_DATA_HOME/mime" "$XDG_DATA_HOME/mime/packages" "$XDG_DATA_HOME/mime/application" >"$3/after.files"
rm "$XDG_DATA_HOME/filler"
"$1" Second "$2" "$3/again.log" 2>"$3/again.err"; echo $? >"$3/again.status"
cp "$apps/mimeinfo.cache" "$3/again.cache"
gio mime application/x-pelorant-an1 >"$3/again.gio" 2>&1
)";
  const std::string first = DesktopEntryFileName("First");
  const std::string second = DesktopEntryFileName("Second");
  const std::vector<std::string> kibs = {"4", "8", "12", "16"};
  const std::vector<std::string> outs = RunOnSmallFolders(prefix, script, kibs);
  for (size_t i = 0; i < kibs.size(); ++i) {
    SCOPED_TRACE(kibs[i] + " KiB left");
    const std::string out = outs[i];
    ASSERT_FALSE(out.empty());
    auto read = [&](const char* name) { return testenv::ReadFileBytes(out + "/" + name); };
    ASSERT_EQ(read("first.status"), "0\n") << read("first.err");
    ASSERT_TRUE(GioLists(read("before.gio"), first)) << read("before.gio");

    const std::string status = read("second.status");
    if (status == "1\n") {
      EXPECT_EQ(read("after.cache"), read("before.cache"));
      EXPECT_EQ(read("after.gio"), read("before.gio"));
      const std::string err = read("second.err");
      EXPECT_EQ(err.rfind("VostrelProject: the desktop entries could not be made: ", 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    } else {
      EXPECT_EQ(status, "0\n") << read("second.err");
      ExpectCacheListsForEveryExtension(read("after.cache"), first);
      ExpectCacheListsForEveryExtension(read("after.cache"), second);
      EXPECT_TRUE(GioLists(read("after.gio"), first)) << read("after.gio");
      EXPECT_TRUE(GioLists(read("after.gio"), second)) << read("after.gio");
    }
    EXPECT_FALSE(NamesHiddenFile(read("after.files"))) << read("after.files");

    EXPECT_EQ(read("again.status"), "0\n") << read("again.err");
    ExpectCacheListsForEveryExtension(read("again.cache"), first);
    ExpectCacheListsForEveryExtension(read("again.cache"), second);
    EXPECT_TRUE(GioLists(read("again.gio"), first)) << read("again.gio");
    EXPECT_TRUE(GioLists(read("again.gio"), second)) << read("again.gio");
  }
}

TEST_F(TDesktopIndexTest, AFirstRegistrationIntoAFullDataFolderLeavesNoFolderBehind) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  const std::string prefix = PrivateMountPrefix(FRoot);
  if (prefix.empty())
    GTEST_SKIP() << "no mount namespace can be made here (needs root with CAP_SYS_ADMIN or user namespaces)";
  // No room for the very first entry.
  const char* script = R"(
dd if=/dev/zero of="$XDG_DATA_HOME/filler" bs=4k 2>/dev/null
"$1" First "$2" "$3/first.log" 2>"$3/first.err"; echo $? >"$3/first.status"
(cd "$XDG_DATA_HOME" && find . ! -name filler | LC_ALL=C sort) >"$3/after.files"
)";
  const std::string out = RunOnSmallFolders(prefix, script, {"full"})[0];
  ASSERT_FALSE(out.empty());
  auto read = [&](const char* name) { return testenv::ReadFileBytes(out + "/" + name); };
  EXPECT_EQ(read("first.status"), "1\n");
  const std::string err = read("first.err");
  EXPECT_EQ(err, "VostrelProject: the desktop entries could not be made: cannot write " + FRoot +
                     "/case-full/data/applications/" + DesktopEntryFileName("First") +
                     ": No space left on device\n");
  EXPECT_EQ(read("after.files"), ".\n");
}

TEST_F(TDesktopIndexTest, ARunThatFailsOnItsSecondNewEntryLeavesNoStagedFileAndNoNewEntry) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  const std::string prefix = PrivateMountPrefix(FRoot);
  if (prefix.empty())
    GTEST_SKIP() << "no mount namespace can be made here (needs root with CAP_SYS_ADMIN or user namespaces)";
  // The hive keeps the first verb, its entry goes: the second run has two
  // new entries to write and room for one.
  const char* script = R"(
"$1" First "$2" "$3/first.log" 2>"$3/first.err"; echo $? >"$3/first.status"
rm "$apps/pelorant-shell-First.desktop"
ls -A "$apps" >"$3/before.files"
dd if=/dev/zero of="$XDG_DATA_HOME/filler" bs=4k 2>/dev/null
truncate -s -"$4"K "$XDG_DATA_HOME/filler" || exit 9
"$1" Second "$2" "$3/second.log" 2>"$3/second.err"; echo $? >"$3/second.status"
ls -A "$apps" >"$3/after.files"
ls -A "$XDG_DATA_HOME/mime/packages" >"$3/after.packages"
)";
  const std::string out = RunOnSmallFolders(prefix, script, {"4"})[0];
  ASSERT_FALSE(out.empty());
  auto read = [&](const char* name) { return testenv::ReadFileBytes(out + "/" + name); };
  ASSERT_EQ(read("first.status"), "0\n") << read("first.err");
  EXPECT_EQ(read("second.status"), "1\n");
  EXPECT_EQ(read("second.err").rfind("VostrelProject: the desktop entries could not be made: cannot write ", 0), 0u)
      << read("second.err");
  EXPECT_EQ(read("after.files"), read("before.files"));
  EXPECT_EQ(read("after.packages"), "pelorant-shell-types.xml\n");
}

TEST_F(TDesktopIndexTest, AnIndexThatDoesNotListOurEntriesIsRebuiltOnTheNextRun) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  const std::string trace = FRoot + "/trace.an1";
  testenv::WriteFileBytes(trace, std::string("\x01\x00\xff\x02", 4));  // no text to sniff
  // A valid cache of a database without definitions.
  const std::string empty = FRoot + "/empty/mime";
  fs::create_directories(empty + "/packages");
  ASSERT_EQ(system(("update-mime-database " + ShellQuoted(empty)).c_str()), 0);
  const std::string emptyCache = testenv::ReadFileBytes(empty + "/mime.cache");
  ASSERT_FALSE(emptyCache.empty());
  const struct {
    const char* Damage;
    std::vector<std::pair<std::string, std::string>> Files;  // below the data folder, new bytes
  } cases[] = {
      {"empty desktop index", {{"applications/mimeinfo.cache", ""}}},
      {"desktop index without entries", {{"applications/mimeinfo.cache", "[MIME Cache]\n"}}},
      {"empty MIME database", {{"mime/mime.cache", ""}, {"mime/globs2", ""}}},
      // globs2 still names our types.
      {"MIME cache without our types", {{"mime/mime.cache", emptyCache}}},
  };
  const std::string entry = DesktopEntryFileName("Open");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Damage);
    StartAfresh();
    ASSERT_EQ(Run({"Open", FProgram, FLog}), vsAllRegistered);
    for (const auto& [file, bytes] : c.Files) testenv::WriteFileBytes(FData + "/" + file, bytes);
    ASSERT_EQ(Run({"Open", FProgram, FLog}), vsAllRegistered);
    ExpectCacheListsForEveryExtension(testenv::ReadFileBytes(Apps() + "/mimeinfo.cache"), entry);
    EXPECT_TRUE(GioLists(GioMime("application/x-pelorant-an1"), entry));
    EXPECT_EQ(ContentType(trace), "application/x-pelorant-an1");
  }
}

TEST_F(TDesktopIndexTest, HiddenFilesAKilledRunLeftAreRemovedAndThoseOfALiveRunKept) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  ASSERT_EQ(Run({"Open", FProgram, FLog}), vsAllRegistered);
  const std::string packages = FData + "/mime/packages";
  const std::vector<std::string> stale = {Apps() + "/.pelorant-a1B2c3", packages + "/.pelorant-Zz9Yy8",
                                          FData + "/mime/.pelorant-Mm0Nn1",
                                          FData + "/mime/application/.pelorant-Aa2Bb3"};
  for (const std::string& f : stale) testenv::WriteFileBytes(f, "[Desktop Entry]\n");
  // Names that are no file of ours, and a file a live run holds locked.
  const std::vector<std::string> kept = {Apps() + "/.pelorant-longer-name", packages + "/.pelorant-abc"};
  for (const std::string& f : kept) testenv::WriteFileBytes(f, "x");
  const std::string live = Apps() + "/.pelorant-LIVE00";
  testenv::WriteFileBytes(live, "[Desktop Entry]\n");
  const int fd = open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);

  EXPECT_EQ(Run({"Open", FProgram, FLog}), vsAllRegistered);
  close(fd);
  for (const std::string& f : stale) EXPECT_FALSE(fs::exists(f)) << f;
  for (const std::string& f : kept) EXPECT_TRUE(fs::exists(f)) << f;
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(GioLists(GioMime("application/x-pelorant-an1"), DesktopEntryFileName("Open")));
}

TEST_F(TDesktopIndexTest, AMimeDefinitionsFileThatCannotBeWrittenStopsTheWholeRun) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  const std::string packages = FData + "/mime/packages";
  const struct {
    const char* Case;
    const char* Reason;
  } cases[] = {
      // Found before any entry is renamed, and after.
      {"a file where the folder belongs", "cannot create the folder "},
      {"a folder where the file belongs", "cannot write "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    StartAfresh();
    ASSERT_EQ(Run({"First", FProgram, FLog}), vsAllRegistered);
    if (std::string(c.Case) == "a file where the folder belongs") {
      fs::remove_all(packages);
      testenv::WriteFileBytes(packages, "not a folder\n");
    } else {
      const std::string file = MimePackageFile();
      fs::remove(file);
      fs::create_directories(file);
      testenv::WriteFileBytes(file + "/kept", "x");
    }
    const auto before = FolderBytes(FData);
    const std::string gio = GioMime("application/x-pelorant-an1");
    ASSERT_TRUE(GioLists(gio, DesktopEntryFileName("First"))) << gio;

    std::vector<std::string> lines;
    EXPECT_EQ(RunReporting({"Second", FProgram, FLog}, lines), vsSomeFailed);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("VostrelProject: the desktop entries could not be made: " + std::string(c.Reason), 0), 0u)
        << lines[0];
    EXPECT_EQ(FolderBytes(FData), before);
    EXPECT_EQ(GioMime("application/x-pelorant-an1"), gio);
  }
}

TEST_F(TDesktopIndexTest, ASecondRegistrationIsListedBesideTheFirstAndANewTypeIsKnown) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  const std::string trace = FRoot + "/trace.an1";
  testenv::WriteFileBytes(trace, std::string("\x01\x00\xff\x02", 4));
  const char* kSystemAn1 =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"application/x-sys-an1\"><comment>System AN1</comment><glob pattern=\"*.an1\"/></mime-type>\n"
      "</mime-info>\n";
  const struct {
    const char* Case;
    bool SystemTypeFirst;  // the first run finds a type of the system's for .an1
  } cases[] = {{"the same types", false}, {"a type added", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    StartAfresh();
    if (c.SystemTypeFirst) {
      fs::create_directories(FSystem + "/mime/packages");
      testenv::WriteFileBytes(FSystem + "/mime/packages/sys.xml", kSystemAn1);
      ASSERT_EQ(system(("update-mime-database " + ShellQuoted(FSystem + "/mime")).c_str()), 0);
    }
    ASSERT_EQ(Run({"Alpha", FProgram, FLog}), vsAllRegistered);
    if (c.SystemTypeFirst) {
      ASSERT_EQ(ContentType(trace), "application/x-sys-an1");
      fs::remove_all(FSystem + "/mime");
      fs::create_directories(FSystem + "/mime");
    }
    ASSERT_EQ(Run({"Beta", FProgram, FLog}), vsAllRegistered);
    ExpectCacheListsForEveryExtension(testenv::ReadFileBytes(Apps() + "/mimeinfo.cache"), DesktopEntryFileName("Beta"));
    const std::string gio = GioMime("application/x-pelorant-an1");
    EXPECT_TRUE(GioLists(gio, DesktopEntryFileName("Alpha"))) << gio;
    EXPECT_TRUE(GioLists(gio, DesktopEntryFileName("Beta"))) << gio;
    EXPECT_EQ(ContentType(trace), "application/x-pelorant-an1");
  }
}


// Stand-ins for the index tools, run in place of the installed ones.
class TFakeIndexToolTest : public TDesktopIndexTest {
 protected:
  void SetUp() override {
    TDesktopIndexTest::SetUp();
    const char* path = std::getenv("PATH");
    FSavedPath = path ? path : "/usr/bin:/bin";
  }
  void TearDown() override {
    setenv("PATH", FSavedPath.c_str(), 1);
    TDesktopIndexTest::TearDown();
  }
  // A folder whose tools come first on a PATH: tool runs script with sh
  // ($1 its folder argument); "" for the installed one.
  std::string FakeTools(const std::string& dir, const std::string& desktopScript, const std::string& mimeScript) {
    fs::create_directories(dir);
    for (const auto& [tool, script] : {std::pair{"update-desktop-database", desktopScript},
                                      std::pair{"update-mime-database", mimeScript}}) {
      if (script.empty()) continue;
      const std::string path = dir + "/" + tool;
      testenv::WriteFileBytes(path, "#!/bin/sh\n" + script);
      fs::permissions(path, fs::perms::owner_all);
    }
    return dir + ":" + FSavedPath;
  }
  // The earlier registration: the verb with FProgram; then the file type
  // of .an1 gets a description of its own, so that our MIME definitions
  // change on the next run too.
  void RegisterBefore() {
    ASSERT_EQ(Run({"Open", FProgram, FLog}), vsAllRegistered);
    TRegistryBatch batch;
    TRegistry reg(THive::ClassesRoot);
    ASSERT_TRUE(reg.OpenKey("\\an1File", false) && reg.WriteString("", "Analyzer Trace"));
    ASSERT_TRUE(batch.Commit());
  }
  std::string FSavedPath;
};

TEST_F(TFakeIndexToolTest, AnIndexToolThatDoesNotEndIsKilledWithItsGroupAndEverythingPutBack) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  // The tool starts a child in its group, writes, and waits for ever.
  const std::string hang = "sleep 1000 &\necho $! >\"$PIDS\"\nwait\n";
  const struct {
    const char* Tool;
    bool Registered;  // a registration before, else a fresh data folder
    std::string Desktop, Mime;
  } cases[] = {
      {"update-desktop-database", true, "printf '[MIME Cache]\\n' >\"$1/mimeinfo.cache\"\n" + hang, ""},
      // The tool's media folder is new.
      {"update-mime-database", false, "",
       "mkdir -p \"$1/application\" && echo x >\"$1/application/x-pelorant-an1.xml\" && echo x >\"$1/globs2\"\n" + hang},
  };
  const std::string other = MakeProgram("Other", "Viewer");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tool);
    StartAfresh();
    setenv("PATH", FSavedPath.c_str(), 1);
    if (c.Registered) RegisterBefore();
    const auto before = FolderBytes(FData);
    const std::string pids = FRoot + "/pids";
    fs::remove(pids);
    setenv("PIDS", pids.c_str(), 1);
    setenv("PATH", FakeTools(FRoot + "/fake-" + c.Tool, c.Desktop, c.Mime).c_str(), 1);

    TVostrelTimings timings{0, 0, 0};
    timings.IndexToolSeconds = 1;
    const std::string err = FRoot + "/stderr.txt";
    std::fflush(stderr);
    const int saved = fcntl(2, F_DUPFD_CLOEXEC, 3);
    const int file = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(file, 2);
    close(file);
    const auto start = std::chrono::steady_clock::now();
    const int status = RunVostrel({"Open", other, FLog}, timings);
    const auto took = std::chrono::steady_clock::now() - start;
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    unsetenv("PIDS");

    EXPECT_EQ(status, vsSomeFailed);
    EXPECT_LT(took, std::chrono::seconds(8));
    EXPECT_NE(testenv::ReadFileBytes(err).find("VostrelProject: the desktop entries could not be made: " +
                                               std::string(c.Tool) +
                                               " did not finish within 1 s; the entries and indexes are as before\n"),
              std::string::npos)
        << testenv::ReadFileBytes(err);
    EXPECT_EQ(FolderBytes(FData), before);
    if (!c.Registered) {
      EXPECT_FALSE(fs::exists(FData));
    }
    const std::string child = testenv::ReadFileBytes(pids);
    ASSERT_FALSE(child.empty());
    const std::string childPid = child.substr(0, child.find('\n'));
    EXPECT_FALSE(StillRuns(childPid)) << "the tool's child was left running";
    if (StillRuns(childPid)) kill(std::stoi(childPid), SIGKILL);
  }
}

TEST_F(TFakeIndexToolTest, NoIndexToolOutlivesARegistrationThatWasEnded) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  // The tool notes itself and a child in its group, and waits for ever.
  const std::string hang = "echo $$ >\"$PIDS\"\nsleep 1000 &\necho $! >>\"$PIDS\"\nwait\n";
  const std::string other = MakeProgram("Other", "Viewer");
  for (const int sig : {SIGTERM, SIGKILL}) {
    SCOPED_TRACE(strsignal(sig));
    StartAfresh();
    setenv("PATH", FSavedPath.c_str(), 1);
    RegisterBefore();
    const auto before = FolderBytes(FData);
    const std::string pids = FRoot + "/pids", err = FRoot + "/stderr.txt";
    fs::remove(pids);
    const pid_t program =
        StartVostrel({"Open", other, FLog},
                     {{"PIDS", pids}, {"XDG_CONFIG_HOME", FConfig}, {"XDG_DATA_HOME", FData},
                      {"PATH", FakeTools(FRoot + "/fake", hang, "")}, {"QT_QPA_PLATFORM", "offscreen"},
                      {"QT_LOGGING_RULES", "default.warning=false"}},
                     err);
    ASSERT_GT(program, 0);
    std::vector<std::string> tool;
    for (int i = 0; i < 3000 && tool.size() < 2; ++i) {
      usleep(10000);
      tool = SplitLines(testenv::ReadFileBytes(pids));
    }
    int status = 0;
    if (tool.size() < 2) WaitEnded(program, 0, status);
    ASSERT_EQ(tool.size(), 2u) << "the tool did not start";
    kill(program, sig);
    ASSERT_TRUE(WaitEnded(program, 15000, status)) << "the program did not end";
    if (sig == SIGTERM) {
      // The program ends the tool, puts everything back and fails.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == vsSomeFailed) << status;
      EXPECT_EQ(testenv::ReadFileBytes(err),
                "VostrelProject: the desktop entries could not be made: update-desktop-database was ended, as this "
                "program was asked to end by signal 15 (Terminated); the entries and indexes are as before\n");
      EXPECT_EQ(FolderBytes(FData), before);
    } else {
      // The next run ends what is left before it updates an index.
      setenv("PATH", FSavedPath.c_str(), 1);
      EXPECT_EQ(Run({"Open", other, FLog}), vsAllRegistered);
    }
    for (const std::string& pid : tool) {
      EXPECT_FALSE(StillRuns(pid)) << "a tool process was left running";
      if (StillRuns(pid)) kill(std::stoi(pid), SIGKILL);
    }
  }
}

TEST_F(TFakeIndexToolTest, AFailedRunLeavesTheDataFolderByteForByteAsBefore) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  // After the earlier registration the verb is registered again with
  // another program: its entry, the desktop index, our definitions and the
  // MIME database all change, until a tool fails.
  const struct {
    const char* Case;
    std::string Desktop, Mime;  // the stand-ins' scripts; "" for the installed tool
    std::string Failure;        // <apps> and <mime> for the folders
    std::string NotPutBack;     // below the data folder, "" when everything is put back
  } cases[] = {
      {"desktop index rewritten in place, then a failure",
       "printf '[MIME Cache]\\napplication/x-pelorant-an1=other.desktop;\\n' >\"$1/mimeinfo.cache\"\n"
       "printf 'Reading\\nWriting the cache\\nNo space left on device\\n' >&2\nexit 1\n",
       "",
       "update-desktop-database failed on <apps>, exited with status 1, saying \"Writing the cache\" and \"No space "
       "left on device\"",
       ""},
      {"desktop tool killed by a signal, nothing said", "kill -KILL $$\n", "",
       "update-desktop-database failed on <apps>, ended by signal 9 (Killed)", ""},
      {"desktop index emptied in place, exit 0", ": >\"$1/mimeinfo.cache\"\n", "",
       "update-desktop-database left an index in <apps> that does not list our entries", ""},
      {"MIME database rewritten in place and added to, then a failure", "",
       "printf x >\"$1/mime.cache\"\nmkdir \"$1/video\" && echo x >\"$1/video/x-new.xml\"\n"
       "echo x >\"$1/application/x-pelorant-new.xml\"\nexit 1\n",
       "update-mime-database failed on <mime>, exited with status 1", ""},
      {"MIME cache and globs emptied in place, exit 0", "", ": >\"$1/mime.cache\"\n: >\"$1/globs2\"\n",
       "update-mime-database left a MIME database in <mime> that does not know our types", ""},
      // Nothing can be renamed over a folder that is not empty.
      {"desktop index replaced by a folder, then a failure",
       "rm \"$1/mimeinfo.cache\" && mkdir -p \"$1/mimeinfo.cache/x\"\nexit 1\n", "",
       "update-desktop-database failed on <apps>, exited with status 1", "applications/mimeinfo.cache"},
  };
  const std::string other = MakeProgram("Other", "Viewer");
  std::vector<std::map<std::string, std::string>> before;
  std::vector<std::future<int>> runs;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Case);
    const std::string dir = FRoot + "/case-" + std::to_string(i);
    FConfig = dir + "/config";
    FData = dir + "/data";
    setenv("XDG_CONFIG_HOME", FConfig.c_str(), 1);
    setenv("XDG_DATA_HOME", FData.c_str(), 1);
    ResetRegistryCache();
    RegisterBefore();
    before.push_back(FolderBytes(FData));
    const std::string cmd = "XDG_CONFIG_HOME=" + ShellQuoted(FConfig) + " XDG_DATA_HOME=" + ShellQuoted(FData) +
                            " PATH=" + ShellQuoted(FakeTools(dir + "/fake", cases[i].Desktop, cases[i].Mime)) +
                            " QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=default.warning=false " +
                            ShellQuoted(PELORANT_BINARY_DIR "/regtool/VostrelProject") + " Open " + ShellQuoted(other) +
                            " " + ShellQuoted(dir + "/log") + " 2>" + ShellQuoted(dir + "/err");
    // Most of a run is its window's waits: the cases overlap them.
    runs.push_back(std::async(std::launch::async, [cmd] { return system(cmd.c_str()); }));
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Case);
    const std::string dir = FRoot + "/case-" + std::to_string(i);
    const int status = runs[i].get();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == vsSomeFailed) << status;
    std::string failure = cases[i].Failure;
    for (const auto& [name, folder] : {std::pair{"<apps>", "/applications"}, std::pair{"<mime>", "/mime"}})
      if (size_t at = failure.find(name); at != std::string::npos) failure.replace(at, std::strlen(name), dir + "/data" + folder);
    const std::string notPutBack = cases[i].NotPutBack;
    const std::string ending = notPutBack.empty() ? "the entries and indexes are as before"
                                                  : "the earlier " + dir + "/data/" + notPutBack +
                                                        " could not be put back: Is a directory";
    EXPECT_EQ(testenv::ReadFileBytes(dir + "/err"),
              "VostrelProject: the desktop entries could not be made: " + failure + "; " + ending + "\n");
    // All else is as before, and no hidden file is left.
    auto after = FolderBytes(dir + "/data");
    if (!notPutBack.empty()) {
      for (auto* files : {&after, &before[i]})
        std::erase_if(*files, [&](const auto& f) { return f.first.rfind(notPutBack, 0) == 0; });
    }
    EXPECT_EQ(after, before[i]);
  }
}

TEST_F(TFakeIndexToolTest, TheWindowSaysTheRunStoppedWhenATerminationRequestEndedTheTool) {
  const struct {
    const char* Case;
    std::string Tool;  // the desktop index tool's script
    const char* Title;  // the window's caption until it closes
  } cases[] = {
      {"SIGTERM", "kill -TERM $PPID\nexec sleep 30\n", "Updating Registry...Stopped"},
      {"SIGINT", "kill -INT $PPID\nexec sleep 30\n", "Updating Registry...Stopped"},
      {"SIGHUP", "kill -HUP $PPID\nexec sleep 30\n", "Updating Registry...Stopped"},
      {"a tool that fails", "exit 3\n", "Updating Registry...Done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    StartAfresh();
    setenv("PATH", FakeTools(FRoot + "/fake", c.Tool, "").c_str(), 1);
    TVostrelTimings timings{0, 0, 0};
    timings.IndexToolSeconds = 30;
    TForm1 form("Open", FProgram, FLog, timings);
    QString atClose;
    QObject::connect(&form, &TForm1::Closed, [&] { atClose = form.windowTitle(); });
    QSignalSpy closed(&form, &TForm1::Closed);
    form.show();
    ASSERT_TRUE(closed.wait(60000)) << "the window did not close";
    EXPECT_EQ(atClose.toStdString(), c.Title);
    EXPECT_FALSE(form.AllRegistered());
  }
}

// The small files a run reads (its run record, the desktop's index, the
// MIME globs) are opened without waiting: a named pipe there is passed by.
// The program itself, so that a run that hangs is ended.
TEST_F(TRegToolTest, ANamedPipeWhereTheRunReadsASmallFileIsNotWaitedOn) {
  const struct {
    const char* Case;
    std::string Path;
  } cases[] = {
      {"the run record", FConfig + "/Pelorant/index-tool.run"},
      {"the desktop index", FData + "/applications/mimeinfo.cache"},
      {"the MIME globs", FData + "/mime/globs2"},
  };
  // No index tool is found, so only the program reads these files.
  const std::string noTools = FRoot + "/no-tools";
  fs::create_directories(noTools);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    StartAfresh();
    fs::create_directories(fs::path(c.Path).parent_path());
    ASSERT_EQ(mkfifo(c.Path.c_str(), 0600), 0);
    testenv::TPipeRelease release(c.Path);
    const pid_t program = StartVostrel({"Open", FProgram, FLog},
                                       {{"XDG_CONFIG_HOME", FConfig}, {"XDG_DATA_HOME", FData},
                                        {"XDG_DATA_DIRS", FSystem}, {"PATH", noTools},
                                        {"QT_QPA_PLATFORM", "offscreen"}, {"QT_LOGGING_RULES", "default.warning=false"}},
                                       FRoot + "/stderr.txt");
    ASSERT_GT(program, 0);
    int status = 0;
    EXPECT_TRUE(WaitEnded(program, 30000, status)) << "the run did not end";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == vsAllRegistered)
        << status << ": " << testenv::ReadFileBytes(FRoot + "/stderr.txt");
    EXPECT_FALSE(release.Released()) << "the run waited on the pipe";
  }
}

TEST_F(TDesktopIndexTest, TheInstalledToolsOnANearlyFullFolderLeaveItAsItWasOrListEverything) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  const std::string prefix = PrivateMountPrefix(FRoot);
  if (prefix.empty())
    GTEST_SKIP() << "no mount namespace can be made here (needs root with CAP_SYS_ADMIN or user namespaces)";
  // With 16 KiB left: a first registration, whose MIME database is all
  // new; or, after one with room, a run whose definitions change (a new
  // description for .an1), so that both tools rewrite what is there.
  const char* script = R"SH(
snap() { (cd "$XDG_DATA_HOME" && find . ! -name filler | LC_ALL=C sort | while read -r f; do
  if [ -f "$f" ]; then echo "$f $(cksum <"$f")"; else echo "$f"; fi; done); }
printf '\001\000\377\002' >"$3/trace.an1"
if [ "$4" = redefined ]; then
  "$1" Open "$2" "$3/first.log" 2>"$3/first.err" || exit 8
  sed -i 's/^@="AN1 File"$/@="Analyzer Trace"/' "$XDG_CONFIG_HOME/Pelorant/HKEY_CLASSES_ROOT.reg"
  grep -q 'Analyzer Trace' "$XDG_CONFIG_HOME/Pelorant/HKEY_CLASSES_ROOT.reg" || exit 7
fi
snap >"$3/before.snap"
dd if=/dev/zero of="$XDG_DATA_HOME/filler" bs=4k 2>/dev/null
truncate -s -16K "$XDG_DATA_HOME/filler" || exit 9
"$1" Open "$2" "$3/full.log" 2>"$3/full.err"; echo $? >"$3/full.status"
snap >"$3/after.snap"
find "$XDG_DATA_HOME" -name '.pelorant-*' >"$3/hidden"
gio info -a standard::content-type "$3/trace.an1" >"$3/full.type" 2>&1
)SH";
  const std::vector<std::string> kinds = {"fresh", "redefined"};
  const std::vector<std::string> outs = RunOnSmallFolders(prefix, script, kinds);
  const std::string ourType = "standard::content-type: application/x-pelorant-an1\n";
  for (size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(kinds[i]);
    const std::string out = outs[i];
    ASSERT_FALSE(out.empty());
    auto read = [&](const char* name) { return testenv::ReadFileBytes(out + "/" + name); };
    const std::string err = read("full.err");
    if (read("full.status") == "1\n") {
      EXPECT_EQ(read("after.snap"), read("before.snap"));
      EXPECT_EQ(err.rfind("VostrelProject: the desktop entries could not be made: ", 0), 0u) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_NE(err.find("; the entries and indexes are as before\n"), std::string::npos) << err;
      // The tool's own reason, where the tool failed.
      if (err.find(" failed on ") != std::string::npos) {
        EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
      }
    } else {
      EXPECT_EQ(read("full.status"), "0\n") << err;
      EXPECT_NE(read("full.type").find(ourType), std::string::npos) << read("full.type");
    }
    EXPECT_EQ(read("hidden"), "");
  }
}

// The program itself, with the limit it ships with; a ctest entry of its
// own, so that its minute of waiting overlaps the other tests.
class TIndexToolLimitTest : public TFakeIndexToolTest {};

TEST_F(TIndexToolLimitTest, TheProgramEndsByItselfWithinTwoMinutesWhenAnIndexToolNeverEnds) {
  if (!HaveTools()) GTEST_SKIP() << "gio or the update tools missing";
  RegisterBefore();
  const auto before = FolderBytes(FData);
  const std::string pids = FRoot + "/pids", err = FRoot + "/stderr.txt";
  const std::string fake = FakeTools(FRoot + "/fake", "sleep 1000 &\necho $! >\"$PIDS\"\nwait\n", "");
  const std::string cmd = "PIDS=" + ShellQuoted(pids) + " XDG_CONFIG_HOME=" + ShellQuoted(FConfig) +
                          " XDG_DATA_HOME=" + ShellQuoted(FData) + " PATH=" + ShellQuoted(fake) +
                          " QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=default.warning=false timeout -s KILL 150 " +
                          ShellQuoted(PELORANT_BINARY_DIR "/regtool/VostrelProject") + " Open " +
                          ShellQuoted(MakeProgram("Other", "Viewer")) + " " + ShellQuoted(FRoot + "/log") + " 2>" +
                          ShellQuoted(err);
  const auto start = std::chrono::steady_clock::now();
  const int status = system(cmd.c_str());
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == vsSomeFailed) << status;
  EXPECT_GE(took, std::chrono::seconds(60));
  EXPECT_LT(took, std::chrono::seconds(120));
  EXPECT_EQ(testenv::ReadFileBytes(err),
            "VostrelProject: the desktop entries could not be made: update-desktop-database did not finish within "
            "60 s; the entries and indexes are as before\n");
  EXPECT_EQ(FolderBytes(FData), before);
  const std::string child = testenv::ReadFileBytes(pids);
  ASSERT_FALSE(child.empty());
  const std::string childPid = child.substr(0, child.find('\n'));
  EXPECT_FALSE(StillRuns(childPid)) << "the tool's child was left running";
  if (StillRuns(childPid)) kill(std::stoi(childPid), SIGKILL);
}

}  // namespace
