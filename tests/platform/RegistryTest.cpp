/*
 * Exercises a file-backed registry by changing keys and values through TRegistry, then comparing
 * what the cache, the hive file and a fresh object report. Many cases follow one path: write, drop
 * the shared cache with ResetRegistryCache, then read again so that the answer must come from
 * disk. Others put hand-made bytes in the hive's place first and check what the reader accepts,
 * refuses and writes back. The settings folder, the cache and the save hook belong to the whole
 * process, so the fixture sets them up and restores them around each case.
 */
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <variant>

#include "TestEnv.h"
#include "platform/Registry.h"
#include "platform/Folders.h"

namespace {

namespace fs = std::filesystem;

// Every case gets its own settings folder and a cold cache.
class RegistryTest : public ::testing::Test {
 protected:
  // The cache has to be dropped after the variable changes, because hive data cached from an
  // earlier case would otherwise answer for the new, empty folder.
  void SetUp() override {
    FConfig = testenv::MakeTempDir("registry");
    setenv("XDG_CONFIG_HOME", FConfig.c_str(), 1);
    ResetRegistryCache();
  }
  // The hook is cleared here as well as in the case that sets it: a failed ASSERT returns from the
  // test body at once, but TearDown still runs. A hook left behind would make saves fail in later
  // cases.
  void TearDown() override {
    SetRegistrySaveHook({});
    setenv("XDG_CONFIG_HOME", testenv::ConfigHome().c_str(), 1);
    ResetRegistryCache();
  }
  std::string HivePath() const { return HiveFileName(THive::CurrentUser); }
  // Replaces the whole hive file behind the registry's back. The folder is created first because
  // no save may have made it yet, and the cache is reset so that the next access parses these
  // bytes instead of serving older data.
  void WriteHive(const std::string& bytes) {
    fs::create_directories(WindowsDirectory());
    testenv::WriteFileBytes(HivePath(), bytes);
    ResetRegistryCache();
  }
  std::string FConfig;
};

// What every hive begins with; the damage is in what follows.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

using TValue = std::variant<std::string, int32_t, bool, std::vector<uint8_t>>;

// The alternative held in Value decides which typed write and read the case goes through, so
// int32_t{0} and false are different cases.
struct TRoundTripCase {
  std::string Name;
  TValue Value;
};

// Dispatches on the exact type held, with no conversion: true goes to WriteBool and not to
// WriteInteger. The last line needs no test, since the byte vector is the only alternative left
// and std::get cannot throw there.
bool WriteValue(TRegistry& reg, const std::string& name, const TValue& v) {
  if (auto s = std::get_if<std::string>(&v)) return reg.WriteString(name, *s);
  if (auto i = std::get_if<int32_t>(&v)) return reg.WriteInteger(name, *i);
  if (auto b = std::get_if<bool>(&v)) return reg.WriteBool(name, *b);
  return reg.WriteBinary(name, std::get<std::vector<uint8_t>>(v));
}

// The type held by like picks the reader; its contents are ignored. A missing value, or one the
// typed reader refuses, gives nullopt, which never equals an expected TValue, so a plain EXPECT_EQ
// covers presence, type and data together.
std::optional<TValue> ReadValue(const TRegistry& reg, const std::string& name, const TValue& like) {
  if (std::holds_alternative<std::string>(like)) {
    if (auto s = reg.ReadString(name)) return TValue(*s);
  } else if (std::holds_alternative<int32_t>(like)) {
    if (auto i = reg.ReadInteger(name)) return TValue(*i);
  } else if (std::holds_alternative<bool>(like)) {
    if (auto b = reg.ReadBool(name)) return TValue(*b);
  } else if (auto bytes = reg.ReadBinary(name)) {
    return TValue(*bytes);
  }
  return std::nullopt;
}

std::vector<uint8_t> AllByteValues() {
  std::vector<uint8_t> v(256);
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int i = 0; i < 256; ++i) v[i] = static_cast<uint8_t>(i);
  return v;
}

