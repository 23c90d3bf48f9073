#pragma once
// Profile (INI) reading. A file named without a folder is looked up in the
// "Windows directory" (WindowsDirectory()); section and key names compare
// case-insensitively. The file is only read, never written.
#include <string>

// The value of key in section, trimmed of blanks and of one pair of
// enclosing quotes; defaultValue when the file, section or key is missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& defaultValue, const std::string& fileName);
