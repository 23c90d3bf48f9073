#include "platform/RootEnvironment.h"

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Files.h"
#include "platform/Text.h"

namespace {

// The system's own limit of links in one path.
constexpr int kMaxLinks = 40;

struct TVariable {
  const char* Name;
  bool List;  // a colon-separated list of paths
};

// What these programs, Qt, fontconfig and the desktop tools the
// registration starts take from the environment to write in, load code
// from or read settings from: the XDG base folders and lists, the
// temporary folder, every path variable Qt documents (plugins, QML
// imports, fonts, logging rules, the web engine, though these programs
// load no QML or web engine) and fontconfig's configuration. A variable
// that names a file counts by the file and the folders above it, as a
// folder does. XAUTHORITY is only read and counts not; DISPLAY names no
// folder.
constexpr TVariable kVariables[] = {
    {"HOME", false},
    {"XDG_CONFIG_HOME", false},
    {"XDG_DATA_HOME", false},
    {"XDG_CACHE_HOME", false},
    {"XDG_STATE_HOME", false},
    {"XDG_RUNTIME_DIR", false},
    {"TMPDIR", false},
    {"XDG_CONFIG_DIRS", true},
    {"XDG_DATA_DIRS", true},
    {"QT_PLUGIN_PATH", true},
    {"QT_QPA_PLATFORM_PLUGIN_PATH", true},
    {"QML_IMPORT_PATH", true},
    {"QML2_IMPORT_PATH", true},
    {"QT_QPA_FONTDIR", false},
    {"QT_LOGGING_CONF", false},
    {"QTWEBENGINEPROCESS_PATH", false},
    {"QTWEBENGINE_RESOURCES_PATH", false},
    {"QTWEBENGINE_LOCALES_PATH", false},
    {"QTWEBENGINE_DICTIONARIES_PATH", false},
    {"FONTCONFIG_FILE", false},
    {"FONTCONFIG_PATH", true},
    {"FONTCONFIG_SYSROOT", false},
};

// Root of a user namespace that an ordinary user made (unshare -r) acts on
// files as that user: only root of the system itself is refused.
bool SystemRoot() {
  if (geteuid() != 0) return false;
  std::string map;
  if (!ReadSmallFile("/proc/self/uid_map", 64 * 1024, map)) return true;
  std::istringstream lines(map);
  for (long long inside = 0, outside = 0, count = 0; lines >> inside >> outside >> count;)
    if (inside == 0 && count > 0) return outside == 0;
  return true;
}

// Nobody but root may change it: root's, not writable by a group but
// root's, nor by others. In a sticky folder of root's (/tmp) only an
// entry's owner may replace it, so such a folder counts as root's alone,
// and root's run may still use /tmp itself. A link's own mode means
// nothing.
bool RootsAlone(const struct stat& st) {
  if (st.st_uid != 0) return false;
  if (S_ISLNK(st.st_mode) || (S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))) return true;
  if ((st.st_mode & S_IWGRP) && st.st_gid != 0) return false;
  return !(st.st_mode & S_IWOTH);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buf(16384);
  struct group gr {}, *found = nullptr;
  if (getgrgid_r(gid, &gr, buf.data(), buf.size(), &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

// Whose it is, after "is": "u1's", "writable by group staff", "writable by
// anyone".
std::string Whose(const struct stat& st) {
  if (st.st_uid != 0) return Escaped(UserName(st.st_uid)) + "'s";
  if ((st.st_mode & S_IWGRP) && st.st_gid != 0) return "writable by group " + Escaped(GroupName(st.st_gid));
  return "writable by anyone";
}

// The first thing on the way to a path that is not root's alone.
struct TForeign {
  std::string Item;  // as the walk reached it
  struct stat St {};
  bool Link = false;     // a link on the way
  bool End = false;      // what the path names
  bool ViaLink = false;  // reached through a link
};

void PutInFront(std::deque<std::string>& names, const std::string& text) {
  std::vector<std::string> front = SplitAt(text, '/');
  std::erase(front, ".");
  names.insert(names.begin(), front.begin(), front.end());
}

// From the root folder down, one name at a time: a link met on the way is
// replaced by its text in front of the names still to walk, so what it
// leads to is looked at name by name too. What does not exist is not
// looked at: the nearest folder above it that does was.
std::optional<TForeign> FirstForeign(const std::string& path) {
  int fd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<TForeign> found;
  std::string here = "/";
  struct stat st {};
  if (fstat(fd, &st) == 0 && !RootsAlone(st)) found = TForeign{here, st, false, false, false};
  std::deque<std::string> names;
  PutInFront(names, path);
  int links = 0;
  bool viaLink = false;
  while (!found && !names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    // A name that cannot be looked at cannot be used by the libraries either.
    if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) break;
    const std::string item = name == ".." ? FolderOf(here) : here == "/" ? "/" + name : here + "/" + name;
    if (!RootsAlone(st)) {
      found = TForeign{item, st, S_ISLNK(st.st_mode), names.empty() && !S_ISLNK(st.st_mode),
                       viaLink};
      break;
    }
    if (S_ISLNK(st.st_mode)) {
      std::string text;
      if (++links > kMaxLinks || ReadLinkAt(fd, name, st, text) != 0) break;  // the system goes no further
      if (text[0] == '/') {
        const int rootFd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0) break;
        close(fd);
        fd = rootFd;
        here = "/";
      }
      PutInFront(names, text);
      viaLink = true;
      continue;
    }
    if (!S_ISDIR(st.st_mode)) break;  // the file named, or no path goes on through it
    const int next = openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) break;
    close(fd);
    fd = next;
    here = item;
  }
  close(fd);
  return found;
}