// The values are chosen to upset a line-based, quoted text format: line breaks, a backslash just
// before the closing quote, text that looks like a section header, bytes above 0x7F, and the
// limits of int32_t. Names must stay distinct even when case is ignored, or two cases would share
// one value and the final count would not match.
TEST_F(RegistryTest, EveryValueKindSurvivesSaveAndReload) {
  const std::vector<TRoundTripCase> cases = {
      {"Plain", std::string("Hello")},
      {"Empty", std::string("")},
      {"Path", std::string("C:\\Traces\\\"odd\" name.cap")},
      {"Lines", std::string("one\r\ntwo\nthree\tfour")},
      {"Latin1", std::string("Caf\xE9 \xFF")},
      {"Trailing backslash", std::string("C:\\")},
      {"Brackets", std::string("[HKEY_CURRENT_USER\\Fake]")},
      {"", std::string("default text")},
      {"Zero", int32_t{0}},
      {"Minus one", int32_t{-1}},
      {"Lowest", std::numeric_limits<int32_t>::min()},
      {"Highest", std::numeric_limits<int32_t>::max()},
      {"True", true},
      {"False", false},
      {"No bytes", std::vector<uint8_t>{}},
      {"All bytes", AllByteValues()},
      {"name with \"quotes\" and \\", std::string("v")},
  };
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Orvo Group\\Pelorant\\Round Trip", true));
    for (const auto& c : cases) ASSERT_TRUE(WriteValue(reg, c.Name, c.Value)) << c.Name;
    // Another object sees the writes at once: the hive is cached once.
    TRegistry other;
    ASSERT_TRUE(other.OpenKeyReadOnly("\\Software\\Orvo Group\\Pelorant\\Round Trip"));
    for (const auto& c : cases) EXPECT_EQ(ReadValue(other, c.Name, c.Value), c.Value) << c.Name;
  }
  ResetRegistryCache();  // now everything comes from the file
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Orvo Group\\Pelorant\\Round Trip"));
  for (const auto& c : cases) EXPECT_EQ(ReadValue(reg, c.Name, c.Value), c.Value) << c.Name;
  // Catches extra or doubled entries, which the lookups by name above would not reveal.
  EXPECT_EQ(reg.GetValueNames().size(), cases.size());
}

// The empty name and the name "@" must not collide: the first is stored as a bare @, while the
// second has to remain an ordinary named value. The path has no leading backslash, yet with no key
// open it resolves from the hive root, as the absolute path used after the reset confirms.
TEST_F(RegistryTest, DefaultValueIsWrittenAsAtAndListedAsEmptyName) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\App Paths\\EP.EXE", true));
  EXPECT_FALSE(reg.ValueExists(""));
  ASSERT_TRUE(reg.WriteString("", "C:\\EP\\EP.EXE"));
  ASSERT_TRUE(reg.WriteString("@", "a value named at"));
  // In the file each backslash is doubled, so the line reads @="C:\\EP\\EP.EXE". The newlines in
  // the pattern pin it to a complete line ending in a bare LF.
  EXPECT_NE(testenv::ReadFileBytes(HivePath()).find("\n@=\"C:\\\\EP\\\\EP.EXE\"\n"), std::string::npos);
  ResetRegistryCache();
  TRegistry again;
  ASSERT_TRUE(again.OpenKey("\\Software\\App Paths\\EP.EXE", false));
  EXPECT_EQ(again.ReadString(""), "C:\\EP\\EP.EXE");
  EXPECT_EQ(again.ReadString("@"), "a value named at");
  std::vector<std::string> names = again.GetValueNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), ""), 1);
}

// The first spelling wins: writing "LAST DIRECTORY" replaces the data with "/b" but leaves the
// name as "Last Directory". In the same way CurrentPath reports the stored spelling of the key,
// not the one passed to OpenKey.
TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirWrittenCase) {
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Orvo Group\\Pelorant\\Recent Files", true));
    ASSERT_TRUE(reg.WriteString("Last Directory", "/a"));
    ASSERT_TRUE(reg.WriteString("LAST DIRECTORY", "/b"));  // same value
  }
  ResetRegistryCache();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\orvo group\\PELORANT\\recent files", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Orvo Group\\Pelorant\\Recent Files");
  EXPECT_EQ(reg.ReadString("last directory"), "/b");
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"Last Directory"});
  EXPECT_TRUE(reg.KeyExists("\\software\\ORVO GROUP"));
  ASSERT_TRUE(reg.OpenKey("\\software", false));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Orvo Group"});
}

