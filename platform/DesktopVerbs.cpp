#include "platform/DesktopVerbs.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileTransaction.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Text.h"
#include "platform/ToolRun.h"
#include "platform/Utf8.h"


namespace {

constexpr const char* kEntryPrefix = "pelorant-shell-";
constexpr const char* kEntrySuffix = ".desktop";
constexpr const char* kOwnTypePrefix = "application/x-pelorant-";
// A globs2 file larger than this is not a MIME database.
constexpr int64_t kMaxGlobsBytes = 16 * 1024 * 1024;
// Leaves room for prefix, a "-N" suffix and ".desktop" within NAME_MAX.
constexpr size_t kMaxEntryStem = 200;

std::function<bool(const std::vector<std::string>&)> gRunner;
std::string gPublishError;  // what the last publishing failed on first
bool gPublishStopped = false;  // it ended a tool on a termination request

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerCase(std::string s) {
  for (char& c : s) c = Lower(c);
  return s;
}

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Extensions we define types for go into a glob and a type name unquoted.
bool IsPlainExtension(const std::string& ext) {
  if (ext.empty() || ext.size() > 32) return false;
  for (char c : ext)
    if (!IsAlnum(c) && c != '_' && c != '-' && c != '+') return false;
  return true;
}

// Type names as the MIME database spells them; anything else could break
// the MimeType list it goes into.
bool IsMimeTypeName(const std::string& t) {
  size_t slash = t.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == t.size() || t.size() > 255) return false;
  for (size_t i = 0; i < t.size(); ++i) {
    char c = t[i];
    if (i == slash) continue;
    if (!IsAlnum(c) && c != '-' && c != '+' && c != '.' && c != '_') return false;
  }
  return t.find('/', slash + 1) == std::string::npos;
}

struct TGlob {
  std::string Type;
  std::string Pattern;
  bool CaseSensitive = false;
};

struct TGlobFile {
  std::vector<TGlob> Globs;
  std::set<std::string> NoGlobs;  // types whose lower-priority globs are dropped
};

// globs2 lines: "weight:type:pattern[:flags]"; comments start with '#'.
TGlobFile ReadGlobs(const std::string& mimeFolder) {
  TGlobFile file;
  std::string text;
  if (!ReadSmallFile(mimeFolder + "/globs2", kMaxGlobsBytes, text)) return file;
  for (const std::string& line : SplitAt(text, '\n')) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find(':');
    if (a == std::string::npos) continue;
    size_t b = line.find(':', a + 1);
    if (b == std::string::npos) continue;
    TGlob g;
    g.Type = line.substr(a + 1, b - a - 1);
    std::string rest = line.substr(b + 1);
    size_t c = rest.find(':');
    g.Pattern = rest.substr(0, c);
    if (c != std::string::npos) {
      std::string flags = "," + rest.substr(c + 1) + ",";
      g.CaseSensitive = flags.find(",cs,") != std::string::npos;
    }
    if (!IsMimeTypeName(g.Type)) continue;
    if (g.Pattern == "__NOGLOBS__") file.NoGlobs.insert(g.Type);
    else file.Globs.push_back(std::move(g));
  }
  return file;
}

// The MIME folders, highest priority first.
std::vector<std::string> MimeFolders() {
  std::vector<std::string> folders;
  std::string home = AppDataFolder();
  if (!home.empty()) folders.push_back(home + "/mime");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = (dirs && *dirs) ? dirs : "/usr/local/share:/usr/share";
  for (std::string dir : SplitAt(list, ':')) {
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (dir[0] == '/') folders.push_back(dir + "/mime");
  }
  return folders;
}

// Only "*.<rest>" patterns give an extension its type (a file of that
// extension can be named anything else); rest may hold wildcards.
bool GlobNamesExtension(const TGlob& g, const std::string& ext) {
  if (g.Pattern.size() < 3 || g.Pattern.compare(0, 2, "*.") != 0) return false;
  return fnmatch(g.Pattern.c_str() + 2, ext.c_str(), g.CaseSensitive ? 0 : FNM_CASEFOLD) == 0;
}

void AddUnique(std::vector<std::string>& list, const std::string& item) {
  for (const std::string& x : list)
    if (x == item) return;
  list.push_back(item);
}


bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A desktop entry holds no control character (below 0x20, or DEL) in its
// values, nor a class-root command in its arguments.
bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool PublishFailed(const std::string& what, int error = 0) {
  if (gPublishError.empty()) gPublishError = what + (error ? std::string(": ") + std::strerror(error) : "");
  return false;
}

