#pragma once
// Small text steps shared by the hives, the settings walk and the desktop files.
#include <cstddef>
#include <string>
#include <vector>

// The non-empty parts of text between separators, in order. With maxParts,
// false as soon as there would be more (parts then holds the first
// maxParts), so a huge text costs no more than a short one.
bool SplitAt(const std::string& text, char separator, std::vector<std::string>& parts,
             size_t maxParts = static_cast<size_t>(-1));
std::vector<std::string> SplitAt(const std::string& text, char separator);

inline bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// Text for a message line: control characters escaped (\n, \t, \x1B), so
// the line stays one.
std::string Escaped(const std::string& s);
