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
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Registry.h"
#include "platform/Utf8.h"

extern char** environ;

namespace {

constexpr const char* kEntryPrefix = "pelorant-shell-";
constexpr const char* kEntrySuffix = ".desktop";
constexpr const char* kOwnTypePrefix = "application/x-pelorant-";
// A globs2 file larger than this is not a MIME database.
constexpr off_t kMaxGlobsBytes = 16 * 1024 * 1024;
// Leaves room for prefix, a "-N" suffix and ".desktop" within NAME_MAX.
constexpr size_t kMaxEntryStem = 200;

std::function<bool(const std::vector<std::string>&)> gRunner;
std::string gPublishError;  // what the last publishing failed on first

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

bool ReadSmallFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxGlobsBytes) {
    close(fd);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (static_cast<off_t>(out.size()) > kMaxGlobsBytes) break;
  }
  close(fd);
  return true;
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
  if (!ReadSmallFile(mimeFolder + "/globs2", text)) return file;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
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
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(':', i);
    if (j == std::string::npos) j = list.size();
    std::string dir = list.substr(i, j - i);
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    if (!dir.empty() && dir[0] == '/') folders.push_back(dir + "/mime");
    i = j + 1;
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

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool PublishFailed(const std::string& what, int error = 0) {
  if (gPublishError.empty()) gPublishError = what + (error ? std::string(": ") + std::strerror(error) : "");
  return false;
}

// A file written in full beside its target, waiting to be renamed over it:
// a link at the target is replaced, never followed, and a reader never sees
// half a file.
struct TStagedFile {
  std::string Temp;
  std::string Path;
};

bool StageFile(const std::string& path, const std::string& data, std::vector<TStagedFile>& staged) {
  size_t slash = path.rfind('/');
  errno = 0;
  if (slash == std::string::npos || !MakeFolders(path.substr(0, slash)))
    return PublishFailed("cannot create the folder " + path.substr(0, slash), errno);
  std::string temp = path.substr(0, slash) + "/.pelorant-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return PublishFailed("cannot write " + path, errno);
  errno = 0;
  bool ok = fchmod(fd, 0644) == 0 && WriteAll(fd, data);
  ok = (close(fd) == 0) && ok;
  if (ok) {
    staged.push_back({temp, path});
    return true;
  }
  const int error = errno;
  unlink(temp.c_str());
  return PublishFailed("cannot write " + path, error);
}

void DropStaged(const std::vector<TStagedFile>& staged) {
  for (const TStagedFile& f : staged) unlink(f.Temp.c_str());
}

bool CommitStaged(const TStagedFile& f) {
  if (rename(f.Temp.c_str(), f.Path.c_str()) == 0) return true;
  const int error = errno;
  unlink(f.Temp.c_str());
  return PublishFailed("cannot write " + f.Path, error);
}

bool SameContent(const std::string& path, const std::string& data) {
  std::string old;
  return ReadSmallFile(path, old) && old == data;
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
  size_t i = 0;
  while (i <= list.size()) {
    size_t j = list.find(':', i);
    if (j == std::string::npos) j = list.size();
    std::string dir = list.substr(i, j - i);
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    i = j + 1;
  }
  return false;
}