// The folders of the MIME database the update tool writes: the database
// itself and its media folders, not the definitions it reads.
std::vector<std::string> MimeDatabaseFolders(const std::string& mimeFolder) {
  std::vector<std::string> folders{mimeFolder};
  if (DIR* dir = opendir(mimeFolder.c_str())) {
    while (dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      struct stat st {};
      if (name[0] == '.' || name == "packages") continue;
      if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
        folders.push_back(mimeFolder + "/" + name);
    }
    closedir(dir);
  }
  return folders;
}

bool SameContent(const std::string& path, const std::string& data) {
  std::string old;
  return ReadSmallFile(path, kMaxGlobsBytes, old) && old == data;
}

// A string value of a desktop entry: backslash escapes, and a leading blank
// kept as "\s" because readers strip it.
std::string EscapeEntryString(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '\\') out += "\\\\";
    else if (c == ' ' && i == 0) out += "\\s";
    else out += c;
  }
  return out;
}

std::string EscapeXml(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c);
    }
  }
  return out;
}

// A class-root command: blank-separated arguments, double quotes group
// (backslashes are plain characters, as in the paths it names); "%1" (also
// "%L") is the file.
bool ParseClassCommand(const std::string& command, std::vector<std::string>& argv) {
  argv.clear();
  if (HasControl(command)) return false;
  size_t i = 0;
  while (i < command.size()) {
    while (i < command.size() && command[i] == ' ') ++i;
    if (i >= command.size()) break;
    std::string arg;
    bool quoted = false;
    for (; i < command.size(); ++i) {
      char c = command[i];
      if (c == '"') quoted = !quoted;
      else if (c == ' ' && !quoted) break;
      else arg += c;
    }
    if (quoted) return false;
    if (arg == "%1" || arg == "%L" || arg == "%l") arg = "%f";
    argv.push_back(std::move(arg));
  }
  return !argv.empty() && argv[0] != "%f";
}

struct TVerbEntry {
  std::string Key;       // the verb key as written
  std::string Caption;
  std::vector<std::string> Argv;
  std::vector<std::string> MimeTypes;
};

struct TOwnType {
  std::string Ext;  // lower case
  std::string Comment;
};

std::string KeyDefault(TRegistry& reg, const std::string& path) {
  if (!reg.OpenKeyReadOnly(path)) return "";
  return reg.ReadString("").value_or("");
}

std::string MimePackage(const std::vector<TOwnType>& types) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
  for (const TOwnType& t : types) {
    xml += "  <mime-type type=\"" + OwnMimeType(t.Ext) + "\">\n";
    xml += "    <comment>" + EscapeXml(t.Comment) + "</comment>\n";
    xml += "    <glob pattern=\"*." + t.Ext + "\"/>\n";
    xml += "  </mime-type>\n";
  }
  xml += "</mime-info>\n";
  return xml;
}

std::string DesktopEntry(const TVerbEntry& v) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + EscapeEntryString(DesktopEntryText(v.Caption)) + "\n";
  text += "Exec=" + DesktopExecValue(v.Argv) + "\n";
  text += "MimeType=";
  for (const std::string& t : v.MimeTypes) text += t + ";";
  text += "\nNoDisplay=true\nTerminal=false\n";
  return text;
}

bool FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string list = path ? path : "/usr/bin:/bin";
  for (const std::string& dir : SplitAt(list, ':'))
    if (access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  return false;
}

struct TEntryTypes {
  std::string Name;  // file name of the entry
  std::vector<std::string> Types;
};

// The desktop's index of a folder lists each entry for each of its types
// ("type=a.desktop;b.desktop;" lines below "[MIME Cache]").
bool DesktopIndexLists(const std::string& entryFolder, const std::vector<TEntryTypes>& entries) {
  std::string text;
  if (!ReadSmallFile(entryFolder + "/mimeinfo.cache", kMaxGlobsBytes, text) || !StartsWith(text, "[MIME Cache]\n")) return false;
  std::map<std::string, std::set<std::string>> listed;
  for (const std::string& line : SplitAt(text, '\n')) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::set<std::string>& names = listed[line.substr(0, eq)];
    for (std::string& name : SplitAt(line.substr(eq + 1), ';')) names.insert(std::move(name));
  }
  for (const TEntryTypes& e : entries)
    for (const std::string& t : e.Types)
      if (!listed[t].count(e.Name)) return false;
  return true;
}