TEST_F(RegistryTest, KeysAndValuesAreListedAndDeleted) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Test", true));
  ASSERT_TRUE(reg.OpenKey("Alpha\\Deep", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\Test\\Alpha\\Deep");
  ASSERT_TRUE(reg.WriteInteger("Level", 3));
  // The leading backslash makes the path absolute; without it Beta would be created under
  // Alpha\Deep, which is still open.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Test\\Beta", true));
  ASSERT_TRUE(reg.WriteString("One", "1"));
  ASSERT_TRUE(reg.WriteString("Two", "2"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Test", false));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Alpha", "Beta"}));  // direct subkeys only

  ASSERT_TRUE(reg.OpenKey("Beta", false));
  EXPECT_TRUE(reg.DeleteValue("one"));
  EXPECT_FALSE(reg.DeleteValue("One"));  // already gone
  EXPECT_EQ(reg.GetValueNames(), std::vector<std::string>{"Two"});

  EXPECT_TRUE(reg.DeleteKey("\\Software\\Test\\Alpha"));  // with its subkeys
  EXPECT_FALSE(reg.KeyExists("\\Software\\Test\\Alpha\\Deep"));
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Test\\Alpha"));
  EXPECT_FALSE(reg.DeleteKey("\\"));  // the hive itself stays

  // The listing and the failed open below now show that the deletions reached the file and not
  // just the cache.
  ResetRegistryCache();
  TRegistry fresh;
  ASSERT_TRUE(fresh.OpenKey("\\Software\\Test", false));
  EXPECT_EQ(fresh.GetKeyNames(), std::vector<std::string>{"Beta"});
  EXPECT_FALSE(fresh.OpenKey("Alpha", false));
  EXPECT_EQ(fresh.CurrentPath(), "Software\\Test");  // a failed open keeps the key
}

// A failed open must neither create the key nor cause a save, hence the check that the hive file
// does not exist yet.
TEST_F(RegistryTest, OpenWithoutCreateLeavesNoTrace) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\Missing"));
  EXPECT_FALSE(fs::exists(HivePath()));
  EXPECT_FALSE(reg.WriteString("x", "y"));  // no key open
  ASSERT_TRUE(reg.OpenKey("\\Software\\Present", true));
  // Reopening the same key read-only takes away the write access this object had a line earlier,
  // so both changes to values fail although the key exists.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Present"));
  EXPECT_FALSE(reg.WriteString("x", "y"));
  EXPECT_FALSE(reg.DeleteValue("x"));
  // A deleted open key is not brought back by a write.
  TRegistry other;
  ASSERT_TRUE(other.OpenKey("\\Software\\Present", false));
  // Deleting by path works even though reg holds this key read-only; the open mode governs changes
  // to values. The object in other still has the key open for writing, and its write must fail
  // instead of creating the key again.
  ASSERT_TRUE(reg.DeleteKey("\\Software\\Present"));
  EXPECT_FALSE(other.WriteInteger("x", 1));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Present"));
}

// Typed reads never convert: the text "12" is not a number, and the number 12 is not text.
// ValueExists looks at the name alone, so it can be true while a typed read returns nothing.
TEST_F(RegistryTest, ValueOfAnotherTypeReadsAsMissing) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Types", true));
  ASSERT_TRUE(reg.WriteString("Text", "12"));
  ASSERT_TRUE(reg.WriteInteger("Number", 12));
  ASSERT_TRUE(reg.WriteBinary("Blob", {1, 2, 3, 4}));
  EXPECT_FALSE(reg.ReadInteger("Text"));
  EXPECT_FALSE(reg.ReadBool("Text"));
  EXPECT_FALSE(reg.ReadBinary("Text"));
  EXPECT_FALSE(reg.ReadString("Number"));
  EXPECT_FALSE(reg.ReadBinary("Number"));
  EXPECT_FALSE(reg.ReadString("Blob"));
  EXPECT_FALSE(reg.ReadInteger("Blob"));  // four bytes are still not a dword
  EXPECT_TRUE(reg.ValueExists("Blob"));
}

