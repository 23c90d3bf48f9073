// What one registration run writes into the class root and its log, and the
// exit statuses.
#include <QSignalSpy>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "FileEntries.h"
#include "HiveFixture.h"
#include "PipeRelease.h"
#include "RegToolTestSupport.h"
#include "TestEnv.h"
#include "platform/Registry.h"

namespace fs = std::filesystem;

namespace {

// Each verb key gives two lines, both ended by CR LF, in the order the keys are passed. Eighteen
// keys therefore make 36 lines, the count that later cases check by newlines.
std::string ExpectedLog(const std::vector<std::string>& verbKeys) {
  std::string log;
  for (const std::string& k : verbKeys) log += "RegDB Tree: " + k + "\r\nRegDB Root: 0\r\n";
  return log;
}

// The hive before the run: an existing type with a description, verbs
// directly under ".pkt" ("Shell") and ".trc" ("shell"), orphans without a
// type, and a type named but missing.
const char* kPreparedHive =
    "[HKEY_CLASSES_ROOT\\.dat]\n@=\"DataTrace\"\n\n"
    "[HKEY_CLASSES_ROOT\\DataTrace]\n@=\"Recorded data\"\n\n"
    "[HKEY_CLASSES_ROOT\\.pkt]\n@=\"pktDocument\"\n\n"
    "[HKEY_CLASSES_ROOT\\.pkt\\Shell\\open\\Command]\n@=\"viewer \\\"%1\\\"\"\n\n"
    "[HKEY_CLASSES_ROOT\\.trc\\shell]\n\n"
    "[HKEY_CLASSES_ROOT\\.enc]\n\n"
    "[HKEY_CLASSES_ROOT\\.ftp]\n@=\"\"\n\n"
    "[HKEY_CLASSES_ROOT\\.dmp]\n@=\"dmpCapture\"\n\n";

TEST_F(TRegToolTest, RegistersEveryExtensionWhereItsKeyPointsAndLogsTheVerbKeys) {
  WriteHive(kPreparedHive);
  ASSERT_EQ(Run({"Open with Analyzer", FProgram, FLog}), vsAllRegistered);

  // Both parts stand in quotes: the program's folder has blanks in its name, and so may the file
  // put in place of %1.
  const std::string command = "\"" + FProgram + "\" \"%1\"";
  const struct {
    std::string Key, Default;
  } keys[] = {
      // a fresh extension
      {".cap", "capFile"},
      {"capFile", "CAP File"},
      {"capFile\\Shell\\Open_with_Analyzer", "Open with Analyzer"},
      {"capFile\\Shell\\Open_with_Analyzer\\Command", command},
      // an existing type keeps its name and description
      {".dat", "DataTrace"},
      {"DataTrace", "Recorded data"},
      {"DataTrace\\Shell\\Open_with_Analyzer\\Command", command},
      {"datFile", "<none>"},
      // verbs straight under the extension; its default value stays a type name
      {".pkt", "pktDocument"},
      {".pkt\\Shell\\Open_with_Analyzer", "Open with Analyzer"},
      {".pkt\\Shell\\Open_with_Analyzer\\Command", command},
      {".pkt\\Shell\\open\\Command", "viewer \"%1\""},
      {"pktDocument", "<none>"},
      {".trc", ""},
      {".trc\\shell\\Open_with_Analyzer\\Command", command},
      {"trcFile", "<none>"},
      // orphans get the type their verb goes under
      {".enc", "encFile"},
      {"encFile", "ENC File"},
      {"encFile\\Shell\\Open_with_Analyzer\\Command", command},
      {".ftp", "ftpFile"},
      {"ftpFile\\Shell\\Open_with_Analyzer\\Command", command},
      // a named type that was missing is created with a description
      {".dmp", "dmpCapture"},
      {"dmpCapture", "DMP File"},
      {"dmpCapture\\Shell\\Open_with_Analyzer\\Command", command},
      {".trn", "trnFile"},
      {"trnFile\\Shell\\Open_with_Analyzer\\Command", command},
  };
  for (const auto& k : keys) EXPECT_EQ(DefaultOf(k.Key), k.Default) << k.Key;
  // The prepared hive spells this key "shell", while the run asks for "Shell". Key names match
  // without regard to case, so the verb has to land under the stored spelling.
  EXPECT_EQ(SubkeysOf(".trc"), std::vector<std::string>{"shell"}) << "no second Shell key";
  // The two are the "open" verb that was there before and the new one beside it.
  EXPECT_EQ(SubkeysOf(".pkt\\Shell").size(), 2u);

  // The order is the run's order of extensions, with "tr1" before "tpc", so it is not sorted. The
  // log names the key as the run asked for it: ".trc\Shell" here, though the hive holds "shell".
  const std::string log = ExpectedLog({
      "an1File\\Shell\\Open_with_Analyzer", "bfrFile\\Shell\\Open_with_Analyzer",
      "capFile\\Shell\\Open_with_Analyzer", "DataTrace\\Shell\\Open_with_Analyzer",
      "dgcFile\\Shell\\Open_with_Analyzer", "dmpCapture\\Shell\\Open_with_Analyzer",
      "encFile\\Shell\\Open_with_Analyzer", "enfFile\\Shell\\Open_with_Analyzer",
      "ethFile\\Shell\\Open_with_Analyzer", "ftpFile\\Shell\\Open_with_Analyzer",
      ".pkt\\Shell\\Open_with_Analyzer", "s04File\\Shell\\Open_with_Analyzer",
      "t04File\\Shell\\Open_with_Analyzer", "tr1File\\Shell\\Open_with_Analyzer",
      "tpcFile\\Shell\\Open_with_Analyzer", ".trc\\Shell\\Open_with_Analyzer",
      "trfFile\\Shell\\Open_with_Analyzer", "trnFile\\Shell\\Open_with_Analyzer",
  });
  EXPECT_EQ(testenv::ReadFileBytes(FLog), log);

  // A second run finds what the first wrote and changes nothing.
  const std::string hive = HiveText();
  // Without this the second run could work from the hive still held in memory. Dropping the cache
  // makes it read back the file the first run saved.
  ResetRegistryCache();
  // A log that is appended to instead of emptied would keep this text and fail the last
  // comparison.
  testenv::WriteFileBytes(FLog, "left over");
  ASSERT_EQ(Run({"Open with Analyzer", FProgram, FLog}), vsAllRegistered);
  EXPECT_EQ(HiveText(), hive);
  // Verbs that were already there are logged just like new ones, so the log tells which keys are
  // registered, not which ones changed.
  EXPECT_EQ(testenv::ReadFileBytes(FLog), log);
}

// Three spellings differ in case from what the run asks for: the type name in ".cap", the type's
// key, and the verb with its command. All must be found as the existing keys.
TEST_F(TRegToolTest, AVerbWrittenBeforeInAnotherCaseIsRewrittenNotDoubled) {
  WriteHive("[HKEY_CLASSES_ROOT\\.cap]\n@=\"CAPFILE\"\n\n"
            "[HKEY_CLASSES_ROOT\\capfile\\shell\\OPEN_WITH_ANALYZER\\command]\n@=\"old\"\n\n");
  ASSERT_EQ(Run({"Open with Analyzer", FProgram, FLog}), vsAllRegistered);
  // A doubled verb would show up as a second name here. The stored spelling stays, and just the
  // values below it are replaced.
  EXPECT_EQ(SubkeysOf("capFile\\Shell"), std::vector<std::string>{"OPEN_WITH_ANALYZER"});
  EXPECT_EQ(DefaultOf("capFile\\Shell\\Open_with_Analyzer\\Command"), "\"" + FProgram + "\" \"%1\"");
  // The type's key was there without a description, so it gets the one made from the extension, as
  // a new type would.
  EXPECT_EQ(DefaultOf("capfile"), "CAP File");
}

TEST_F(TRegToolTest, WrongArgumentCountsEndAtOnceWritingNothing) {
  // The run takes exactly three arguments: caption, program and log. The counts tried are none,
  // one too few and one too many.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"Open", FProgram},
      {"Open", FProgram, FLog, "extra"},
  };
  for (const auto& args : cases) {
    EXPECT_EQ(Run(args), vsWrongArguments) << args.size();
    // The count is checked before the log is opened, so not even an empty log may appear, unlike
    // in the case of a missing program.
    EXPECT_FALSE(HiveExists());
    EXPECT_FALSE(fs::exists(FLog));
    EXPECT_FALSE(fs::exists(FData));
  }
}

