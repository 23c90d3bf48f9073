// What stands in a folder, to see that nothing there was replaced or made:
// for settings files kept as links, pipes and devices.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testenv {

// One entry, not followed if it is a link: its kind and mode, file, device
// and owner, a link's text and a readable regular file's bytes.
struct TEntry {
  mode_t Mode = 0;  // 0: nothing there
  ino_t Ino = 0;
  dev_t Rdev = 0;
  uid_t Uid = 0;
  std::string Content;
  bool operator==(const TEntry&) const = default;
};

TEntry EntryAt(const std::string& path);

// Every entry below the folders, by path; hive lock files, which a save
// makes, are left out unless withLocks.
std::map<std::string, TEntry> Entries(const std::vector<std::string>& folders, bool withLocks = false);

// A device node a test's settings may lead to: for a user /dev/null, which
// a user cannot replace, for root a node of its own made in folder, since a
// fault must never cost the system its /dev/null. "" when root may make no
// device node there (in a user namespace).
std::string LinkableDevice(const std::string& folder);

// A chain of `links` symbolic links from `from` through folder/link-1,
// folder/link-2, ... to `end`.
void MakeLinkChain(const std::string& from, const std::string& folder, int links, const std::string& end);

}  // namespace testenv
