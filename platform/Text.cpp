#include "platform/Text.h"

bool SplitAt(const std::string& text, char separator, std::vector<std::string>& parts, size_t maxParts) {
  parts.clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(separator, i);
    if (j == std::string::npos) j = text.size();
    if (j > i) {
      if (parts.size() == maxParts) return false;
      parts.push_back(text.substr(i, j - i));
    }
    i = j + 1;
  }
  return true;
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  SplitAt(text, separator, parts);
  return parts;
}