TEST_F(TRegToolTest, NoProgramOrNoCaptionRegistersNothingAndLeavesAnEmptyLog) {
  const struct {
    std::string Caption, Program;
  } cases[] = {
      {"Open with Analyzer", FRoot + "/missing/Pelorant"},
      {"Open with Analyzer", FRoot + "/Program Files"},  // a folder is no program
      {"", FProgram},
  };
  for (const auto& c : cases) {
    // Written anew for each case, so that an empty log afterwards proves this run opened and
    // emptied it before it refused the caption or program.
    testenv::WriteFileBytes(FLog, "old text");
    EXPECT_EQ(Run({c.Caption, c.Program, FLog}), vsSomeFailed) << c.Program;
    EXPECT_EQ(testenv::ReadFileBytes(FLog), "");
    EXPECT_FALSE(HiveExists());
    EXPECT_FALSE(fs::exists(FData + "/applications"));
  }
}

TEST_F(TRegToolTest, ALogThatCannotBeCreatedStopsBeforeAnyRegistration) {
  const std::string target = FRoot + "/target.txt";
  testenv::WriteFileBytes(target, "keep me");
  fs::create_symlink(target, FRoot + "/link.log");
  fs::create_directories(FRoot + "/folder.log");
  // The three fail for different reasons: the parent folder is missing, the name is a symbolic
  // link, and the name is a folder. Each must end with the status for a missing log before the
  // hive is touched.
  for (const std::string& log : {FRoot + "/no/such/folder/r.log", FRoot + "/link.log", FRoot + "/folder.log"}) {
    EXPECT_EQ(Run({"Open", FProgram, log}), vsNoLog) << log;
    EXPECT_FALSE(HiveExists());
  }
  EXPECT_EQ(testenv::ReadFileBytes(target), "keep me") << "the link is not followed";
}