// Covers syntax that the registry's own saves need not produce: a byte order mark, CRLF line ends,
// a comment, spaces around the equals sign, short dwords and a continued hex line. dword:0000000A
// reads as 10 and dword:ff as 255; the bytes 01,02 and 03,04 on two lines join into {1, 2, 3, 4}.
// The section of another hive is not taken into the user's hive.
TEST_F(RegistryTest, ReadsAnExportWrittenByHand) {
  WriteHive(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
      "; a comment\r\n"
      "[HKEY_CURRENT_USER\\Software\\Orvo Group\\Pelorant\\Visualizer]\r\n"
      "\"Name\"=\"C:\\\\x \\\"y\\\"\"\r\n"
      "\"Count\"=dword:0000000A\r\n"
      "\"Small\" = dword:ff\r\n"
      "\"Font\"=hex:01,02,\\\r\n"
      "  03,04\r\n"
      "\"Expand\"=hex(2):41,00,00,00\r\n"
      "@=\"dflt\"\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Other hive]\r\n"
      "\"Foreign\"=\"x\"\r\n");
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Orvo Group\\Pelorant\\Visualizer"));
  EXPECT_EQ(reg.ReadString("Name"), "C:\\x \"y\"");
  EXPECT_EQ(reg.ReadInteger("Count"), 10);
  EXPECT_EQ(reg.ReadInteger("Small"), 255);
  EXPECT_EQ(reg.ReadBinary("Font"), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_TRUE(reg.ValueExists("Expand"));
  EXPECT_FALSE(reg.ReadString("Expand"));
  EXPECT_FALSE(reg.ReadBinary("Expand"));
  EXPECT_EQ(reg.ReadString(""), "dflt");
  EXPECT_FALSE(reg.KeyExists("\\Software\\Other hive"));
  // A value of a type we do not read survives a save.
  TRegistry writer;
  ASSERT_TRUE(writer.OpenKey("\\Software\\Orvo Group\\Pelorant\\Visualizer", false));
  // Changing Count writes the hive out again, so the hex(2) entry has to be carried through in its
  // original form even though no typed read returns it.
  ASSERT_TRUE(writer.WriteInteger("Count", 11));
  EXPECT_NE(testenv::ReadFileBytes(HivePath()).find("\"Expand\"=hex(2):41,00,00,00"), std::string::npos);
}

// The C++ standard fixes the output of mt19937 for a given seed, so a failing case gives the same
// bytes on each run.
std::string RandomBytes(unsigned seed, size_t n) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Damage costs only the entries it touches. Values after a broken section header or a deletion
// entry are dropped and not credited to the key before them, and the deletion entry does not
// remove Good. A value ahead of the first section has no key and is dropped too. The header is
// intact in each case, so the reader gets past it to the damage.
TEST_F(RegistryTest, DamagedHiveReadsWithoutCrashAndStaysUntilWritten) {
  const std::string good = "[HKEY_CURRENT_USER\\Software\\Good]\n\"Kept\"=dword:00000007\n";
  const std::vector<std::string> damaged = {
      RandomBytes(1, 4096),
      RandomBytes(2, 100000),
      std::string(5000, '\\'),
      std::string(3000, '[') + "\n" + std::string(3000, '"'),
      good + "\"Bad1\"=dword:123456789\n\"Bad2\"=hex:1,2\n\"Bad3\"=\"open\n\"Bad4\"=junk\n"
             "\"Bad5\"=hex:01,02,\n\"Bad6\"=\"x\\",
      good + "[HKEY_CURRENT_USER\\Software\\Good\n\"Bad1\"=\"in a broken section\"\n",
      good + "\"Bad1\"=dword:-1\n\"Bad2\"=dword:\n\"Bad3\"=hex:zz\n[-HKEY_CURRENT_USER\\Software\\Good]\n"
             "\"Bad4\"=\"after a deletion entry\"\n",
      "\"Bad1\"=\"outside any key\"\n" + good,
  };
  for (size_t i = 0; i < damaged.size(); ++i) {
    SCOPED_TRACE(i);
    WriteHive(kHeader + damaged[i]);
    TRegistry reg;
    // The expectation comes from the text itself: entries that contain the good block must yield
    // the key with its value 7, and the rest must yield no such key.
    bool isGood = damaged[i].find(good) != std::string::npos;
    EXPECT_EQ(reg.OpenKeyReadOnly("\\Software\\Good"), isGood);
    if (isGood) {
      EXPECT_EQ(reg.ReadInteger("Kept"), 7);
      for (const char* bad : {"Bad1", "Bad2", "Bad3", "Bad4", "Bad5"}) EXPECT_FALSE(reg.ValueExists(bad)) << bad;
    }
    // The results are ignored; these calls only have to return on whatever was parsed.
    reg.GetKeyNames();
    reg.KeyExists("\\Software\\Anything");
    EXPECT_FALSE(reg.OpenKey("\\Software\\Missing", false));
    EXPECT_EQ(testenv::ReadFileBytes(HivePath()), kHeader + damaged[i]);  // reading never rewrites

    // Creating a key triggers a save, which replaces the damaged file with what was understood
    // plus the new key. Good must therefore be found after the reset exactly when it was readable
    // before.
    ASSERT_TRUE(reg.OpenKey("\\Software\\New", true));
    ASSERT_TRUE(reg.WriteString("After", "written"));
    ResetRegistryCache();
    TRegistry again;
    ASSERT_TRUE(again.OpenKeyReadOnly("\\Software\\New"));
    EXPECT_EQ(again.ReadString("After"), "written");
    EXPECT_EQ(again.KeyExists("\\Software\\Good"), isGood);
  }
}

// "key" or "key|value name" is in the user hive.
bool Stored(const std::string& entry) {
  // Splits at the first bar: "Software\Big|Big" asks for value Big in \Software\Big. Without a
  // bar, find gives npos, substr takes the whole entry, and the key alone is enough. Opening
  // read-only keeps the check from creating what it looks for.
  const size_t bar = entry.find('|');
  TRegistry reg;
  if (!reg.OpenKeyReadOnly("\\" + entry.substr(0, bar))) return false;
  return bar == std::string::npos || reg.ValueExists(entry.substr(bar + 1));
}

// Builds a path with the given number of levels: Chain(3, 2) is "ka\kb\kc". The final letter
// repeats after 26 levels, which is harmless because equal names then sit at different depths.
// nameLength must be at least 1, since 0 would wrap the unsigned subtraction to a huge length.
std::string Chain(size_t levels, size_t nameLength) {
  std::string path;
  for (size_t i = 0; i < levels; ++i) {
    if (i) path += '\\';
    path += std::string(nameLength - 1, 'k') + static_cast<char>('a' + i % 26);
  }
  return path;
}

// Produces raw header text, so a test hive can contain keys that OpenKey would refuse to create.
std::string Section(const std::string& path) { return "[HKEY_CURRENT_USER\\" + path + "]\n"; }

// Each piece of extreme input sits between two ordinary sections, and both must still be found, so
// refusing one section may not stop the reader. For paths that are too deep, the first level is
// listed as absent: a refused path must not leave its upper levels behind as keys.
TEST_F(RegistryTest, HostileHiveReadsWhatIsValidAndSavesAFileTheReaderTakesWhole) {
  struct TCase {
    const char* What;
    std::string Text;
    std::vector<std::string> Present;  // key paths, or key|value
    std::vector<std::string> Absent;
  };
  const std::string deep512 = Chain(512, 8);
  // At 255 characters the key name is at the limit, while the value name beneath it has 300 and is
  // still kept: the limit for key names does not apply to value names.
  const std::string name255 = "Software\\" + std::string(255, 'n');
  const std::vector<TCase> cases = {
      {"100,000 levels", Section(Chain(100000, 1)) + "\"Deep\"=\"x\"\n", {}, {Chain(1, 1)}},
      {"600 levels", Section(Chain(600, 3)) + "\"Deep\"=\"x\"\n", {}, {Chain(1, 3)}},
      {"512 levels", Section(deep512) + "\"Deep\"=\"x\"\n", {deep512 + "|Deep"}, {}},
      {"300-character key name",
       Section("Software\\" + std::string(300, 'n')) + "\"In\"=\"x\"\n" + Section(name255) + "\"" +
           std::string(300, 'v') + "\"=\"kept\"\n",
       {name255 + "|" + std::string(300, 'v')},
       {"Software\\" + std::string(300, 'n')}},
      {"50 MB value", Section("Software\\Big") + "\"Big\"=\"" + std::string(50 << 20, 'x') + "\"\n",
       {"Software\\Big|Big"}, {}},
      {"random bytes", RandomBytes(3, 1 << 20), {}, {}},
  };
  const std::string before = Section("Software\\Before") + "\"Kept\"=dword:00000001\n\n";
  // The leading line breaks end whatever the case's text left open, such as random bytes without a
  // final newline, so this header starts on its own line.
  const std::string after = "\n\n" + Section("Software\\After") + "\"Kept\"=dword:00000002\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string text = kHeader + before + c.Text + after;
    WriteHive(text);
    std::vector<std::string> present = c.Present;
    present.insert(present.end(), {"Software\\Before|Kept", "Software\\After|Kept"});
    for (const auto& entry : present) EXPECT_TRUE(Stored(entry)) << entry.substr(0, 80);
    for (const auto& entry : c.Absent) EXPECT_FALSE(Stored(entry)) << entry.substr(0, 80);

    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\Software\\Written", true));
    ASSERT_TRUE(reg.WriteString("After", "a save"));
    // The 512-level case is where the size matters. Its path has 512 * 8 + 511 = 4607 characters;
    // a section for each level would add up to over a million, far beyond the 1000 bytes of slack.
    const std::string saved = testenv::ReadFileBytes(HivePath());
    // Each key is written once with its path, not once per level above it.
    EXPECT_LT(saved.size(), text.size() + 1000);

    // Read back and saved again, the file comes out the same: the reader
    // took all of it.
    ResetRegistryCache();
    for (const auto& entry : present) EXPECT_TRUE(Stored(entry)) << entry.substr(0, 80);
    ASSERT_TRUE(reg.OpenKey("\\Software\\Written", false));
    ASSERT_TRUE(reg.WriteString("After", "a save"));
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both files, which exceed 50 MB
    // in one case.
    EXPECT_TRUE(testenv::ReadFileBytes(HivePath()) == saved) << "the saved file does not read back whole";
  }
}

