/*
 * Checks how address books of other analyzers, in markup, tab-separated and fixed-record form, are
 * turned into entries of the shared NameTree. The fixture redirects the data folder, its helpers
 * place books and registry entries there, and a test then runs an importer or a whole trace read
 * and looks names up by raw address bytes. The importers take their inputs from globals such as
 * MediaType and ObserverTableName, so these must be set before the call. Cases with pipes, endless
 * files or oversized books run in a forked child, which reports back through its exit status.
 */
#include "engine/ImportNames.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "TestEnv.h"
#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/ReadTraceFile.h"
#include "engine/Trace.h"
#include "engine/TraceDetect.h"
#include "engine/TraceModel.h"
#include "platform/Registry.h"

namespace {

// Builds a raw address byte by byte, so zero bytes inside it are kept: Key({10, 0, 0, 1}) is four
// bytes long, where a C string would end after the first. Four bytes serve as an IP address, six
// as a MAC.
std::string Key(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

// Passes the length along with the bytes, since a key may contain zeros. The tests take an empty
// result to mean that the address has no name.
std::string NameOf(const std::string& key) {
  return LookupName(reinterpret_cast<const uint8_t*>(key.data()), key.size());
}

// Creates each parent in turn: "/a/b" makes "/a", then "/a/b". Starting at 1 keeps a leading slash
// from giving an empty path. The results of mkdir are ignored, so folders that already exist do no
// harm.
void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i)
    if (i == path.size() || path[i] == '/') ::mkdir(path.substr(0, i).c_str(), 0755);
}

// Ends in a backslash so that the program's name can be appended directly.
constexpr const char* kAppPaths = "\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// Runs body in a child process, which is killed once it has run 20 s or
// holds more than 1 GiB: a read stalled on a pipe, or one growing a line
// without end, fails the test instead of holding or filling the machine.
void RunBounded(const std::function<void()>& body) {
  const ::testing::TestResult& result = *::testing::UnitTest::GetInstance()->current_test_info()->result();
  const int before = result.total_part_count();  // earlier cases' failures are not the child's
  // Output still buffered at the fork would be copied into the child and printed twice.
  std::cout.flush();
  std::fflush(stdout);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Failures recorded here stay in the child's copy of the test result, so the parent learns of
    // them through the exit status alone.
    body();
    std::cout.flush();
    std::fflush(stdout);
    bool failed = false;
    // Looks just at results added since the fork: with 2 before and 3 now, index 2 is examined.
    for (int i = before; i < result.total_part_count(); ++i) failed = failed || result.GetTestPartResult(i).failed();
    // Leaves without running destructors or exit handlers, so the child neither carries on with
    // the remaining tests nor cleans up what the parent still uses. It flushes no stdio buffers
    // either, hence the flushes above.
    _exit(failed ? 1 : 0);
  }
  // The second number in statm is the resident size in pages; with 4096-byte pages, 262144 of them
  // make 1 GiB. If the file can't be read the result is 0, which leaves the deadline as the limit
  // in force.
  const auto resident = [pid] {
    long pages = 0, residentPages = 0;
    if (std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r")) {
      if (std::fscanf(f, "%ld %ld", &pages, &residentPages) != 2) residentPages = 0;
      std::fclose(f);
    }
    return int64_t(residentPages) * sysconf(_SC_PAGESIZE);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string stopped;
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended, at which
  // point status is filled in and the loop stops.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) stopped = "still reading after 20 s";
    else if (resident() > (int64_t(1) << 30)) stopped = "grew past 1 GiB";
    if (!stopped.empty()) {
      kill(pid, SIGKILL);
      // Waits for the killed child so that it doesn't remain as a zombie.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!stopped.empty()) {
    ADD_FAILURE() << "the child was killed: " << stopped;
  } else {
    // A child ended by a signal, such as a crash, has no exit code and fails the WIFEXITED half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case failed in its child";
  }
}

// What stands where a book is looked for.
enum class TBookKind { Fixture, Pipe, LinkToZero, Over64MB, Of64MB };

// Puts one kind of book at path, whose folder must exist. The pipe and the link return early and
// ignore fixture, so callers may pass an empty name for them; mkfifo and symlink also fail if path
// is already taken. A failed ASSERT leaves this function alone, and the caller goes on.
void PlaceBook(const std::string& path, TBookKind kind, const std::string& fixture) {
  switch (kind) {
    case TBookKind::Pipe:
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
      return;
    case TBookKind::LinkToZero:
      ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0) << path;
      return;
    default:
      break;
  }
  testenv::WriteFileBytes(path, testenv::ReadFileBytes(testenv::DataPath(fixture)));
  // The fixture's entries first, then zeros up to the size (sparse).
  const off_t size = off_t(64) << 20;
  // The size is 67108864 bytes, and Over64MB adds one more, so the two kinds lie on either side of
  // the limit.
  if (kind == TBookKind::Over64MB || kind == TBookKind::Of64MB) {
    EXPECT_EQ(::truncate(path.c_str(), kind == TBookKind::Over64MB ? size + 1 : size), 0) << path;
  }
}

