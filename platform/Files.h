#pragma once
// Small POSIX file steps that the hives and the desktop files share.
#include <string>

// Creates dir and any missing folders above it (mode 0700); true when dir is
// a folder afterwards.
bool MakeFolders(const std::string& dir);

// Writes all of data to fd, retrying after signals; false on any error.
bool WriteAll(int fd, const std::string& data);