// The writer has to hold to the reader's limits, or a key would exist in the cache and vanish at
// the next load. Each case is therefore checked twice: by the result of OpenKey and by KeyExists
// after a reset. A line break is refused because a section header occupies one line.
TEST_F(RegistryTest, KeysAndValuesTheReaderWouldRefuseAreNotWritten) {
  struct TCase {
    const char* What;
    std::string Path;
    bool Made;
  };
  // This name is 255 characters but 510 bytes in UTF-8, which shows that the limit counts
  // characters and not bytes.
  const std::string twoByteName = [] {
    std::string s;
    for (int i = 0; i < 255; ++i) s += "\xC3\xA9";
    return s;
  }();
  const std::vector<TCase> cases = {
      {"512 levels", Chain(512, 2), true},
      {"513 levels", Chain(513, 2), false},
      {"255 characters", std::string(255, 'n'), true},
      {"256 characters", std::string(256, 'n'), false},
      {"255 two-byte characters", twoByteName, true},
      {"a line break", "Line\nBreak", false},
  };
  // The cases share one hive. The 513-level path therefore extends the 512 levels made just before
  // it, and is refused although only one level is new.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TRegistry reg;
    EXPECT_EQ(reg.OpenKey("\\" + c.Path, true), c.Made);
    ResetRegistryCache();
    EXPECT_EQ(reg.KeyExists("\\" + c.Path), c.Made);
  }
  // Relative to an open key the depth counts from the hive.
  TRegistry reg;
  // 500 + 13 = 513 levels is one too many, while 500 + 12 = 512 just fits. The second relative
  // open relies on the failed one leaving the 500-level key open.
  ASSERT_TRUE(reg.OpenKey("\\" + Chain(500, 2), true));
  EXPECT_FALSE(reg.OpenKey(Chain(13, 3), true));
  EXPECT_TRUE(reg.OpenKey(Chain(12, 3), true));

  // A value that would make the file larger than the reader takes fails,
  // and the file stays as it was.
  ASSERT_TRUE(reg.OpenKey("\\Software\\Huge", true));
  const std::string file = testenv::ReadFileBytes(HivePath());
  // 65 << 20 is 68,157,440 characters, more than the 50 << 20 that another case loads
  // successfully. The value must also be gone from the cache, or the object would report data that
  // the file lacks.
  EXPECT_FALSE(reg.WriteString("Huge", std::string(65 << 20, 'h')));
  EXPECT_FALSE(reg.ValueExists("Huge"));
  EXPECT_EQ(testenv::ReadFileBytes(HivePath()), file);
}

