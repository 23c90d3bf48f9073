// The desktop entries and MIME definitions made from the class-root verbs.
#include <QFile>
#include <algorithm>
#include <cstdlib>
#include <QXmlStreamReader>
#include <filesystem>
#include <set>

#include "RegToolTestSupport.h"
#include "TestEnv.h"
#include "platform/DesktopVerbs.h"

namespace fs = std::filesystem;

namespace {

// The system's database gives some extensions a type: one only in upper
// case, one that the user's database drops, one by a wildcard; the user's
// database adds one and still holds a type of ours from an earlier run.
const char* kSystemGlobs =
    "# generated\n"
    "50:application/vnd.tcpdump.pcap:*.cap\n"
    "50:application/vnd.tcpdump.pcap:*.dmp\n"
    "50:application/x-etherpeek:*.pkt\n"
    "50:application/x-etherpeek:*.tpc\n"
    "50:text/x-upper-only:*.TRC:cs\n"
    "50:application/x-dropped:*.eth\n"
    "40:application/x-wild:*.[st]04\n"
    "60:application/x-longer:*.bfr.gz\n"
    "garbage without fields\n"
    "50:bad type;x:*.an1\n";
// The bare TRF pattern has no cs flag, so it also matches a lower-case .trf, whereas the system's
// *.TRC:cs leaves .trc without a type. The __NOGLOBS__ line takes away the patterns the system
// gave that type, which leaves .eth with none.
const char* kUserGlobs =
    "0:application/x-dropped:__NOGLOBS__\n"
    "50:application/x-user-trf:*.TRF\n"
    "50:application/x-pelorant-an1:*.an1\n";

// Puts a known MIME database before each test: kSystemGlobs in the system's data folder and
// kUserGlobs in the user's, so the type of each extension follows from these two tables and not
// from the machine.
class TDesktopVerbsTest : public TRegToolTest {
 protected:
  void SetUp() override {
    // The base must run first, as it sets FSystem and FData and makes the system's mime folder.
    // The user's mime folder is not made there, so it is created below.
    TRegToolTest::SetUp();
    testenv::WriteFileBytes(FSystem + "/mime/globs2", kSystemGlobs);
    fs::create_directories(FData + "/mime");
    testenv::WriteFileBytes(FData + "/mime/globs2", kUserGlobs);
  }
  // Takes the verb's key or its caption. The tests reach the entry for "Open with Analyzer"
  // through the key Open_with_Analyzer.
  std::string Entry(const std::string& verbKey) const {
    return FData + "/applications/" + DesktopEntryFileName(verbKey);
  }
};

std::set<std::string> MimeTypesOf(const TDesktopEntry& entry) {
  std::set<std::string> types;
  std::string list = entry.Get("MimeType");
  size_t i = 0;
  while (i < list.size()) {
    size_t j = list.find(';', i);
    if (j == std::string::npos) j = list.size();
    if (j > i) types.insert(list.substr(i, j - i));
    i = j + 1;
  }
  return types;
}

// type -> glob of every definition in a MIME package file.
std::map<std::string, std::string> DefinedTypes(const std::string& path) {
  std::map<std::string, std::string> types;
  QFile file(QString::fromStdString(path));
  // A file that cannot be opened gives the same empty map as one without definitions, so a test
  // that cares whether the file is there checks that separately.
  if (!file.open(QIODevice::ReadOnly)) return types;
  QXmlStreamReader xml(&file);
  std::string current;
  while (!xml.atEnd()) {
    if (xml.readNext() != QXmlStreamReader::StartElement) continue;
    // A glob element stands inside its mime-type element, so the type read last is the one the
    // glob belongs to. A second glob for the same type would replace the first in the map.
    if (xml.name() == u"mime-type") current = xml.attributes().value("type").toString().toStdString();
    if (xml.name() == u"glob") types[current] = xml.attributes().value("pattern").toString().toStdString();
  }
  // The reader also counts as at its end after a parse error, so without this check a broken file
  // would pass as a short one.
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
  return types;
}

// Each case stands for one rule of the lookup: s04 matches the wildcard *.[st]04, while bfr gets
// nothing from *.bfr.gz because that pattern needs the longer ending.
TEST_F(TDesktopVerbsTest, ExtensionsGetTheTypesTheMimeDatabaseGivesThem) {
  const struct {
    std::string Ext;
    std::vector<std::string> Types;
  } cases[] = {
      {"cap", {"application/vnd.tcpdump.pcap"}},
      {"CAP", {"application/vnd.tcpdump.pcap"}},
      {"pkt", {"application/x-etherpeek"}},
      {"trc", {}},  // the database knows only ".TRC"
      {"eth", {}},  // dropped by the user's database
      {"s04", {"application/x-wild"}},
      {"bfr", {}},
      {"an1", {}},  // only our own type and a malformed line
      {"trf", {"application/x-user-trf"}},
      {"trn", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(MimeTypesOfExtension(c.Ext), c.Types) << c.Ext;
}

TEST_F(TDesktopVerbsTest, OneEntryListsTheTypesOfAllEighteenAndOnlyNewTypesAreDefined) {
  fs::create_directories(FData + "/applications");
  // An entry with our prefix but no verb behind it has to go in the run below, while
  // other.desktop, which lacks the prefix, has to stay.
  testenv::WriteFileBytes(FData + "/applications/pelorant-shell-Gone.desktop", "[Desktop Entry]\n");
  testenv::WriteFileBytes(FData + "/applications/other.desktop", "[Desktop Entry]\n");
  ASSERT_EQ(Run({"Open with Analyzer", FProgram, FLog}), vsAllRegistered);

  // The extensions for which neither table gives a usable type. Each needs a definition of our
  // own, such as application/x-pelorant-an1 with the glob *.an1.
  const std::vector<std::string> own = {"an1", "bfr", "dat", "dgc", "enc", "enf",
                                        "eth", "ftp", "tr1", "trc", "trn"};
  std::set<std::string> expected = {"application/vnd.tcpdump.pcap", "application/x-etherpeek",
                                    "application/x-wild", "application/x-user-trf"};
  for (const std::string& ext : own) expected.insert("application/x-pelorant-" + ext);

  TDesktopEntry entry = ReadDesktopEntry(Entry("Open_with_Analyzer"));
  EXPECT_EQ(entry.Group, "[Desktop Entry]");
  EXPECT_EQ(entry.Get("Type"), "Application");
  EXPECT_EQ(entry.Get("Name"), "Open with Analyzer");
  EXPECT_EQ(SplitExec(entry.Get("Exec")), (std::vector<std::string>{FProgram, "%f"}));
  EXPECT_EQ(entry.Get("NoDisplay"), "true");
  EXPECT_EQ(MimeTypesOf(entry), expected);

  std::map<std::string, std::string> defined = DefinedTypes(MimePackageFile());
  std::map<std::string, std::string> expectedDefined;
  for (const std::string& ext : own) expectedDefined["application/x-pelorant-" + ext] = "*." + ext;
  EXPECT_EQ(defined, expectedDefined);
  EXPECT_NE(testenv::ReadFileBytes(MimePackageFile()).find("<comment>AN1 File</comment>"), std::string::npos);
  // The comparison fixes the order and the number of calls as well: one update of the applications
  // folder, then one of the mime folder.
  const std::vector<std::vector<std::string>> bothUpdates = {
      {"update-desktop-database", FData + "/applications"}, {"update-mime-database", FData + "/mime"}};
  EXPECT_EQ(FUpdates, bothUpdates);

  EXPECT_FALSE(fs::exists(FData + "/applications/pelorant-shell-Gone.desktop"));
  EXPECT_TRUE(fs::exists(FData + "/applications/other.desktop"));
  for (const std::string& f : FilesBelowRoot())
    EXPECT_EQ(f.find("mimeapps.list"), std::string::npos) << "no default application is set";

  // Once the system gives ".an1" a type, ours goes and the entry lists it.
  testenv::WriteFileBytes(FSystem + "/mime/globs2", std::string(kSystemGlobs) + "50:application/x-sys-an1:*.an1\n");
  // Forgets the calls of the registration, so the comparison at the end sees only those of the
  // second publishing.
  FUpdates.clear();
  // Publishes again from the verbs already in the hive. Nothing there has changed, so the
  // different outcome comes from the system's new glob alone.
  ASSERT_TRUE(PublishShellVerbs());
  expected.erase("application/x-pelorant-an1");
  expected.insert("application/x-sys-an1");
  EXPECT_EQ(MimeTypesOf(ReadDesktopEntry(Entry("Open_with_Analyzer"))), expected);
  EXPECT_EQ(DefinedTypes(MimePackageFile()).count("application/x-pelorant-an1"), 0u);
  EXPECT_EQ(FUpdates, bothUpdates);
}

TEST_F(TDesktopVerbsTest, EveryVerbOfTheHiveGetsAnEntryAndRemovedVerbsLoseTheirs) {
  // Programs the desktop can run: one found on the PATH, one by its path;
  // a verb whose program is missing, or is a folder, gets no entry.
  const std::string folder = fs::path(FProgram).parent_path().string();
  // The print verb is reached in two ways, through the file type capFile and directly below .pkt,
  // and both must end up in one entry. The other keys, apart from edit, must yield none: a missing
  // program, a folder, an unclosed quote, an extension with a blank, and a key that does not begin
  // with a dot.
  WriteHive(
      "[HKEY_CLASSES_ROOT\\.cap]\n@=\"capFile\"\n\n"
      "[HKEY_CLASSES_ROOT\\capFile\\shell\\print]\n@=\"Print it\"\n\n"
      "[HKEY_CLASSES_ROOT\\capFile\\shell\\print\\command]\n@=\"sh -P \\\"Office 1\\\" %1\"\n\n"
      "[HKEY_CLASSES_ROOT\\.pkt\\Shell\\print\\Command]\n@=\"sh -P \\\"Office 1\\\" %1\"\n\n"
      "[HKEY_CLASSES_ROOT\\.trc\\Shell\\edit\\Command]\n@=\"\\\"" + FProgram + "\\\" \\\"%1\\\"\"\n\n"
      "[HKEY_CLASSES_ROOT\\.enf\\Shell\\gone\\Command]\n@=\"/opt/missing/ed %1\"\n\n"
      "[HKEY_CLASSES_ROOT\\.enc\\Shell\\folder\\Command]\n@=\"\\\"" + folder + "\\\" \\\"%1\\\"\"\n\n"
      "[HKEY_CLASSES_ROOT\\.dmp\\Shell\\broken\\Command]\n@=\"\\\"unterminated %1\"\n\n"
      "[HKEY_CLASSES_ROOT\\.a b\\Shell\\odd\\Command]\n@=\"/opt/odd %1\"\n\n"
      "[HKEY_CLASSES_ROOT\\notAnExtension\\Shell\\hidden\\Command]\n@=\"/opt/hidden %1\"\n\n");
  ASSERT_TRUE(PublishShellVerbs());

  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(FData + "/applications")) files.push_back(e.path().filename());
  // A directory iterator gives names in no fixed order, so they are sorted before the comparison.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"pelorant-shell-edit.desktop", "pelorant-shell-print.desktop"}));

  TDesktopEntry print = ReadDesktopEntry(Entry("print"));
  EXPECT_EQ(print.Get("Name"), "Print it");
  // The %1 of the registry command has become %f, "Office 1" is still one argument, and sh keeps
  // its bare name instead of the path it was found under.
  EXPECT_EQ(SplitExec(print.Get("Exec")), (std::vector<std::string>{"sh", "-P", "Office 1", "%f"}));
  EXPECT_EQ(MimeTypesOf(print), (std::set<std::string>{"application/vnd.tcpdump.pcap", "application/x-etherpeek"}));
  TDesktopEntry edit = ReadDesktopEntry(Entry("edit"));
  // The edit verb has no text of its own in the hive, so its key serves as the name.
  EXPECT_EQ(edit.Get("Name"), "edit");
  EXPECT_EQ(MimeTypesOf(edit), std::set<std::string>{"application/x-pelorant-trc"});
  // Only .trc is defined. The verbs of .enf and .enc got no entry, so their extensions get no type
  // either.
  EXPECT_EQ(DefinedTypes(MimePackageFile()), (std::map<std::string, std::string>{{"application/x-pelorant-trc", "*.trc"}}));

  // Without verbs, our entries and definitions go, other files stay.
  WriteHive("[HKEY_CLASSES_ROOT\\.cap]\n@=\"capFile\"\n\n");
  ASSERT_TRUE(PublishShellVerbs());
  EXPECT_TRUE(fs::is_empty(FData + "/applications"));
  EXPECT_FALSE(fs::exists(MimePackageFile()));
  EXPECT_TRUE(fs::exists(FData + "/mime/globs2"));
}

TEST_F(TDesktopVerbsTest, ExecValuesQuoteAndEscapeByTheDesktopEntryRules) {
  const std::vector<std::string> args[] = {
      {"/opt/My Analyzer/run", "%f"},
      {"/opt/a\"b`c$d\\e%f", "%f"},
      {"/opt/x", "--flag=100%", "%f"},
      {"/opt/x\nExec=/bin/evil", "%f"},
  };
  // Arguments that can be written must come back unchanged through SplitExec. One with a line
  // break cannot be written, since what follows the break would be read as a line of its own, and
  // gives an empty value.
  for (const auto& argv : args) {
    std::string exec = DesktopExecValue(argv);
    if (argv[0].find('\n') != std::string::npos) {
      EXPECT_EQ(exec, "");
      continue;
    }
    EXPECT_EQ(SplitExec(exec), argv) << exec;
    EXPECT_EQ(exec.find_first_of("\n\r"), std::string::npos);
  }
  // Reserved characters are escaped, not merely tolerated by a lenient reader;
  // a backslash takes four, as the string escape comes on top.
  EXPECT_EQ(DesktopExecValue({"/opt/a\"b`c$d\\e%f", "%f"}), R"("/opt/a\\"b\\`c\\$d\\\\e%%f" %f)");
}

TEST_F(TDesktopVerbsTest, RealUpdatesMakeTheEntryFoundForOurTypesAndASecondRunChangesNothing) {
  for (const char* tool : {"update-mime-database", "update-desktop-database"})
    if (system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0)
      GTEST_SKIP() << tool << " missing";
  // An empty runner makes the real tools run in place of the recorder that SetUp installed.
  SetDatabaseUpdateRunner({});
  // Takes away the hand-written table, so the one read below can only come from
  // update-mime-database.
  fs::remove(FData + "/mime/globs2");
  ASSERT_EQ(Run({"Open", FProgram, FLog}), vsAllRegistered);
  std::string globs = testenv::ReadFileBytes(FData + "/mime/globs2");
  EXPECT_NE(globs.find("application/x-pelorant-an1:*.an1"), std::string::npos);
  EXPECT_EQ(MimeTypesOfExtension("an1"), std::vector<std::string>{}) << "our own types are not the system's";
  std::string index = testenv::ReadFileBytes(FData + "/applications/mimeinfo.cache");
  EXPECT_NE(index.find("application/x-pelorant-an1=" + DesktopEntryFileName("Open")), std::string::npos) << index;
  if (system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    std::string cmd = "desktop-file-validate '" + Entry("Open") + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }

  // The stamps are taken after the first run. An update that ran again would write the files anew
  // and move them, even if the contents came out the same.
  auto mimeStamp = fs::last_write_time(FData + "/mime/globs2");
  auto indexStamp = fs::last_write_time(FData + "/applications/mimeinfo.cache");
  std::string entry = testenv::ReadFileBytes(Entry("Open"));
  ASSERT_TRUE(PublishShellVerbs());
  EXPECT_EQ(fs::last_write_time(FData + "/mime/globs2"), mimeStamp) << "no update when nothing changed";
  EXPECT_EQ(fs::last_write_time(FData + "/applications/mimeinfo.cache"), indexStamp);
  EXPECT_EQ(testenv::ReadFileBytes(Entry("Open")), entry);
}

}  // namespace
