#pragma once
// Small POSIX file steps that the hives and the desktop files share.
#include <cstddef>
#include <string>

// Creates dir and any missing folders above it (mode 0700); true when dir is
// a folder afterwards.
bool MakeFolders(const std::string& dir);

// Writes all of data to fd, retrying after signals; false on any error.
bool WriteAll(int fd, const std::string& data);

// Removes the regular files of folder named prefix followed by exactly
// suffixChars more characters that no live process holds: their writers
// keep them locked (flock) while they exist under that name, so one that can
// be locked here was left behind by a killed writer.
void RemoveStaleLockedFiles(const std::string& folder, const std::string& prefix, size_t suffixChars);
