/*
 * Records what stands at a path or below folders, so a test can compare the state before and after
 * with ==, and makes the devices and link chains such tests work on.
 */
#include "FileEntries.h"

#include <filesystem>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "TestEnv.h"

namespace testenv {

namespace fs = std::filesystem;

TEntry EntryAt(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return {};
  TEntry e{st.st_mode, st.st_ino, st.st_rdev, st.st_uid, {}};
  // Pipes and devices are not opened, as reading a pipe could block the test.
  if (S_ISLNK(st.st_mode)) e.Content = fs::read_symlink(path);
  else if (S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0) e.Content = ReadFileBytes(path);
  return e;
}

std::map<std::string, TEntry> Entries(const std::vector<std::string>& folders, bool withLocks) {
  std::map<std::string, TEntry> entries;
  // The iterator lists links to folders without entering them, and throws if folder does not
  // exist.
  for (const std::string& folder : folders)
    for (const auto& e : fs::recursive_directory_iterator(folder))
      if (withLocks || e.path().extension() != ".lock") entries[e.path()] = EntryAt(e.path());
  return entries;
}

std::string LinkableDevice(const std::string& folder) {
  if (geteuid() != 0) return "/dev/null";
  const std::string device = folder + "/null";
  return mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? device : "";
}

void MakeLinkChain(const std::string& from, const std::string& folder, int links, const std::string& end) {
  std::string link = from;
  // With links = 3: from leads to link-1, that to link-2, and the last one, made after the loop,
  // to end.
  for (int i = 1; i < links; ++i) {
    const std::string next = folder + "/link-" + std::to_string(i);
    fs::create_symlink(next, link);
    link = next;
  }
  fs::create_symlink(end, link);
}

}  // namespace testenv
