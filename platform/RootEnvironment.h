#pragma once
// Root run with another user's environment (sudo -E, su without a login):
// Qt, fontconfig and the desktop tools take their folders from the
// environment themselves, so root's run would write, load and start
// whatever that user put there. Both programs refuse such a run before
// anything reads or writes a file, so before the application object.
#include <string>
#include <sys/types.h>

// When this process is root and a folder or file the environment names is
// not root's alone (its owner, a folder above it or a link on the way is
// another user's, or others may change it), the one line that says which
// and what works instead, without its line end:
//   "<program> does not run as root with another user's folders: HOME=/home/u1
//    is u1's. Run it as u1, or as root with root's own folders (sudo -H)."
// "" otherwise, and always for any other user.
std::string ForeignFolderInEnvironment(const std::string& program);

// The login name of uid; for one that has none, unnamed, or "user <uid>"
// when unnamed is null.
std::string UserName(uid_t uid, const char* unnamed = nullptr);
