/*
 * Each lookup runs afresh on every call, trying the environment before the password database where
 * a home is needed, and reports failure as an empty string that callers must test before appending
 * a name.
 */
#include "platform/Folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "platform/Files.h"
#include "platform/Registry.h"

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  // getpwuid's record may be overwritten by a later call, so the folder is returned as a copy.
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
    return pw->pw_dir;
  return "";
}

// An XDG base folder: the variable when it holds an absolute path (relative
// values are invalid by the XDG rules), else the fallback below home.
std::string XdgFolder(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  std::string home = HomeFolder();
  if (home.empty()) return "";
  // The fallback brings its own leading slash: "/home/ann" and "/.config" give
  // "/home/ann/.config".
  return home + fallback;
}

}  // namespace

std::string WindowsDirectory() {
  std::string base = XdgFolder("XDG_CONFIG_HOME", "/.config");
  if (base.empty()) return "";
  return base + "/Pelorant";
}

std::string AppDataFolder() { return XdgFolder("XDG_DATA_HOME", "/.local/share"); }

std::string ProgramPath() {
  std::string buf(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink cuts a long path silently and adds no terminator, so a full buffer counts as failure:
  // at most 4095 bytes are accepted.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size()) return "";
  buf.resize(static_cast<size_t>(n));
  return buf;
}

std::string ProgramFolder() { return FolderOf(ProgramPath()); }

std::string AppPath(const std::string& exeName, const std::string& valueName) {
  // A backslash would reach a key deeper than one directly below App Paths.
  if (exeName.empty() || exeName.find('\\') != std::string::npos) return "";
  TRegistry reg(THive::LocalMachine);
  if (!reg.OpenKeyReadOnly("\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + exeName))
    return "";
  return reg.ReadString(valueName).value_or("");
}