// Root empties no log that stands there and is not root's: another user's
// file in a shared sticky folder, or a second name of one.
TEST_F(TRegToolTest, RootTakesNoLogFileThatIsNotRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "the case is root's run";
  const std::string shared = FRoot + "/shared";
  fs::create_directories(shared);
  // Everyone may create files here but may remove just their own, the way /tmp is usually set up.
  fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
  const std::string usersLog = shared + "/users.log";
  testenv::WriteFileBytes(usersLog, "the user's\n");
  testenv::GiveToOrdinaryUser(usersLog);
  // A hard link is the same file under another name, so it has the user's ownership too. From here
  // on the user's log also has two names, yet the expected reason is the owner: that check is
  // reported first.
  ASSERT_EQ(link(usersLog.c_str(), (FRoot + "/second-name.log").c_str()), 0);
  const std::string rootsLog = shared + "/roots.log";
  testenv::WriteFileBytes(rootsLog, "left over");
  // Any file of root's may stand behind a second name.
  const std::string rootsFile = FRoot + "/roots-file";
  testenv::WriteFileBytes(rootsFile, "root's bytes\n");
  ASSERT_EQ(link(rootsFile.c_str(), (FRoot + "/roots-second-name.log").c_str()), 0);
  // These are the middle parts of the expected message. The text around them is the same for both
  // refusals.
  const std::string nobodys = "the file there is nobody's", twoNames = "the file there has a second name";
  const struct {
    std::string Log;
    int Status;
    std::string Why;
  } cases[] = {{usersLog, vsNoLog, nobodys},
               {FRoot + "/second-name.log", vsNoLog, nobodys},
               {FRoot + "/roots-second-name.log", vsNoLog, twoNames},
               {rootsLog, vsAllRegistered, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Log);
    // The fourth case registers and the others must not. Clearing hive and data folder each time
    // keeps one case's outcome from showing up in another.
    StartAfresh();
    std::vector<std::string> lines;
    EXPECT_EQ(RunReporting({"Open", FProgram, c.Log}, lines), c.Status);
    if (c.Status == vsNoLog) {
      // Comparing the whole list also fails the case when the run reports anything besides this
      // one line.
      EXPECT_EQ(lines, std::vector<std::string>{"VostrelProject: cannot create the log file " + c.Log + ": " + c.Why +
                                                ", and root writes only a log of its own"});
      EXPECT_FALSE(HiveExists());
    } else {
      // Searching backwards from position 0 can match just at the start, so this is a prefix test.
      // The earlier "left over" has to be gone.
      EXPECT_EQ(testenv::ReadFileBytes(c.Log).rfind("RegDB Tree: ", 0), 0u) << "root's own log is not taken";
    }
  }
  // The refusal must come before the file is emptied or changes hands, so both its bytes and its
  // owner are compared.
  const testenv::TEntry users = testenv::EntryAt(usersLog);
  EXPECT_EQ(users.Content, "the user's\n");
  EXPECT_EQ(users.Uid, testenv::kOrdinaryUid);
  EXPECT_EQ(testenv::ReadFileBytes(rootsFile), "root's bytes\n");
}

