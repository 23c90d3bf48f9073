/*
 * Looks up one value in an INI file, reading the file afresh on each call and keeping nothing
 * between calls. A bare file name is matched in the Windows directory without regard to case,
 * while a name holding a slash is used as it stands. The lines are then scanned up to the first
 * matching key in a matching section; a file that is not found, cannot be opened or is too large
 * gives the caller's default.
 */
#include "platform/Profile.h"

#include <dirent.h>
#include <fstream>
#include <sys/stat.h>

#include "platform/Folders.h"

namespace {

// A profile is a few kilobytes; anything far larger is not one of ours.
constexpr long long kMaxProfileBytes = 16LL * 1024 * 1024;

// Folds ASCII letters only, so the bytes of UTF-8 names stay intact.
std::string Fold(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// stat follows symbolic links, so a link to a regular file counts too.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Windows finds "PELORANT.INI" for "Pelorant.INI"; here the folder is
// searched for a name that differs only in case.
std::string FindInFolder(const std::string& folder, const std::string& name) {
  std::string exact = folder + "/" + name;
  if (IsRegularFile(exact)) return exact;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return "";
  std::string wanted = Fold(name), found;
  while (dirent* e = readdir(dir)) {
    // Among several names that differ only in case, the first that readdir returns wins.
    if (Fold(e->d_name) == wanted && IsRegularFile(folder + "/" + e->d_name)) {
      found = folder + "/" + e->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& fileName) {
  if (fileName.empty()) return defaultValue;
  std::string path;
  if (fileName.find('/') == std::string::npos) {
    std::string folder = WindowsDirectory();
    if (folder.empty()) return defaultValue;
    path = FindInFolder(folder, fileName);
  } else if (IsRegularFile(fileName)) {
    path = fileName;
  }
  if (path.empty()) return defaultValue;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || st.st_size > kMaxProfileBytes) return defaultValue;

  std::ifstream in(path, std::ios::binary);
  if (!in) return defaultValue;
  const std::string wantedSection = Fold(Trim(section));
  const std::string wantedKey = Fold(Trim(key));
  bool inSection = false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      // A header without ']' ends the current section, so keys below it are skipped; text after
      // the ']' is ignored.
      inSection = close != std::string::npos && Fold(Trim(t.substr(1, close - 1))) == wantedSection;
      continue;
    }
    if (!inSection) continue;
    size_t eq = t.find('=');
    if (eq == std::string::npos || Fold(Trim(t.substr(0, eq))) != wantedKey) continue;
    std::string value = Trim(t.substr(eq + 1));
    // Trimming came first, so blanks inside the quotes survive; the size test keeps a lone quote
    // mark from counting as both ends.
    if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                              (value.front() == '\'' && value.back() == '\'')))
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return defaultValue;
}
