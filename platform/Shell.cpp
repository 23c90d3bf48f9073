/*
 * Hands a web address or a help document to the desktop by starting xdg-open with the target as
 * its one argument. The target is checked first: an address by IsWebAddress, a help name by
 * FindHelpFile, which gives a path only for a regular file. Both then go through Spawn, which
 * calls gLauncher when one is set and starts a process otherwise. Success means that the opener
 * was started, not that it showed anything.
 */
#include "platform/Shell.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "platform/Folders.h"

extern char** environ;

namespace {

std::function<bool(const std::vector<std::string>&)> gLauncher;

bool Spawn(const std::vector<std::string>& args) {
  if (gLauncher) return gLauncher(args);
  // argv borrows the buffers of args, which outlive the call; posix_spawnp wants a null pointer at
  // the end.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  // The opener hands over to the browser and ends; reap it without blocking.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// prefix must be given in lower case, since only s is folded, and only its ASCII letters.
bool StartsWithNoCase(const std::string& s, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= s.size()) return false;
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

bool IsWebAddress(const std::string& url) {
  size_t rest;
  if (StartsWithNoCase(url, "http://")) rest = 7;
  else if (StartsWithNoCase(url, "https://")) rest = 8;
  else return false;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F) return false;
  return rest < url.size() && url[rest] != '/' && url[rest] != '?' && url[rest] != '#';
}

bool OpenWebAddress(const std::string& url) {
  if (!IsWebAddress(url)) return false;
  return Spawn({"xdg-open", url});
}

std::string FindHelpFile(const std::string& helpFile, const std::string& folder) {
  // A slash is refused so that the name cannot lead out of the folder.
  if (helpFile.empty() || helpFile.find('/') != std::string::npos) return "";
  std::string dir = folder.empty() ? ProgramFolder() : folder;
  if (dir.empty()) return "";
  // Only a help document counts: under the bare name beside the program
  // stands the program itself.
  const char* const documents[] = {".html", ".htm", ".pdf"};
  std::vector<std::string> names;
  if (helpFile.find('.') == std::string::npos) {
    for (const char* ext : documents) names.push_back(helpFile + ext);
  } else {
    for (const char* ext : documents)
      if (helpFile.ends_with(ext)) names.push_back(helpFile);
  }
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    if (IsRegularFile(path)) return path;
  }
  return "";
}

THelpResult ShowHelp(const std::string& helpFile, int32_t /*context*/, const std::string& folder) {
  std::string path = FindHelpFile(helpFile, folder);
  if (path.empty()) return THelpResult::NotInstalled;
  return Spawn({"xdg-open", path}) ? THelpResult::Shown : THelpResult::Failed;
}

void SetShellLauncher(std::function<bool(const std::vector<std::string>&)> launcher) {
  gLauncher = std::move(launcher);
}
