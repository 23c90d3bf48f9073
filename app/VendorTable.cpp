/*
 * Reads a text file of vendor codes into OUITable, sorted and without duplicates for binary
 * search. Entry 0 is an empty placeholder, so the vendors run from 1 to OUICount. The table is
 * reset before the file is opened, so a failed load leaves no old entries.
 */
#include "app/VendorTable.h"

#include <QMessageBox>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <vector>

#include "app/Main.h"
#include "engine/CommonData.h"
#include "platform/Folders.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool LoadOUIFileFrom(const std::string& path) {
  OUITable.assign(1, TOUIEntry{});
  OUICount = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<TOUIEntry> entries;
  entries.reserve(500);
  std::string line;
  while (std::getline(in, line) && entries.size() < static_cast<size_t>(INT32_MAX - 1)) {
    // Binary mode keeps the carriage return of a CR LF line end.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::string key = line.substr(0, 6);
    if (key.find("/*") != std::string::npos) continue;
    // A code that is not six hex digits names no identifier.
    if (key.size() != 6 || !std::all_of(key.begin(), key.end(), [](char c) { return HexDigit(c) >= 0; }))
      continue;
    TOUIEntry entry;
    // Two digits make a byte: 00A0C9 becomes 0x00, 0xA0, 0xC9.
    for (int i = 0; i < 3; ++i)
      entry.Code[i] = static_cast<uint8_t>(HexDigit(key[2 * i]) * 16 + HexDigit(key[2 * i + 1]));
    // One separator is skipped and at most six characters are kept; the size test keeps substr
    // from throwing on a short line.
    entry.Name = line.size() > 7 ? line.substr(7, 6) : std::string();
    entries.push_back(std::move(entry));
  }
  // The lookups search binary: order by code whatever the file's order; of
  // equal codes the first in the file stays.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TOUIEntry& a, const TOUIEntry& b) { return a.Code < b.Code; });
  entries.erase(std::unique(entries.begin(), entries.end(),
                            [](const TOUIEntry& a, const TOUIEntry& b) { return a.Code == b.Code; }),
                entries.end());
  OUITable.reserve(entries.size() + 1);
  for (auto& e : entries) OUITable.push_back(std::move(e));
  // Moving the entries out leaves the vector's size as it was.
  OUICount = static_cast<int32_t>(entries.size());
  return true;
}

void LoadOUIFile() {
  if (!LoadOUIFileFrom(ProgramFolder() + "/OUI.TXT"))
    MainMessageBox(QMessageBox::Warning, QStringLiteral("Pelorant"), QString::fromLatin1(OUIMissingText));
}