// Reads the EtherPeek fixture of four frames as the program does.
void ReadPeekFixture() {
  // The read works from globals, so the type, file name and medium are set before ReadTraceFile is
  // called.
  const std::string trace = testenv::DataPath("etherpeek/v7-eth.pkt");
  bool openFailed = false, tooSmall = false;
  TraceType = DetectTraceType(trace, openFailed, tooSmall);
  ASSERT_EQ(TraceType, ttPeek);
  TraceFileName = trace;
  MediaType = mtEthernet;
  ASSERT_TRUE(ReadTraceFile(false));
  EXPECT_EQ(TotalFrames, 4);
}

// A private application-data folder and registry for each test.
class AddressBooks : public ::testing::Test {
 protected:
  // Some tests call TearDown and SetUp themselves between cases, so the pair has to work
  // repeatedly within one test. The old variable is copied into a string because the pointer from
  // getenv may not survive setenv.
  void SetUp() override {
    root_ = testenv::MakeTempDir("books");
    const char* old = getenv("XDG_DATA_HOME");
    hadData_ = old != nullptr;
    if (old) oldData_ = old;
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    ResetTraceModel();
    MediaType = mtEthernet;
    ObserverTableName.clear();
  }
  void TearDown() override {
    if (hadData_) setenv("XDG_DATA_HOME", oldData_.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    for (const char* exe : {"EP.EXE", "TP.EXE"}) TRegistry(THive::LocalMachine).DeleteKey(std::string(kAppPaths) + exe);
    // Removes the stored settings, so a table name written by one test isn't loaded by another.
    TRegistry(THive::CurrentUser).DeleteKey("\\Software\\Orvo Group\\Pelorant");
    ObserverTableName.clear();
    MediaType = mtEthernet;
  }
  // Puts a book where the import looks for it.
  void InstallMarkupBook(const std::string& analyzer, const std::string& fixture,
                         TBookKind kind = TBookKind::Fixture) {
    // The data folder under root_ is what XDG_DATA_HOME points to during a test.
    const std::string dir = root_ + "/data/AG Group/" + analyzer + "/4.0";
    MakeDirs(dir);
    PlaceBook(dir + "/names.nam", kind, fixture);
  }
  // A tab book is found through the registry: Path names the program's folder, with a closing
  // slash, and the book lies in Config below it. For EP.EXE the folder is "EP.EXE folder", so the
  // path also contains a space.
  void InstallTabBook(const std::string& exe, const std::string& file, const std::string& fixture,
                      TBookKind kind = TBookKind::Fixture) {
    const std::string dir = root_ + "/" + exe + " folder";
    MakeDirs(dir + "/Config");
    PlaceBook(dir + "/Config/" + file, kind, fixture);
    TRegistry reg(THive::LocalMachine);
    ASSERT_TRUE(reg.OpenKey(std::string(kAppPaths) + exe, true));
    ASSERT_TRUE(reg.WriteString("Path", dir + "/"));
  }

  std::string root_, oldData_;
  // Tells a variable that was unset from one that was set but empty, so that TearDown restores the
  // right state.
  bool hadData_ = false;
};

// Octets are split at dashes or colons and padded one by one: in "0-a0-c9-1-2-33" the 0, 1 and 2
// become 00, 01 and 02, while a0, c9 and 33 keep their two digits. The length isn't enforced, as
// "1" gives "01", so a result can be shorter than twelve digits.
TEST(NormalizeMacText, PadsEveryOneDigitOctetAndUpperCases) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"0-a0-c9-1-2-33", "00A0C9010233"},  {"0-a0-c9-1-2-3", "00A0C9010203"},
      {"00:a0:c9:01:02:33", "00A0C9010233"}, {"00a0c9010233", "00A0C9010233"},
      {"a:b:c:d:e:f", "0A0B0C0D0E0F"},     {"", ""},
      {"::", ""},                          {"1", "01"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeMacText(c.in), c.out) << c.in;
}

