/*
 * Cuts text into its non-empty parts and rewrites control characters so that a message stays on
 * one line.
 */
#include "platform/Text.h"

#include <cstdio>

bool SplitAt(const std::string& text, char separator, std::vector<std::string>& parts, size_t maxParts) {
  parts.clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t j = text.find(separator, i);
    if (j == std::string::npos) j = text.size();
    if (j > i) {
      // Tested only when another part is found, so exactly maxParts parts still succeed: with a
      // limit of 2, "a,b," gives true and "a,b,c" false.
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

std::string Escaped(const std::string& s) {
  std::string out;
  for (const char ch : s) {
    // As a signed char, a UTF-8 byte above 0x7F would be negative and pass for a control
    // character.
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += ch;
    }
  }
  return out;
}