// The user's MIME database gives each of our extensions our type, in the
// globs GLib falls back to and in the cache it reads first.
bool MimeDatabaseKnows(const std::string& mimeFolder, const std::vector<TOwnType>& types) {
  std::string cache;
  if (!ReadSmallFile(mimeFolder + "/mime.cache", kMaxGlobsBytes, cache) || cache.empty()) return false;
  TGlobFile globs = ReadGlobs(mimeFolder);
  for (const TOwnType& t : types) {
    const std::string type = OwnMimeType(t.Ext);
    bool known = false;
    for (const TGlob& g : globs.Globs) known = known || (g.Type == type && g.Pattern == "*." + t.Ext);
    if (!known || cache.find(type + '\0') == std::string::npos) return false;
  }
  return true;
}

// Where a run notes the index tool it waits on: in the settings folder as
// the environment names it now, which is the folder of the hive whose lock
// the run holds unless that folder was moved meanwhile.
std::string ToolRecordFile() { return FolderOf(HiveFileName(THive::ClassesRoot)) + "/index-tool.run"; }

// Runs an index tool over folders[0] and checks the index it left. The
// files it may rewrite are copied first, so that a failure can put them
// back.
bool UpdateAndCheckIndex(TFileTransaction& run, const char* tool, const std::vector<std::string>& folders,
                         const std::string& indexPrefix, int limitSeconds, const std::function<bool()>& indexRight,
                         const std::string& wrongIndex) {
  if (!gRunner && !FindInPath(tool)) return true;  // not installed: nothing to update
  if (!run.KeepBeforeTool(folders, indexPrefix)) return PublishFailed(run.Error());
  const std::string failedOn = std::string(tool) + " failed on " + folders[0];
  if (gRunner) return gRunner({tool, folders[0]}) || PublishFailed(failedOn);
  const TToolOutcome outcome = RunTool({tool, folders[0]}, limitSeconds, ToolRecordFile());
  switch (outcome.Kind) {
    case TToolOutcome::Succeeded: break;
    case TToolOutcome::NotStarted: return PublishFailed(std::string(tool) + " cannot be started: " + outcome.Text);
    case TToolOutcome::TimedOut:
      return PublishFailed(std::string(tool) + " did not finish within " + std::to_string(limitSeconds) + " s");
    case TToolOutcome::Failed: return PublishFailed(failedOn + ", " + outcome.Text);
    case TToolOutcome::Stopped:
      gPublishStopped = true;
      return PublishFailed(std::string(tool) + " was ended, as this program was asked to end by " + outcome.Text);
  }
  if (!indexRight()) return PublishFailed(std::string(tool) + " left " + wrongIndex);
  return true;
}

// After a failure once files were changed: puts them back, and the message
// says whether all is as before.
bool RollBack(TFileTransaction& run) {
  const std::string problem = run.Rollback();
  gPublishError += problem.empty() ? "; the entries and indexes are as before" : "; " + problem;
  return false;
}

}  // namespace

std::string DesktopEntryText(const std::string& s) {
  if (IsUtf8(s)) return s;
  std::string out;
  for (unsigned char c : s) AppendUtf8(out, c);  // Latin-1 is the first 256 code points
  return out;
}