TEST_F(AddressBooks, MarkupBookEntries) {
  ImportPeekMarkupBook(testenv::DataPath("names/names.nam"));
  const struct {
    std::string key;
    const char* name;
  } cases[] = {
      {Key({0x00, 0xA0, 0xC9, 0x01, 0x02, 0x03}), "Router One"},  // upper-case type, one-digit octet
      {Key({10, 1, 2, 3}), "Mail Server"},                        // address before name
      {Key({0x10, 0x00, 0x5A, 0xAA, 0xBB, 0xCC}), "After Stray"}, // right after a stray line
      {Key({0x00, 0x00, 0x0C, 0x44, 0x55, 0x66}), "Shared Station"},
      {Key({10, 1, 2, 4}), "A name of more than forty-one characters,"},
      {Key({0x00, 0x00, 0x0C, 0x11, 0x22, 0x33}), ""},            // entry without a name
      {Key({0x00, 0x00, 0x0C, 0x44, 0x55}), ""},                  // five bytes: not a MAC
  };
  for (const auto& c : cases) EXPECT_EQ(NameOf(c.key), c.name) << c.name;
  // The lookups above find five names; the count also catches an entry stored under an address
  // that no case asks for.
  EXPECT_EQ(NameTree.Count(), 5);  // the wildcard and the unclosed entry add nothing
}

