#pragma once
// Small POSIX file steps that the hives and the desktop files share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct stat;

// The folder part of path: "/" for a name in the root folder, empty for a
// bare name.
std::string FolderOf(const std::string& path);

// Reads fd from where it stands to its end into out; false on a read error
// or once more than maxBytes come (out is then cleared).
bool ReadAllFrom(int fd, int64_t maxBytes, std::string& out);
// Reads the regular file at path whole when it holds at most maxBytes;
// false for anything else (a pipe in its place does not stall the open).
bool ReadSmallFile(const std::string& path, int64_t maxBytes, std::string& out);

// The text of the link name in dirFd (st its lstat): 0, the errno, or -1
// for a link that is empty or longer than lstat said (changed meanwhile).
int ReadLinkAt(int dirFd, const std::string& name, const struct stat& st, std::string& target);

// Creates dir and any missing folders above it (mode 0700); true when dir is
// a folder afterwards. made, when given, gets each folder made, outermost
// first.
bool MakeFolders(const std::string& dir, std::vector<std::string>* made = nullptr);

// count characters drawn evenly from alphabet (at most 256 of them) with
// the kernel's random bytes, for names that others must not guess or
// take first; "" (errno set) when no random bytes can be had.
constexpr const char* kNameChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
std::string RandomChars(size_t count, const std::string& alphabet = kNameChars);

// Writes all of data to fd, retrying after signals; false on any error.
bool WriteAll(int fd, const std::string& data);

// Removes the regular files of folder named prefix followed by exactly
// suffixChars more characters that no process holds locked (flock). Their
// writers keep them locked from some point after making them (the hives'
// temporary files at once, the staged desktop files once written) while
// they exist under that name; one that can be locked here was left behind
// by a killed writer, or is a live writer's that it has not locked yet.
void RemoveStaleLockedFiles(const std::string& folder, const std::string& prefix, size_t suffixChars);
// The same in the folder open as folderFd (read access).
void RemoveStaleLockedFilesIn(int folderFd, const std::string& prefix, size_t suffixChars);