TEST_F(RegistryTest, InterruptedSaveLeavesThePreviousFile) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Save", true));
  ASSERT_TRUE(reg.WriteString("Value", "before"));
  const std::string before = testenv::ReadFileBytes(HivePath());

  // The temporary file is cut short and the save stops before the rename.
  SetRegistrySaveHook([](const std::string& temp) {
    // Ten bytes stand for a write that was cut off; returning false then makes the save give up,
    // so the damaged temporary file must never take the hive's name.
    fs::resize_file(temp, 10);
    return false;
  });
  // Overwriting a value, adding one, creating a key and deleting a key each save on their own.
  // Each must report the failure and undo its change in the cache, as the checks below confirm.
  EXPECT_FALSE(reg.WriteString("Value", "after"));
  EXPECT_FALSE(reg.WriteInteger("Other", 1));
  EXPECT_FALSE(reg.OpenKey("\\Software\\Save\\Child", true));
  EXPECT_FALSE(reg.DeleteKey("\\Software\\Save"));
  SetRegistrySaveHook({});

  EXPECT_EQ(testenv::ReadFileBytes(HivePath()), before);
  EXPECT_EQ(reg.ReadString("Value"), "before");  // the cache kept what the file holds
  EXPECT_FALSE(reg.ValueExists("Other"));
  EXPECT_FALSE(reg.KeyExists("\\Software\\Save\\Child"));
  // Besides the hive only its .lock file may remain in the folder.
  for (const auto& entry : fs::directory_iterator(WindowsDirectory()))  // no temporary file left
    EXPECT_TRUE(entry.path().filename() == "HKEY_CURRENT_USER.reg" ||
                entry.path().filename() == "HKEY_CURRENT_USER.reg.lock")
        << entry.path();
  ResetRegistryCache();
  TRegistry again;
  ASSERT_TRUE(again.OpenKey("\\Software\\Save", false));
  EXPECT_EQ(again.ReadString("Value"), "before");
}