// "HOME=/home/u1 is u1's" and the like: what the path is, or where it leads.
std::string Reason(const std::string& shown, const TForeign& f) {
  const std::string item = Escaped(f.Item);
  if (f.Link) return shown + " leads through " + item + ", a link of " + Whose(f.St);
  if (f.End) return shown + (f.ViaLink ? " leads to " + item + ", which is " : " is ") + Whose(f.St);
  return shown + (f.ViaLink ? " leads through " : " is in ") + item + ", which is " + Whose(f.St);
}

}  // namespace

std::string UserName(uid_t uid, const char* unnamed) {
  std::vector<char> buf(16384);
  struct passwd pw {}, *found = nullptr;
  if (getpwuid_r(uid, &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
  return unnamed ? unnamed : "user " + std::to_string(uid);
}

std::string ForeignFolderInEnvironment(const std::string& program) {
  if (!SystemRoot()) return "";
  std::string cwd;
  if (char* here = getcwd(nullptr, 0)) {
    cwd = here;
    std::free(here);
  }
  for (const TVariable& variable : kVariables) {
    const char* value = std::getenv(variable.Name);
    if (!value || !*value) continue;
    const std::vector<std::string> paths = variable.List ? SplitAt(value, ':') : std::vector<std::string>{value};
    for (const std::string& path : paths) {
      // A relative path is taken from the current folder; a removed current
      // folder takes no new names.
      if (path[0] != '/' && cwd.empty()) continue;
      const std::optional<TForeign> foreign = FirstForeign(path[0] == '/' ? path : cwd + "/" + path);
      if (!foreign) continue;
      const std::string shown = path == value ? std::string(variable.Name) + "=" + Escaped(path)
                                              : "the " + std::string(variable.Name) + " entry " + Escaped(path);
      const std::string runAs = foreign->St.st_uid != 0 ? Escaped(UserName(foreign->St.st_uid)) : "an ordinary user";
      return program + " does not run as root with another user's folders: " + Reason(shown, *foreign) +
             ". Run it as " + runAs + ", or as root with root's own folders (sudo -H).";
    }
  }
  return "";
}
