// Builds the vendor table "OUI.TXT" from the IEEE registry list (Debian's
// ieee-data oui.txt): one line per identifier, sorted by code,
//   characters 1-6  the identifier in upper-case hex,
//   character 7     a blank,
//   characters 8-13 a short vendor name of at most 6 characters.
// Short name rule: the first word of the organisation's name that is not
// "The", with everything but letters and digits dropped, cut to 6; a name
// without such a word becomes "Unknwn".
//
// Usage: make_oui <ieee oui.txt> <output OUI.TXT>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

namespace {

bool IsHex6(const std::string& s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

std::string ShortName(const std::string& org) {
  std::istringstream words(org);
  std::string word;
  while (words >> word) {
    std::string kept;
    for (unsigned char c : word)
      if (c < 0x80 && std::isalnum(c)) kept += static_cast<char>(c);
    if (kept.empty()) continue;
    std::string lower = kept;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower == "the") continue;
    return kept.substr(0, 6);
  }
  return "Unknwn";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make_oui <ieee oui.txt> <OUI.TXT>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "make_oui: cannot read " << argv[1] << " (Debian package ieee-data)\n";
    return 1;
  }
  std::map<std::string, std::string> table;  // first assignment of a code wins
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t mark = line.find("(base 16)");
    if (mark == std::string::npos) continue;
    std::string code = line.substr(0, std::min<size_t>(6, line.size()));
    if (!IsHex6(code)) continue;
    std::transform(code.begin(), code.end(), code.begin(), [](unsigned char c) { return std::toupper(c); });
    table.emplace(code, ShortName(line.substr(mark + 9)));
  }
  if (table.empty()) {
    std::cerr << "make_oui: no identifiers found in " << argv[1] << "\n";
    return 1;
  }
  const std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << "/* Vendor codes and short names, from the IEEE OUI registry */\n";
    for (const auto& [code, name] : table) out << code << ' ' << name << '\n';
    if (!out) {
      std::cerr << "make_oui: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::cerr << "make_oui: cannot rename " << tmp << "\n";
    return 1;
  }
  return 0;
}