TEST_F(RegistryTest, PipeInTheHivesPlaceReadsAsEmptyWithoutWaiting) {
  fs::create_directories(WindowsDirectory());
  // A blocking open of a FIFO for reading waits until a writer appears, and none ever does here,
  // so a reader that opened it in the ordinary way would hang the test.
  ASSERT_EQ(mkfifo(HivePath().c_str(), 0600), 0);
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\Software\\Any"));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Any", true));  // replaces it with a hive file
  ResetRegistryCache();
  EXPECT_TRUE(reg.KeyExists("\\Software\\Any"));
}

// The first save has to create the folder, which is impossible where a regular file has the same
// path. OpenKey must report that, and the key must not linger in the cache.
TEST_F(RegistryTest, SaveFailsWhenTheFolderCannotBeMade) {
  // The settings folder's place is taken by a file.
  testenv::WriteFileBytes(WindowsDirectory(), "not a folder");
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey("\\Software\\X", true));
  EXPECT_FALSE(reg.KeyExists("\\Software\\X"));
}

// Both hives are in use at once with the same path and value name, so a shared cache entry or file
// would let "machine" overwrite "user".
TEST_F(RegistryTest, HivesAreSeparateFiles) {
  TRegistry user(THive::CurrentUser), machine(THive::LocalMachine);
  ASSERT_TRUE(user.OpenKey("\\Software\\Shared Name", true));
  ASSERT_TRUE(user.WriteString("Where", "user"));
  ASSERT_TRUE(machine.OpenKey("\\Software\\Shared Name", true));
  ASSERT_TRUE(machine.WriteString("Where", "machine"));
  EXPECT_EQ(user.ReadString("Where"), "user");
  EXPECT_TRUE(fs::exists(WindowsDirectory() + "/HKEY_LOCAL_MACHINE.reg"));
  machine.SetRootKey(THive::ClassesRoot);  // closes the key
  EXPECT_FALSE(machine.ReadString("Where"));
  // The key is still in the LocalMachine hive; it is not found because lookups now go to
  // ClassesRoot, which has contents of its own.
  EXPECT_FALSE(machine.KeyExists("\\Software\\Shared Name"));
}

}  // namespace
