#pragma once
// Registry emulation: each hive is a registry-export text file under
// $XDG_CONFIG_HOME/Pelorant/. Key and value names compare case-insensitively.
// A value of another type reads as missing. Every write (or every batch of
// them) is saved atomically, under a lock, onto the file as other processes
// left it: only this process's own changes replace what is there. A hive
// file kept as a symbolic link, or a chain of up to 40, stays one: the save
// replaces the regular file it leads to (or makes it, in a folder that
// exists), keeping that file's mode, its owner and group where this process
// may give them, but not its other hard links. On the whole way to that
// file, from the root folder on (the settings folder and $XDG_CONFIG_HOME
// included), only links of this user or of root are followed. A hive that
// leads anywhere else (to a pipe, a device, through another user's link)
// reads as empty, and each save fails, as RegistrySaveError says, having
// replaced nothing (the lock beside the hive may be made). Those checks and
// the rename are separate steps: the save works in the folder the check
// found, but a name there that another user may write can be changed in
// between (the rename then replaces what stands there, never what it leads
// to).
// Run by root, a save gives what it makes (folders, the lock, a new hive),
// and a settings folder, lock or hive of root's it finds in another user's
// folder, the owner and group of that folder (platform/HiveFile.h).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

enum class THive { CurrentUser, LocalMachine, ClassesRoot };

class TRegistry {
 public:
  explicit TRegistry(THive root = THive::CurrentUser);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  THive RootKey() const { return FRoot; }
  void SetRootKey(THive root);

  // Key paths use backslashes. A leading backslash is absolute; otherwise the
  // path is relative to the open key. Returns false if the key does not exist
  // and canCreate is false.
  bool OpenKey(const std::string& key, bool canCreate);
  bool OpenKeyReadOnly(const std::string& key);
  void CloseKey();
  std::string CurrentPath() const { return FCurrentPath; }

  bool KeyExists(const std::string& key) const;
  bool DeleteKey(const std::string& key);        // with its subkeys
  bool ValueExists(const std::string& name) const;
  bool DeleteValue(const std::string& name);
  std::vector<std::string> GetValueNames() const;
  std::vector<std::string> GetKeyNames() const;  // direct subkeys

  // name "" is the key's default value (written "@" in the file).
  std::optional<std::string> ReadString(const std::string& name) const;
  std::optional<int32_t> ReadInteger(const std::string& name) const;  // dword
  std::optional<bool> ReadBool(const std::string& name) const;        // dword != 0
  std::optional<std::vector<uint8_t>> ReadBinary(const std::string& name) const;

  // Writes fail (return false) when no key is open or the save fails; inside
  // a batch the save comes at its end, and Commit reports it.
  bool WriteString(const std::string& name, const std::string& value);
  bool WriteInteger(const std::string& name, int32_t value);
  bool WriteBool(const std::string& name, bool value);
  bool WriteBinary(const std::string& name, const std::vector<uint8_t>& value);

 private:
  THive FRoot;
  bool FOpen = false;
  bool FReadOnly = false;
  std::string FCurrentPath;  // absolute, without leading/trailing backslash
};

// Writes made while a batch is live (the settings written at close, the
// server-port list, one registration run) are saved once, when the outermost
// batch ends; a batch covers writes to every hive. Commit ends it early and
// says whether the save succeeded. A failed save leaves the files as they
// were and drops the batch's changes from the cache.
class TRegistryBatch {
 public:
  TRegistryBatch();
  ~TRegistryBatch();
  TRegistryBatch(const TRegistryBatch&) = delete;
  TRegistryBatch& operator=(const TRegistryBatch&) = delete;
  bool Commit();

 private:
  bool FDone = false;
  bool FSaved = true;
};

// Runs work while holding the lock that saves of the hive take, with this
// process's copy of the hive brought up to the file as last saved, so work
// sees every save made before it and none is made while it runs. Work may
// read the hive, not write it. False, without running work, when the lock
// cannot be had; otherwise what work returns.
bool WithHiveLocked(THive root, const std::function<bool()>& work);

// Why the last failed save failed ("cannot write <file>: No space left on
// device"); "" once a save succeeded.
std::string RegistrySaveError();

// Hive files that could not be read (too large, a read error, bytes that do
// not begin as a hive does) and were moved aside, as <file>.unreadable
// beside the file itself (not beside a link to it), before a save wrote a
// new hive in their place; each is returned once.
std::vector<std::string> TakeSetAsideHiveFiles();

// A hive file with lines the reader could not take (a damaged section line,
// a value that does not parse, a UTF-16 text that is not one): the save
// that would have dropped those lines first moved the file, as it was, to
// <file>.unreadable (File), the values that were read going on in the new
// hive. Where those lines were: before any section, and in which sections,
// the first few named as the file names them (cut to 100 characters, a
// control character as '?') and the others counted.
struct TPartlyReadHive {
  std::string File;
  bool BeforeFirstSection = false;
  std::vector<std::string> Sections;  // at most kNamedSectionsLeftOut
  size_t MoreSections = 0;
};
constexpr size_t kNamedSectionsLeftOut = 3;
// Each is returned once.
std::vector<TPartlyReadHive> TakePartlyReadHiveFiles();

// A key name within the registry's length: at most 255 characters as UTF-8
// counts them (a name in another encoding counts no fewer than a quarter of
// its bytes).
bool KeyNameFits(const std::string& name);
// Why a name would not stay one key of the class-root hive ("it holds a
// line break"), or "" when it does: not empty, within the hive's limit, no
// backslash (which would make nested keys), no control characters.
std::string KeyNameProblem(const std::string& name);
bool UsableKeyName(const std::string& name);

// Hive file of a root: <WindowsDirectory()>/HKEY_CURRENT_USER.reg and so on.
std::string HiveFileName(THive root);

// Drops the in-memory copies of the hives so the next access re-reads the
// files (tests switch XDG_CONFIG_HOME between cases); selects cache 0.
void ResetRegistryCache();

// Test seam: 0 selects the normal cache of the hives, 1 a second one that
// reads and saves the same files on its own, as another process would.
void SelectRegistryCache(int index);

// Test seam: called with the fully written temporary file just before it
// replaces the hive file; returning false abandons the save as an
// interrupted write would. An empty function removes the hook.
void SetRegistrySaveHook(std::function<bool(const std::string& tempPath)> hook);