bool RunUpdateTool(const char* tool, const std::string& folder) {
  if (gRunner) return gRunner({tool, folder});
  if (!FindInPath(tool)) return true;
  std::vector<char*> argv{const_cast<char*>(tool), const_cast<char*>(folder.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The failure is reported in our own words, once.
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, tool, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunUpdate(const char* tool, const std::string& folder) {
  if (!RunUpdateTool(tool, folder)) return PublishFailed(std::string(tool) + " failed on " + folder);
  return true;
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

bool HasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

bool UsableKeyName(const std::string& name) { return KeyNameProblem(name).empty(); }

std::string KeyNameProblem(const std::string& name) {
  if (name.empty()) return "it is empty";
  // The hive's own limit, so that a caption passed here is one it keeps.
  if (!KeyNameFits(name)) return "it is longer than 255 characters";
  if (name.find('\\') != std::string::npos) return "it holds a backslash, which would make nested keys";
  if (name.find('\n') != std::string::npos) return "it holds a line break";
  if (name.find('\r') != std::string::npos) return "it holds a carriage return";
  if (name.find('\t') != std::string::npos) return "it holds a tab";
  if (HasControl(name)) return "it holds a control character";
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

bool PublishFromHive() {
  std::string entryFolder = DesktopEntryFolder();
  std::string packageFile = MimePackageFile();
  if (entryFolder.empty() || packageFile.empty()) return PublishFailed("no data folder is known");

  TRegistry reg(THive::ClassesRoot);
  std::vector<std::string> roots;
  if (reg.OpenKeyReadOnly("\\")) roots = reg.GetKeyNames();

  std::vector<TVerbEntry> verbs;
  std::map<std::string, size_t> verbIndex;  // folded key + command -> verbs
  std::vector<TOwnType> ownTypes;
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
      auto [it, fresh] = verbIndex.emplace(id, verbs.size());
      if (fresh) verbs.push_back({verbKey, caption, argv, {}});
      TVerbEntry& v = verbs[it->second];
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
      for (const TOwnType& t : ownTypes) seen = seen || t.Ext == LowerCase(ext);
      if (!seen) ownTypes.push_back({LowerCase(ext), comment});
    }
  }

  // Every new file is written in full before any replaces its old one: a
  // run that cannot write them all (a full or read-only data folder) leaves
  // the entries, our types and the indexes as they were.
  std::vector<TStagedFile> staged;
  std::set<std::string> written;
  for (const TVerbEntry& v : verbs) {
    const std::string stem = DesktopEntryFileName(v.Key);
    std::string name = stem;
    for (int n = 2; written.count(name); ++n)
      name = stem.substr(0, stem.size() - std::string(kEntrySuffix).size()) + "-" + std::to_string(n) + kEntrySuffix;
    written.insert(name);
    std::string path = entryFolder + "/" + name;
    std::string text = DesktopEntry(v);
    if (!SameContent(path, text) && !StageFile(path, text, staged)) {
      DropStaged(staged);
      return false;
    }
  }
  const size_t stagedEntries = staged.size();
  if (!ownTypes.empty()) {
    std::string xml = MimePackage(ownTypes);
    if (!SameContent(packageFile, xml) && !StageFile(packageFile, xml, staged)) {
      DropStaged(staged);
      return false;
    }
  }

  bool ok = true;
  bool entriesChanged = false;
  bool changed = false;  // our MIME definitions
  for (size_t i = 0; i < staged.size(); ++i) {
    if (!CommitStaged(staged[i])) ok = false;
    else if (i < stagedEntries) entriesChanged = true;
    else changed = true;
  }
  // Entries of verbs that left the hive go too.
  if (DIR* dir = opendir(entryFolder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (StartsWith(name, kEntryPrefix) && EndsWith(name, kEntrySuffix) && !written.count(name))
        entriesChanged = unlink((entryFolder + "/" + name).c_str()) == 0 || entriesChanged;
    }
    closedir(dir);
  }
  // GIO finds the programs of a type through the folder's index.
  struct stat index {};
  if (!written.empty() && stat((entryFolder + "/mimeinfo.cache").c_str(), &index) != 0) entriesChanged = true;
  if (entriesChanged) ok = RunUpdate("update-desktop-database", entryFolder) && ok;

  if (ownTypes.empty()) changed = unlink(packageFile.c_str()) == 0;
  // Also when an earlier update did not run, so our types are not known yet.
  std::string mimeFolder = AppDataFolder() + "/mime";
  if (!changed && !ownTypes.empty()) {
    TGlobFile user = ReadGlobs(mimeFolder);
    for (const TOwnType& t : ownTypes) {
      bool known = false;
      for (const TGlob& g : user.Globs) known = known || g.Type == OwnMimeType(t.Ext);
      changed = changed || !known;
    }
  }
  if (changed) ok = RunUpdate("update-mime-database", mimeFolder) && ok;
  return ok;
}

}  // namespace

// Under the hive's lock: a run that saved its verb just before cannot then
// lose its entry to this one's older copy of the hive, and the database
// updates of two runs never overlap.
bool PublishShellVerbs() {
  gPublishError.clear();
  if (WithHiveLocked(THive::ClassesRoot, PublishFromHive)) return true;
  if (gPublishError.empty()) gPublishError = "the class-root hive cannot be locked";
  return false;
}

std::string ShellVerbsPublishError() { return gPublishError; }