std::string DesktopProgramProblem(const std::string& program) {
  if (program.empty()) return "no program is named";
  if (HasControl(program)) return "the program path holds a control character";
  if (!IsUtf8(program)) return "the program path is not UTF-8 text, which a desktop entry cannot hold";
  // The desktop looks the program up before it expands field codes, so a
  // '%' (written "%%") never names the file.
  if (program.find('%') != std::string::npos) return "the desktop does not run a program whose path holds '%'";
  if (program[0] == '/') {
    struct stat st {};
    if (stat(program.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return "the program does not exist";
    if (access(program.c_str(), X_OK) != 0) return "the program is not executable";
    return "";
  }
  // A relative path would depend on the folder of whoever starts it.
  if (program.find('/') != std::string::npos || !FindInPath(program)) return "the program is not found on the PATH";
  return "";
}

std::vector<std::string> MimeTypesOfExtension(const std::string& ext) {
  std::vector<std::string> types;
  if (ext.empty()) return types;
  std::set<std::string> dropped;
  for (const std::string& folder : MimeFolders()) {
    TGlobFile file = ReadGlobs(folder);
    for (const TGlob& g : file.Globs)
      if (!dropped.count(g.Type) && !StartsWith(g.Type, kOwnTypePrefix) && GlobNamesExtension(g, ext))
        AddUnique(types, g.Type);
    dropped.insert(file.NoGlobs.begin(), file.NoGlobs.end());
  }
  return types;
}

std::string DesktopEntryFolder() {
  std::string home = AppDataFolder();
  return home.empty() ? "" : home + "/applications";
}

std::string DesktopEntryFileName(const std::string& verbKey) {
  std::string stem;
  for (char c : verbKey) stem += (IsAlnum(c) || c == '-' || c == '_') ? c : '_';
  if (stem.size() > kMaxEntryStem) stem.resize(kMaxEntryStem);
  return kEntryPrefix + stem + kEntrySuffix;
}

std::string MimePackageFile() {
  std::string home = AppDataFolder();
  return home.empty() ? "" : home + "/mime/packages/pelorant-shell-types.xml";
}

std::string OwnMimeType(const std::string& ext) { return kOwnTypePrefix + LowerCase(ext); }

std::string DesktopExecValue(const std::vector<std::string>& argv) {
  std::string exec;
  for (const std::string& arg : argv) {
    if (HasControl(arg)) return "";
    if (!exec.empty()) exec += ' ';
    if (arg == "%f") {
      exec += arg;
      continue;
    }
    // Quoting rule first, then the string escape doubles every backslash.
    std::string quoted = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      if (c == '%') quoted += '%';
      quoted += c;
    }
    quoted += '"';
    for (char c : quoted) exec += (c == '\\') ? std::string("\\\\") : std::string(1, c);
  }
  return exec;
}

void SetDatabaseUpdateRunner(std::function<bool(const std::vector<std::string>&)> runner) {
  gRunner = std::move(runner);
}

namespace {

// What the hive asks of the desktop: one entry per verb, and our own types
// for the extensions the MIME database does not know.
struct TPublished {
  std::vector<TVerbEntry> Verbs;
  std::vector<TOwnType> OwnTypes;
};

TPublished CollectVerbs() {
  TPublished out;
  TRegistry reg(THive::ClassesRoot);
  std::vector<std::string> roots;
  if (reg.OpenKeyReadOnly("\\")) roots = reg.GetKeyNames();

  std::map<std::string, size_t> verbIndex;  // folded key + command -> verbs
  for (const std::string& key : roots) {
    if (key.size() < 2 || key[0] != '.') continue;
    std::string ext = key.substr(1);
    if (!reg.OpenKeyReadOnly("\\" + key)) continue;
    bool direct = reg.KeyExists("Shell");
    std::string fileType = direct ? key : reg.ReadString("").value_or("");
    if (!UsableKeyName(fileType) || !reg.OpenKeyReadOnly("\\" + fileType + "\\Shell")) continue;
    std::vector<std::string> verbKeys = reg.GetKeyNames();

    std::vector<std::string> types;
    bool plain = IsPlainExtension(ext);
    if (!HasControl(ext)) types = MimeTypesOfExtension(ext);
    bool needsOwn = plain && types.empty();
    bool used = false;
    for (const std::string& verbKey : verbKeys) {
      std::string verbPath = "\\" + fileType + "\\Shell\\" + verbKey;
      std::string caption = KeyDefault(reg, verbPath);
      if (caption.empty()) caption = verbKey;
      std::vector<std::string> argv;
      if (HasControl(caption) || !ParseClassCommand(KeyDefault(reg, verbPath + "\\Command"), argv)) continue;
      // An entry the desktop would refuse is no entry at all.
      if (!DesktopProgramProblem(argv[0]).empty() ||
          !std::all_of(argv.begin(), argv.end(), [](const std::string& a) { return IsUtf8(a); }))
        continue;
      if (types.empty() && !needsOwn) continue;
      used = true;
      std::string id = LowerCase(verbKey) + '\n' + DesktopExecValue(argv);
      auto [it, fresh] = verbIndex.emplace(id, out.Verbs.size());
      if (fresh) out.Verbs.push_back({verbKey, caption, argv, {}});
      TVerbEntry& v = out.Verbs[it->second];
      if (needsOwn) AddUnique(v.MimeTypes, OwnMimeType(ext));
      for (const std::string& t : types) AddUnique(v.MimeTypes, t);
    }
    if (used && needsOwn) {
      std::string comment = direct ? "" : KeyDefault(reg, "\\" + fileType);
      if (comment.empty()) {
        for (char c : ext) comment += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        comment += " File";
      }
      bool seen = false;
      for (const TOwnType& t : out.OwnTypes) seen = seen || t.Ext == LowerCase(ext);
      if (!seen) out.OwnTypes.push_back({LowerCase(ext), comment});
    }
  }
  return out;
}

// Every new file is written in full before any replaces its old one, and
// any failure after that puts back what the run changed (TFileTransaction):
// a run that cannot write them all (a full or read-only data folder), or
// whose tool fails or leaves a wrong index, leaves the entries, our types
// and the indexes as they were, or says which file it could not put back.
bool WriteVerbs(const TPublished& wanted, int toolLimitSeconds) {
  const std::string entryFolder = DesktopEntryFolder();
  const std::string packageFile = MimePackageFile();
  const std::string mimeFolder = AppDataFolder() + "/mime";
  // A tool a killed run left could still write an index.
  EndToolLeftBehind(ToolRecordFile());
  TFileTransaction::RemoveStaleHiddenFiles(entryFolder);
  TFileTransaction::RemoveStaleHiddenFiles(mimeFolder + "/packages");
  const std::vector<std::string> mimeDatabase = MimeDatabaseFolders(mimeFolder);
  for (const std::string& folder : mimeDatabase) TFileTransaction::RemoveStaleHiddenFiles(folder);
  TFileTransaction run;
  std::set<std::string> written;
  std::vector<TEntryTypes> entries;
  bool entriesChanged = false;
  bool changed = false;  // our MIME definitions
  for (const TVerbEntry& v : wanted.Verbs) {
    const std::string stem = DesktopEntryFileName(v.Key);
    std::string name = stem;
    for (int n = 2; written.count(name); ++n)
      name = stem.substr(0, stem.size() - std::string(kEntrySuffix).size()) + "-" + std::to_string(n) + kEntrySuffix;
    written.insert(name);
    entries.push_back({name, v.MimeTypes});
    const std::string path = entryFolder + "/" + name;
    const std::string text = DesktopEntry(v);
    if (SameContent(path, text)) continue;
    entriesChanged = true;
    if (!run.Stage(path, text)) {
      PublishFailed(run.Error());
      run.Rollback();  // nothing was replaced yet; folders made go
      return false;
    }
  }
  if (!wanted.OwnTypes.empty()) {
    const std::string xml = MimePackage(wanted.OwnTypes);
    changed = !SameContent(packageFile, xml);
    if (changed && !run.Stage(packageFile, xml)) {
      PublishFailed(run.Error());
      run.Rollback();
      return false;
    }
  }
  if (!run.CommitStaged()) {
    PublishFailed(run.Error());
    return RollBack(run);
  }
  // Entries of verbs that left the hive go too.
  if (DIR* dir = opendir(entryFolder.c_str())) {
    std::vector<std::string> gone;
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (StartsWith(name, kEntryPrefix) && EndsWith(name, kEntrySuffix) && !written.count(name)) gone.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : gone) entriesChanged = run.Remove(entryFolder + "/" + name) || entriesChanged;
  }
  if (wanted.OwnTypes.empty()) changed = run.Remove(packageFile);
  // Also when an earlier run left an index that does not list our entries,
  // or our types are not known yet.
  if (!entries.empty() && !DesktopIndexLists(entryFolder, entries)) entriesChanged = true;
  if (!wanted.OwnTypes.empty() && !MimeDatabaseKnows(mimeFolder, wanted.OwnTypes)) changed = true;

  // GIO finds the programs of a type through the folder's index.
  if (entriesChanged &&
      !UpdateAndCheckIndex(run, "update-desktop-database", {entryFolder}, "mimeinfo.cache", toolLimitSeconds,
                           [&] { return DesktopIndexLists(entryFolder, entries); },
                           "an index in " + entryFolder + " that does not list our entries"))
    return RollBack(run);
  if (changed && !UpdateAndCheckIndex(run, "update-mime-database", mimeDatabase, "", toolLimitSeconds,
                                      [&] { return MimeDatabaseKnows(mimeFolder, wanted.OwnTypes); },
                                      "a MIME database in " + mimeFolder + " that does not know our types"))
    return RollBack(run);
  run.Finish();
  return true;
}

bool PublishFromHive(int toolLimitSeconds) {
  if (DesktopEntryFolder().empty() || MimePackageFile().empty()) return PublishFailed("no data folder is known");
  return WriteVerbs(CollectVerbs(), toolLimitSeconds);
}

}  // namespace

// Under the hive's lock: a run that saved its verb just before cannot then
// lose its entry to this one's older copy of the hive, and the database
// updates of two runs never overlap.
bool PublishShellVerbs(int toolLimitSeconds) {
  gPublishError.clear();
  gPublishStopped = false;
  if (WithHiveLocked(THive::ClassesRoot, [toolLimitSeconds] { return PublishFromHive(toolLimitSeconds); }))
    return true;
  if (gPublishError.empty()) gPublishError = "the class-root hive cannot be locked";
  return false;
}

std::string ShellVerbsPublishError() { return gPublishError; }

bool ShellVerbsPublishStopped() { return gPublishStopped; }
