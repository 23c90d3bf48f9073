#pragma once
// A hive file's place on disk, for one read or one save: the settings
// folder and the file a save replaces, reached through symbolic links of
// this user or of root only; the lock beside the hive; reading the file's
// bytes, replacing it whole, keeping an unreadable one aside. It knows
// nothing of what the bytes say.
//
// Links are checked as they are met, from the file system's root on, and
// every later step works in the folder so found, so a folder swapped on the
// way after the check does not move the save elsewhere. A name within that
// folder can still be replaced between the check and a step that uses it,
// by whoever may write the folder: the rename then replaces what stands
// there, never what it leads to.
//
// Ownership: a replaced hive keeps its owner and group (where this process
// may give them: root always, another user the group where a member of it)
// as well as its mode. Run by root, the folders, the lock and a new hive
// (its temporary file) that a save makes get the owner and group of the
// folder they are made in, and so do a settings folder, a lock and a hive
// of root's (an earlier run's) that it finds in another user's folder: root's
// run leaves nothing of root's among a user's settings, except a found
// file with a second name (which may be any file of root's). Another user's
// run that cannot save or read because such a file or folder is not its own
// names it, its owner and the command that clears the way in Error().
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

// Larger hive files are neither read nor written.
constexpr int64_t kMaxHiveFileBytes = 64 * 1024 * 1024;

// Which file a hive was read from or saved as, to see whether another
// process has replaced or changed it since.
struct THiveFileId {
  bool Exists = false;
  dev_t Dev = 0;
  ino_t Ino = 0;
  off_t Size = 0;
  timespec MTime{};
  timespec CTime{};

  static THiveFileId Of(const struct stat& st);
  bool operator==(const THiveFileId& o) const;
};

enum class THiveRead {
  Unchanged,   // still the known file
  Bytes,       // the whole file
  Empty,       // no file, or one that holds no settings (not a regular file)
  Unreadable,  // a regular file that cannot be read whole: for keeping aside
  NotThisUsers,  // another user's file that this one may not read: left in place, why in Error()
};

class THiveFile {
 public:
  explicit THiveFile(std::string path);
  ~THiveFile();
  THiveFile(const THiveFile&) = delete;
  THiveFile& operator=(const THiveFile&) = delete;

  // Reaches the folder of the hive; with make, makes it and any missing
  // folder above it (mode 0700). False with Error().
  bool OpenFolder(bool make);
  // Takes the lock beside the hive (<hive>.lock), waiting at most 10 s for
  // another process's save; held until this object goes. False with Error().
  bool Lock();
  // Finds the file a save replaces: the hive itself, or the end of its chain
  // of at most 40 links, which must be a regular file or no file (in a
  // folder that exists). Whatever stands in the hive's own place, not
  // reached through a link, is the settings folder's own to replace. False,
  // with why in Error(), when nothing may be replaced.
  bool FindTarget();

  // The file a save replaces, as the links name it (a relative link taken
  // from the folder it is in); valid after FindTarget.
  const std::string& Target() const { return FTarget; }
  const std::string& Error() const { return FError; }

  // Reads the target into bytes, and which file it was into id. Without a
  // target found, and for a missing file, it reads as no file. With known
  // given, a file that is still that one is not read again.
  THiveRead Read(std::string& bytes, THiveFileId& id, const THiveFileId* known);

  // Moves the target to <target>.unreadable (or -2, -3, ... when that name
  // is taken), never over another file; aside is the name it got.
  bool SetAside(std::string& aside);

  // Removes the temporary files of the target that killed saves left.
  void RemoveStaleTemps();

  // Replaces the target with data: written beside it and renamed over it,
  // so a failure at any point leaves the file as it was. beforeRename, when
  // set, is called with the written temporary file and may abandon the save
  // by returning false. False with errno set by the failing step, and in
  // Error() the file or folder of another user that stood in the way.
  bool Write(const std::string& data, THiveFileId& written,
             const std::function<bool(const std::string& tempPath)>& beforeRename);

 private:
  std::string FPath;
  std::string FFolder;  // FPath's folder and name
  std::string FName;
  int FFolderFd = -1;  // the folder reached (O_PATH)
  int FLockFd = -1;
  bool FFound = false;
  int FTargetDirFd = -1;  // the target's folder (O_PATH)
  std::string FTargetName;
  std::string FTarget;
  std::string FError;
};