TEST_F(TRegToolTest, OneFailingExtensionLetsTheOtherSeventeenRegister) {
  // A stored type with a backslash would name a nested key: refused.
  WriteHive("[HKEY_CLASSES_ROOT\\.dat]\n@=\"..\\\\Elsewhere\"\n\n");
  // The hive text doubles the backslash, so the stored type reads "..\Elsewhere". One refused
  // extension is enough for the failed status, even though the rest succeed.
  ASSERT_EQ(Run({"Open", FProgram, FLog}), vsSomeFailed);
  std::string log = testenv::ReadFileBytes(FLog);
  EXPECT_EQ(log.find(".dat"), std::string::npos);
  EXPECT_EQ(log.find("Elsewhere"), std::string::npos);
  size_t lines = 0;
  for (char c : log) lines += c == '\n';
  // Seventeen extensions with two lines each make 34. The refused one leaves no line at all, not
  // one with an error value.
  EXPECT_EQ(lines, 34u);
  // ".trn" comes last in the run's order, so its verb shows that the loop went on after the
  // refusal at ".dat".
  EXPECT_EQ(DefaultOf("trnFile\\Shell\\Open\\Command"), "\"" + FProgram + "\" \"%1\"");
  // Had the backslash been taken as a separator, a key named ".." would now exist. The stored type
  // name itself is left as it was.
  EXPECT_EQ(DefaultOf(".."), "<none>");
  EXPECT_EQ(DefaultOf(".dat"), "..\\Elsewhere");
}

TEST_F(TRegToolTest, AFailedSaveIsReportedAndLeavesTheLogEmpty) {
  // The hook makes every save report failure, without needing a disk that really fails.
  SetRegistrySaveHook([](const std::string&) { return false; });
  int status = Run({"Open", FProgram, FLog});
  // The hook outlives the run, so it is cleared before the checks. Left in place, it would make
  // the saves of later cases fail as well.
  SetRegistrySaveHook({});
  EXPECT_EQ(status, vsSomeFailed);
  // A verb key is logged once it has been saved, so a run whose saves fail has nothing to log.
  EXPECT_EQ(testenv::ReadFileBytes(FLog), "");
  EXPECT_FALSE(HiveExists());
}

TEST_F(TRegToolTest, APipeInTheHiveLocksPlaceEndsTheRunAtOnceWithStatusOne) {
  WriteHive("[HKEY_CLASSES_ROOT\\.cap]\n@=\"capFile\"\n\n");
  const std::string before = HiveText();
  // Opening a pipe for reading or writing alone normally blocks until someone opens the other end.
  // A lock taken that way would hang the run.
  ASSERT_EQ(mkfifo((HiveFileName(THive::ClassesRoot) + ".lock").c_str(), 0600), 0);
  // Must exist before the run starts: it lets go a run that blocks on the pipe, so the case fails
  // at Released() instead of hanging.
  testenv::TPipeRelease release(HiveFileName(THive::ClassesRoot) + ".lock");
  EXPECT_EQ(Run({"Open", FProgram, FLog}), vsSomeFailed);
  EXPECT_FALSE(release.Released()) << "the run waited on the pipe";
  EXPECT_EQ(HiveText(), before);
  EXPECT_EQ(testenv::ReadFileBytes(FLog), "");
  EXPECT_FALSE(fs::exists(FData));
}

// The log's descriptor is pointed at /dev/full, which takes no byte, as a
// full disk would not.
TEST_F(TRegToolTest, ALogThatCannotBeWrittenFailsTheRun) {
  // The form is built directly, not through Run, because the descriptor has to be swapped after
  // the constructor opened the log and before show() starts the work.
  TForm1 form("Open", FProgram, FLog, TVostrelTimings{0, 0, 0});
  ASSERT_TRUE(form.LogOpen());
  // The links in /proc/self/fd hold resolved paths, so the log's path is resolved too before
  // comparing.
  const fs::path log = fs::canonical(FLog);
  int logFd = -1;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    // The overload with an error code does not throw, so an entry that cannot be read is passed
    // over.
    std::error_code ec;
    if (fs::read_symlink(e.path(), ec) == log) logFd = std::stoi(e.path().filename());
  }
  ASSERT_GE(logFd, 0);
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  // The form keeps using the same descriptor number, which now leads to /dev/full. The extra
  // descriptor can then be closed without ending that.
  ASSERT_EQ(dup2(full, logFd), logFd);
  close(full);
  QSignalSpy closed(&form, &TForm1::Closed);
  form.show();
  ASSERT_TRUE(closed.wait(10000));
  EXPECT_FALSE(form.AllRegistered());
  // Writes to /dev/full fail with ENOSPC. The form has to keep that code, not just the fact of a
  // failure.
  EXPECT_EQ(form.LogWriteError(), ENOSPC);
  EXPECT_EQ(DefaultOf("trnFile\\Shell\\Open\\Command"), "\"" + FProgram + "\" \"%1\"") << "the registration itself stands";
}

