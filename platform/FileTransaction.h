#pragma once
// Changes to files that other programs read, made as one: every new file is
// written in full beside its target before any replaces one, and a failure
// puts back what was replaced or removed, the files a tool rewrote and the
// folders made. The tool's own run is in ToolRun.h.
#include <set>
#include <string>
#include <utility>
#include <vector>

// Hidden files of a transaction are named this prefix and six more
// characters: staged files, and the earlier files kept until it stands.
// Each one that is a regular file stays locked (flock) by its transaction
// to the end; the transaction fails rather than make one it cannot lock.
// A kept link to anything else (a symbolic link the transaction replaced)
// cannot be locked, and stale-file removal leaves such a name alone.
class TFileTransaction {
 public:
  TFileTransaction() = default;
  TFileTransaction(const TFileTransaction&) = delete;
  TFileTransaction& operator=(const TFileTransaction&) = delete;
  ~TFileTransaction();

  // Removes the regular hidden files in folder that no live transaction
  // holds: those a killed one left.
  static void RemoveStaleHiddenFiles(const std::string& folder);

  // Writes data (mode 0644) beside path, making the missing folders above
  // it; a link at path is later replaced, never followed.
  bool Stage(const std::string& path, const std::string& data);
  // Puts every staged file in place, in the order staged, keeping the file
  // each replaces.
  bool CommitStaged();
  // Removes the file at path, keeping it; true when it was there and is
  // now gone.
  bool Remove(const std::string& path);
  // Before a tool rewrites files in these folders: notes the names there
  // now and keeps a copy (mode, owner and times too) of each regular file
  // whose name begins with prefix; "" for every file, and the folder is
  // then the tool's, so a folder it adds goes on a rollback too.
  bool KeepBeforeTool(const std::vector<std::string>& folders, const std::string& prefix);

  // Puts back what the transaction replaced, removed or let a tool
  // rewrite, and removes the staged files, the names a tool added and the
  // folders made that are empty; "" when all of it is as before, else what
  // could not be put back first ("the earlier <file> could not be put
  // back: <reason>").
  std::string Rollback();
  // The transaction stands: the kept files go.
  void Finish();

  // What failed first ("cannot write <file>: <reason>").
  const std::string& Error() const { return FError; }

 private:
  struct TStaged {
    std::string Temp;
    std::string Path;
  };
  struct TChange {
    std::string Path;
    std::string Kept;  // "" when there was no file
  };
  struct TToolFolder {
    std::string Folder;
    std::string Prefix;
    std::set<std::string> Before;
    std::vector<std::pair<std::string, std::string>> Copies;  // file, its copy
  };

  bool Failed(const std::string& what, int error);
  bool Hold(int fd, const std::string& path);
  bool KeepLink(const std::string& path, std::string& kept);
  bool KeepCopy(const std::string& path, std::string& kept);

  std::vector<TStaged> FStaged;
  std::vector<TChange> FChanges;
  std::vector<TToolFolder> FToolFolders;
  std::vector<std::string> FNewFolders;  // in the order made
  std::vector<int> FLocks;
  std::string FError;
};
