// A registration run that exits 0 has its entries listed in the desktop's
// index and its types known to the MIME database, as GLib reads them; one
// that cannot get there leaves every entry, definition and index as it was.
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

#include "RegToolTestSupport.h"
#include "TestEnv.h"
#include "platform/DesktopVerbs.h"

namespace fs = std::filesystem;

namespace {

// The trace-file extensions; the case's system MIME database knows none.
const char* const kExtensions[] = {"an1", "bfr", "cap", "dat", "dgc", "dmp", "enc", "enf", "eth",
                                   "ftp", "pkt", "s04", "t04", "tr1", "tpc", "trc", "trf", "trn"};

std::string Output(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen((cmd + " 2>&1").c_str(), "r")) {
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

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

bool NamesHiddenFile(const std::string& listing) { return listing.find(".pelorant-") != std::string::npos; }

// Every file below dir with its bytes (a link with its target).
std::map<std::string, std::string> FolderBytes(const std::string& dir) {
  std::map<std::string, std::string> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    if (e.is_symlink()) files[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) files[name] = "<folder>";
    else files[name] = testenv::ReadFileBytes(e.path());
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
ls -A "$apps" "$XDG_DATA_HOME/mime" "$XDG_DATA_HOME/mime/packages" >"$3/after.files"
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
  const struct {
    const char* Damage;
    std::vector<std::pair<std::string, std::string>> Files;  // below the data folder, new bytes
  } cases[] = {
      {"empty desktop index", {{"applications/mimeinfo.cache", ""}}},
      {"desktop index without entries", {{"applications/mimeinfo.cache", "[MIME Cache]\n"}}},
      {"empty MIME database", {{"mime/mime.cache", ""}, {"mime/globs2", ""}}},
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
  const std::vector<std::string> stale = {Apps() + "/.pelorant-a1B2c3", packages + "/.pelorant-Zz9Yy8"};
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

}  // namespace