// The string constructor with a count repeats a single byte. Characters of several bytes need this
// instead.
std::string Repeated(const std::string& s, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += s;
  return out;
}

TEST_F(TRegToolTest, HostileCaptionsAndPathsAreRefusedOrEscaped) {
  const std::string oddProgram = MakeProgram("odd `$HOME` \\back 'q' ;&|", "Pelorant");
  // The rows sit on both sides of the limit: 255 characters pass and 256 do not, and 255 times "é"
  // passes with its 510 bytes. The entry's file name keeps at most 200 characters of the caption,
  // with "_" for those it does not take, so "../x" becomes "___x".
  const struct {
    std::string Caption;
    std::string Program;
    bool Registered;
    std::string EntryFile;  // when registered
  } cases[] = {
      {"a\\b", FProgram, false, ""},
      {"two\nlines", FProgram, false, ""},
      {"tab\there", FProgram, false, ""},
      {std::string(256, 'x'), FProgram, false, ""},
      {std::string(255, 'x'), FProgram, true, "pelorant-shell-" + std::string(200, 'x') + ".desktop"},
      // The limit counts characters: "é" is two bytes.
      {Repeated("\xC3\xA9", 200), FProgram, true, "pelorant-shell-" + std::string(200, '_') + ".desktop"},
      {Repeated("\xC3\xA9", 255), FProgram, true, "pelorant-shell-" + std::string(200, '_') + ".desktop"},
      {Repeated("\xC3\xA9", 256), FProgram, false, ""},
      {"../x", FProgram, true, "pelorant-shell-___x.desktop"},
      {"Say \"hi\" to $USER for 100% `now`", FProgram, true, "pelorant-shell-Say__hi__to__USER_for_100___now_.desktop"},
      {"Open", oddProgram, true, "pelorant-shell-Open.desktop"},
      {"Open", MakeProgram("quote\"d", "Pelorant"), false, ""},
      {"Open", MakeProgram("new\nline", "Pelorant"), false, ""},
      {"Open", MakeProgram("pct 100%", "Pelorant"), false, ""},  // the desktop would not run it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Caption + " / " + c.Program);
    StartAfresh();
    int status = Run({c.Caption, c.Program, FLog});
    if (!c.Registered) {
      ExpectNothingRegistered(status);
      continue;
    }
    EXPECT_EQ(status, vsAllRegistered);
    std::string verbKey = c.Caption;
    // Blanks are the one thing replaced in the key. Quotes, "$" and "/" stay, unlike in the
    // entry's file name.
    for (char& ch : verbKey) ch = ch == ' ' ? '_' : ch;
    EXPECT_EQ(DefaultOf("capFile\\Shell\\" + verbKey), c.Caption);
    // Nothing outside the hive, the log and the desktop folders.
    for (const std::string& f : FilesBelowRoot()) {
      // These are prefix tests. The folders made for the table's odd programs exist before the
      // first pass, so they are allowed in each one.
      bool ours = f.rfind("config/Pelorant/HKEY_CLASSES_ROOT.reg", 0) == 0 || f.rfind("data/", 0) == 0 ||
                  f.rfind("Program Files/", 0) == 0 || f.rfind("odd ", 0) == 0 || f.rfind("quote", 0) == 0 ||
                  f.rfind("new\n", 0) == 0 || f.rfind("pct ", 0) == 0 || f == "register.log";
      EXPECT_TRUE(ours) << f;
    }
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(FData + "/applications")) entries.push_back(e.path().filename());
    ASSERT_EQ(entries, std::vector<std::string>{c.EntryFile});
    TDesktopEntry entry = ReadDesktopEntry(FData + "/applications/" + c.EntryFile);
    // A caption or path that broke out of its line could add a second Exec or Name key, which the
    // counts would show.
    EXPECT_EQ(entry.Count("Exec"), 1u);
    EXPECT_EQ(entry.Count("Name"), 1u);
    EXPECT_EQ(UnescapeEntryString(entry.Get("Name")), c.Caption);
    // The odd program path must come back as one argument, unchanged, after both the entry's and
    // the Exec value's escapes are undone.
    EXPECT_EQ(SplitExec(entry.Get("Exec")), (std::vector<std::string>{c.Program, "%f"}));
  }
}

}  // namespace