TEST_F(AddressBooks, TabBookLines) {
  ImportPeekTabBook(testenv::DataPath("names/ep.nam"));
  const struct {
    std::string key;
    const char* name;
  } cases[] = {
      {Key({0x00, 0x00, 0x0C, 0x44, 0x55, 0x66}), "Print Server"},
      {Key({10, 9, 8, 7}), "File Server"},
      {Key({0x10, 0x00, 0x5A, 0x01, 0x02, 0x03}), "Token Host"},
      {Key({0x00, 0x00, 0x0C, 0xBB, 0xBB, 0xBB}), "CR Line"},
      {Key({0x00, 0x00, 0x0C, 0x77, 0x88, 0x99}), ""},  // no tab after the address
      {Key({0x00, 0x00, 0x0C, 0xAA, 0xAA, 0xAA}), ""},  // no name
      {Key({0, 0, 0, 0}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NameOf(c.key), c.name) << c.name;
  EXPECT_EQ(NameTree.Count(), 4);
}

TEST_F(AddressBooks, BooksByMediumAndTheFirstNameWins) {
  struct Case {
    TMediaType media;
    bool markup, tab;
    const char* shared;  // name of 00-00-0C-44-55-66
  } cases[] = {
      {mtEthernet, true, true, "Shared Station"},  // names.nam is read first
      {mtEthernet, false, true, "Print Server"},   // without it, ep.nam still counts
      {mtEthernet, false, false, ""},              // no book at all is no error
      {mtTokenRing, true, true, "Shared Station"},
  };
  for (const Case& c : cases) {
    // Starts each case without the books, registry paths and names of the one before.
    TearDown();
    SetUp();
    MediaType = c.media;
    const bool ether = c.media == mtEthernet;
    // The other analyzer's books lie there too and must not be read.
    InstallMarkupBook(ether ? "TokenPeek" : "EtherPeek", "names/ep.nam");
    InstallTabBook(ether ? "TP.EXE" : "EP.EXE", ether ? "tp.nam" : "ep.nam", "names/names.nam");
    if (c.markup) InstallMarkupBook(ether ? "EtherPeek" : "TokenPeek", "names/names.nam");
    if (c.tab) InstallTabBook(ether ? "EP.EXE" : "TP.EXE", ether ? "ep.nam" : "tp.nam", "names/ep.nam");
    ImportPeekNames();
    EXPECT_EQ(NameOf(Key({0x00, 0x00, 0x0C, 0x44, 0x55, 0x66})), c.shared) << int(c.media);
    EXPECT_EQ(NameOf(Key({10, 9, 8, 7})), c.tab ? "File Server" : "") << int(c.media);
    EXPECT_EQ(NameOf(Key({10, 1, 2, 3})), c.markup ? "Mail Server" : "") << int(c.media);
  }
}

TEST_F(AddressBooks, BookNamesPrecedeNamesLearnedLater) {
  ImportPeekTabBook(testenv::DataPath("names/ep.nam"));
  // AddName takes its input from NameText and NameKey. The address already has a name from the
  // book, and the later one must not replace it.
  NameText = "Learned";
  NameKey.Assign(std::string("\x0A\x09\x08\x07", 4));
  AddName();
  EXPECT_EQ(NameOf(Key({10, 9, 8, 7})), "File Server");
}

// Builds an 80-byte record: MAC at offset 4, name at 10 in a field of 18 bytes, IP at 28, and
// zeros elsewhere. The size holds only if mac has six bytes and ip four, because replace shifts
// the rest when lengths differ. An 18-character name fills its field and leaves no closing zero.
std::string ObserverRecord(const std::string& mac, const std::string& name, const std::string& ip) {
  std::string r(80, '\0');
  r.replace(4, 6, mac);
  r.replace(10, std::min<size_t>(name.size(), 18), name.substr(0, 18));
  r.replace(28, 4, ip);
  return r;
}

TEST_F(AddressBooks, ObserverTableRecords) {
  const std::string macA = Key({0x00, 0x60, 0x08, 1, 2, 3}), macB = Key({0x00, 0x60, 0x08, 4, 5, 6});
  const std::string macC = Key({0x00, 0x60, 0x08, 7, 8, 9}), macD = Key({0x00, 0x60, 0x08, 9, 9, 9});
  std::string table = ObserverRecord(macA, "Alpha", Key({192, 168, 0, 1})) +
                      ObserverRecord(macB, "Bravo", Key({0, 0, 0, 0})) +
                      ObserverRecord(macC, "", Key({192, 168, 0, 3})) +
                      ObserverRecord(macD, "EighteenCharacters", Key({0, 0, 0, 4}));
  // The table ends in 50 bytes of a record. The MAC and name lie within them, yet the record must
  // be dropped because it is incomplete.
  table += ObserverRecord(Key({0, 0x60, 8, 0xA, 0xA, 0xA}), "Partial", "").substr(0, 50);
  const std::string folder = ObserverTableFolder();
  MakeDirs(folder);
  testenv::WriteFileBytes(folder + "/LOCAL.ADR", table);

  ImportObserverNames();  // no table name set: nothing
  EXPECT_EQ(NameTree.Count(), 0);

  ObserverTableName = "LOCAL.ADR";
  ImportObserverNames();
  const struct {
    std::string key;
    const char* name;
  } cases[] = {
      {macA, "Alpha"}, {Key({192, 168, 0, 1}), "Alpha"}, {macB, "Bravo"},
      {Key({0, 0, 0, 0}), ""},                              // IP 0.0.0.0: the MAC only
      {macC, ""},      {Key({192, 168, 0, 3}), ""},         // no name: skipped
      {macD, "EighteenCharacters"}, {Key({0, 0, 0, 4}), "EighteenCharacters"},
      {Key({0, 0x60, 8, 0xA, 0xA, 0xA}), ""},               // cut record
  };
  for (const auto& c : cases) EXPECT_EQ(NameOf(c.key), c.name) << c.name;
  // Alpha and EighteenCharacters are stored under both MAC and IP, Bravo under its MAC alone: 2 +
  // 2 + 1.
  EXPECT_EQ(NameTree.Count(), 5);
}

TEST_F(AddressBooks, ObserverTableNameIsABareFileNameSetting) {
  const std::string folder = ObserverTableFolder();
  MakeDirs(folder);
  testenv::WriteFileBytes(folder + "/T.ADR",
                          ObserverRecord(Key({0, 0x60, 8, 1, 1, 1}), "Inside", Key({0, 0, 0, 0})));
  // A real table for the name ../OUT.ADR, so that a refused name isn't mistaken for an absent
  // file.
  testenv::WriteFileBytes(root_ + "/data/Observer Files/OUT.ADR",
                          ObserverRecord(Key({0, 0x60, 8, 2, 2, 2}), "Outside", Key({0, 0, 0, 0})));
  const struct {
    const char* setting;
    const char* loaded;
  } cases[] = {{"T.ADR", "T.ADR"}, {"../OUT.ADR", ""}, {"sub/T.ADR", ""}, {"..", ""}, {"", ""}};
  // The accepted name comes first, so the refused ones after it also show that loading clears the
  // earlier value instead of keeping it.
  for (const auto& c : cases) {
    TRegistry reg(THive::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Orvo Group\\Pelorant", true));
    ASSERT_TRUE(reg.WriteString(kObserverTableValue, c.setting));
    LoadObserverTableName();
    EXPECT_EQ(ObserverTableName, c.loaded) << c.setting;
  }
  ObserverTableName = "../OUT.ADR";  // set directly: still refused
  ImportObserverNames();
  EXPECT_EQ(NameTree.Count(), 0);
  // Shows that the folder and its table can be read, so the zero count before came from the
  // refused name.
  ObserverTableName = "T.ADR";
  ImportObserverNames();
  EXPECT_EQ(NameOf(Key({0, 0x60, 8, 1, 1, 1})), "Inside");
}

TEST_F(AddressBooks, ThePeekReadImportsItsBooksAfterTheReset) {
  InstallTabBook("EP.EXE", "ep.nam", "names/ep.nam");
  NameText = "Old trace";
  NameKey.Assign(std::string("\x0A\x09\x08\x07", 4));
  AddName();
  ReadPeekFixture();
  EXPECT_EQ(NameOf(Key({10, 9, 8, 7})), "File Server");
}

// A book that is no regular file, or is too large, is passed over: the
// trace is read with its frames, and with the names of the other book.
TEST_F(AddressBooks, ABookThatIsNoRegularFileOrTooLargeIsPassedOverAndThePeekReadGoesOn) {
  const struct {
    const char* What;
    TBookKind Markup, Tab;
  } cases[] = {
      {"names.nam a pipe", TBookKind::Pipe, TBookKind::Fixture},
      {"names.nam a link to /dev/zero", TBookKind::LinkToZero, TBookKind::Fixture},
      {"names.nam over 64 MB", TBookKind::Over64MB, TBookKind::Fixture},
      {"names.nam of 64 MB", TBookKind::Of64MB, TBookKind::Fixture},
      {"ep.nam a pipe", TBookKind::Fixture, TBookKind::Pipe},
      {"ep.nam a link to /dev/zero", TBookKind::Fixture, TBookKind::LinkToZero},
  };
  // The 64 MB book begins with the fixture's entries, so its names are expected just as from the
  // plain fixture.
  const auto read = [](TBookKind kind) { return kind == TBookKind::Fixture || kind == TBookKind::Of64MB; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TearDown();
    SetUp();
    InstallMarkupBook("EtherPeek", "names/names.nam", c.Markup);
    InstallTabBook("EP.EXE", "ep.nam", "names/ep.nam", c.Tab);
    // The books are placed before the fork, so the child finds them; the names it reads stay in
    // its own memory and don't reach the parent's NameTree.
    RunBounded([&] {
      ReadPeekFixture();
      EXPECT_EQ(NameOf(Key({10, 1, 2, 3})), read(c.Markup) ? "Mail Server" : "");
      EXPECT_EQ(NameOf(Key({10, 9, 8, 7})), read(c.Tab) ? "File Server" : "");
    });
  }
}

TEST_F(AddressBooks, AnObserverTableThatIsNoRegularFileIsPassedOver) {
  const std::string folder = ObserverTableFolder();
  MakeDirs(folder);
  const std::string mac = Key({0, 0x60, 8, 1, 1, 1});
  testenv::WriteFileBytes(folder + "/GOOD.ADR", ObserverRecord(mac, "Inside", Key({0, 0, 0, 0})));
  PlaceBook(folder + "/PIPE.ADR", TBookKind::Pipe, "");
  PlaceBook(folder + "/ZERO.ADR", TBookKind::LinkToZero, "");
  RunBounded([&] {
    // NameTree isn't reset between tables, so the good one comes last: the count stays 0 for the
    // first two and then becomes 1.
    for (const char* table : {"PIPE.ADR", "ZERO.ADR", "GOOD.ADR"}) {
      ObserverTableName = table;
      ImportObserverNames();
      EXPECT_EQ(NameTree.Count(), ObserverTableName == "GOOD.ADR" ? 1 : 0) << table;
    }
    EXPECT_EQ(NameOf(mac), "Inside");
  });
}

// A line is read up to 64 KB; a longer one is skipped, never grown.
TEST_F(AddressBooks, AMarkupLineOverSixtyFourKilobytesIsSkipped) {
  // Pads with spaces to length bytes, not counting the newline: "At The Bound" with its tags takes
  // 25, so 65511 spaces follow for 65536. A length below that of the tagged name would wrap around
  // in the subtraction.
  const auto nameLine = [](const std::string& name, size_t length) {
    std::string line = "<name>" + name + "</name>";
    return line + std::string(length - line.size(), ' ') + "\n";
  };
  const std::string path = root_ + "/long.nam";
  testenv::WriteFileBytes(path, "<entry class=\"address\">\n" + nameLine("At The Bound", 65536) +
                                    "<address type=\"ip\">10.0.0.1</address>\n</entry>\n"
                                    "<entry class=\"address\">\n" + nameLine("Past The Bound", 65537) +
                                    "<address type=\"ip\">10.0.0.2</address>\n</entry>\n");
  ImportPeekMarkupBook(path);
  EXPECT_EQ(NameOf(Key({10, 0, 0, 1})), "At The Bound");
  // The name stands at the start of its line, so cutting the line at the bound would still have
  // found it. An empty result shows that the whole line was dropped, which leaves the entry
  // without a name.
  EXPECT_EQ(NameOf(Key({10, 0, 0, 2})), "");
}

}  // namespace
