#include "platform/Registry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/Folders.h"
#include "platform/HiveFile.h"
#include "platform/Text.h"
#include "platform/Utf8.h"

namespace {

// The registry's own limits; deeper keys and longer names are damaged lines.
constexpr size_t kMaxKeyNameChars = 255;
constexpr size_t kMaxKeyDepth = 512;

enum class TValueKind { String, Dword, Binary, Other };

struct TRegValue {
  std::string Name;  // as written
  TValueKind Kind = TValueKind::String;
  std::string Text;  // String; for Other the raw text after '='
  uint32_t Dword = 0;
  std::vector<uint8_t> Bytes;
};

struct TRegKey {
  std::string Name;  // as written
  std::map<std::string, TRegValue> Values;                // by folded name
  std::map<std::string, std::unique_ptr<TRegKey>> Keys;  // by folded name

  TRegKey() = default;
  TRegKey(const TRegKey&) = delete;
  TRegKey& operator=(const TRegKey&) = delete;
  // Frees the subtree level by level: a deep key must not use up the stack.
  ~TRegKey() {
    std::vector<std::unique_ptr<TRegKey>> doomed;
    for (auto& [folded, child] : Keys) doomed.push_back(std::move(child));
    Keys.clear();
    while (!doomed.empty()) {
      std::unique_ptr<TRegKey> key = std::move(doomed.back());
      doomed.pop_back();
      for (auto& [folded, child] : key->Keys) doomed.push_back(std::move(child));
      key->Keys.clear();
    }
  }
};

// One change this process made to a hive and has not saved yet. A save
// replays the changes onto the file as it is then; a failed save undoes them.
enum class TChangeKind { SetValue, DeleteValue, CreateKey, DeleteKey };

struct TChange {
  TChangeKind Kind = TChangeKind::SetValue;
  std::vector<std::string> Parts;  // the key
  TRegValue Value;                 // SetValue: the value; DeleteValue: its name
  // What the change replaced, for undoing it.
  std::optional<TRegValue> Previous;
  size_t Existed = 0;                // CreateKey: leading parts that were there
  std::unique_ptr<TRegKey> Removed;  // DeleteKey
};

struct THiveState {
  bool Loaded = false;
  std::string Path;
  std::unique_ptr<TRegKey> Root;
  THiveFileId File;              // what Root was read from or saved as
  std::vector<TChange> Pending;  // in the order made
};

constexpr int kHiveCount = 3;
constexpr int kCacheCount = 2;

std::mutex gMutex;
THiveState gHives[kCacheCount][kHiveCount];
int gCache = 0;
int gBatchDepth = 0;
std::function<bool(const std::string&)> gSaveHook;
std::string gSaveError;               // why the last save failed
std::vector<std::string> gSetAside;  // unreadable hive files kept aside
std::vector<TPartlyReadHive> gPartlyRead;  // hive files with lines the reader skipped, kept aside

const char* HiveName(THive root) {
  switch (root) {
    case THive::CurrentUser: return "HKEY_CURRENT_USER";
    case THive::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case THive::ClassesRoot: return "HKEY_CLASSES_ROOT";
  }
  return "HKEY_CURRENT_USER";
}

// Names fold ASCII letters only, so UTF-8 names stay intact.
char FoldChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Fold(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = FoldChar(c);
  return r;
}

bool IsLineBreak(char c) { return c == '\n' || c == '\r'; }

bool ValidKeyName(const std::string& name) {
  for (char c : name)
    if (IsLineBreak(c) || c == '\0') return false;
  return KeyNameFits(name);
}

// Splits at backslashes, dropping empty parts; false as soon as there are
// more than maxParts, so a huge path costs no more than a short one.
bool SplitPathBounded(const std::string& path, size_t maxParts, std::vector<std::string>& parts) {
  return SplitAt(path, '\\', parts, maxParts);
}

std::vector<std::string> SplitPath(const std::string& path) { return SplitAt(path, '\\'); }

TRegKey* FindKey(TRegKey* root, const std::vector<std::string>& parts, size_t count = std::string::npos) {
  TRegKey* node = root;
  count = std::min(count, parts.size());
  for (size_t i = 0; i < count; ++i) {
    auto it = node->Keys.find(Fold(parts[i]));
    if (it == node->Keys.end()) return nullptr;
    node = it->second.get();
  }
  return node;
}

TRegKey* CreateKey(TRegKey* root, const std::vector<std::string>& parts) {
  TRegKey* node = root;
  for (const std::string& part : parts) {
    auto& slot = node->Keys[Fold(part)];
    if (!slot) {
      slot = std::make_unique<TRegKey>();
      slot->Name = part;
    }
    node = slot.get();
  }
  return node;
}

// ---- reading ------------------------------------------------------------

// What the writer puts first, and the older export header the reader takes
// as well.
constexpr char kHiveHeader[] = "Windows Registry Editor Version 5.00";
constexpr char kOldHiveHeader[] = "REGEDIT4";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void SkipBlanks(const std::string& s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// Finds c in s from `from` on, or s.size(); `cache` keeps the last answer
// so that scanning a long text for two characters stays linear.
size_t NextOf(const std::string& s, char c, size_t from, size_t& cache) {
  if (cache != std::string::npos && cache >= from) return cache;
  const void* p = from < s.size() ? std::memchr(s.data() + from, c, s.size() - from) : nullptr;
  cache = p ? static_cast<size_t>(static_cast<const char*>(p) - s.data()) : s.size();
  return cache;
}

// A quoted text starting at s[i] == '"'; i ends after the closing quote.
bool ParseQuoted(const std::string& s, size_t& i, std::string& out) {
  out.clear();
  ++i;
  size_t quote = std::string::npos, backslash = std::string::npos;
  while (i < s.size()) {
    // Plain runs are copied whole: values can be megabytes long.
    size_t special = std::min(NextOf(s, '"', i, quote), NextOf(s, '\\', i, backslash));
    out.append(s, i, special - i);
    i = special;
    if (i == s.size()) break;
    char c = s[i++];
    if (c == '"') return true;
    if (i >= s.size()) return false;
    char e = s[i++];
    if (e == 'x' && i + 1 < s.size() && HexDigit(s[i]) >= 0 && HexDigit(s[i + 1]) >= 0) {
      out += static_cast<char>(HexDigit(s[i]) * 16 + HexDigit(s[i + 1]));
      i += 2;
    } else {
      out += e;
    }
  }
  return false;
}

bool AtEnd(const std::string& s, size_t i) {
  SkipBlanks(s, i);
  return i == s.size();
}

bool StartsWithNoCase(const std::string& s, size_t i, const char* prefix) {
  for (; *prefix; ++prefix, ++i)
    if (i >= s.size() || FoldChar(s[i]) != *prefix) return false;
  return true;
}

bool ParseData(const std::string& s, size_t i, TRegValue& v) {
  SkipBlanks(s, i);
  if (i >= s.size()) return false;
  if (s[i] == '"') {
    v.Kind = TValueKind::String;
    return ParseQuoted(s, i, v.Text) && AtEnd(s, i);
  }
  if (StartsWithNoCase(s, i, "dword:")) {
    i += 6;
    size_t start = i;
    uint32_t x = 0;
    while (i < s.size() && HexDigit(s[i]) >= 0 && i - start < 8) x = x * 16 + HexDigit(s[i++]);
    if (i == start || !AtEnd(s, i)) return false;
    v.Kind = TValueKind::Dword;
    v.Dword = x;
    return true;
  }
  if (StartsWithNoCase(s, i, "hex:")) {
    i += 4;
    v.Kind = TValueKind::Binary;
    v.Bytes.clear();
    SkipBlanks(s, i);
    if (i == s.size()) return true;
    for (;;) {
      SkipBlanks(s, i);
      if (i + 1 >= s.size() || HexDigit(s[i]) < 0 || HexDigit(s[i + 1]) < 0) return false;
      v.Bytes.push_back(static_cast<uint8_t>(HexDigit(s[i]) * 16 + HexDigit(s[i + 1])));
      i += 2;
      SkipBlanks(s, i);
      if (i == s.size()) return true;
      if (s[i++] != ',') return false;
    }
  }
  if (StartsWithNoCase(s, i, "hex(")) {
    // Another registry type: kept as written so a save does not lose it,
    // but it reads as missing.
    v.Kind = TValueKind::Other;
    v.Text = s.substr(i);
    return true;
  }
  return false;
}

// False when the line is not taken: current is then none.
bool ParseSection(const std::string& line, THive root, TRegKey* hive, TRegKey*& current) {
  current = nullptr;
  size_t close = line.rfind(']');
  if (close == std::string::npos || close < 1 || !AtEnd(line, close + 1)) return false;
  std::string path = line.substr(1, close - 1);
  if (!path.empty() && path[0] == '-') return false;  // a deletion entry
  std::vector<std::string> parts;
  if (!SplitPathBounded(path, kMaxKeyDepth + 1, parts)) return false;
  if (parts.empty() || Fold(parts[0]) != Fold(HiveName(root))) return false;
  parts.erase(parts.begin());
  for (const std::string& p : parts)
    if (!KeyNameFits(p)) return false;
  current = CreateKey(hive, parts);
  return true;
}

bool ParseValue(const std::string& line, TRegKey* current) {
  TRegValue v;
  size_t i = 0;
  if (line[0] == '@') {
    i = 1;
  } else if (!ParseQuoted(line, i, v.Name)) {
    return false;
  }
  SkipBlanks(line, i);
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  if (!ParseData(line, i, v)) return false;
  current->Values[Fold(v.Name)] = std::move(v);
  return true;
}

// A hive's text as the reader takes it: UTF-8, with the places (byte
// offsets, ascending) where the file held no text, whose lines cannot be read.
struct THiveText {
  std::string Text;
  std::vector<size_t> BadAt;
};

// Where the lines that a parse could not take were.
struct TLinesLeftOut {
  bool Any = false;
  TPartlyReadHive Where;
  std::set<std::string> Seen;  // the sections noted, folded
};

constexpr size_t kShownSectionChars = 100;

// A section as a message shows it: the text between the brackets, cut
// within a character, no control characters.
std::string ShownSection(const std::string& line) {
  const size_t close = line.rfind(']');
  std::string name = line.substr(1, close == std::string::npos || close < 1 ? std::string::npos : close - 1);
  size_t chars = 0, cut = 0;
  for (; cut < name.size(); ++cut)
    if ((static_cast<unsigned char>(name[cut]) & 0xC0) != 0x80 && ++chars > kShownSectionChars) break;
  if (cut < name.size()) name = name.substr(0, cut) + "...";
  for (char& c : name)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return name;
}

void NoteLeftOut(TLinesLeftOut& out, const std::string* section) {
  out.Any = true;
  if (!section) {
    out.Where.BeforeFirstSection = true;
    return;
  }
  if (!out.Seen.insert(Fold(*section)).second) return;
  if (out.Where.Sections.size() < kNamedSectionsLeftOut) out.Where.Sections.push_back(*section);
  else ++out.Where.MoreSections;
}

// Lines that a careless editor or random bytes produced are skipped; what
// parses is kept. leftOut tells whether, and where, any line other than a
// blank line, a comment or a header was not taken (noted into a leftOut
// its caller cleared): a save would drop it.
std::unique_ptr<TRegKey> ParseHive(const THiveText& hiveText, THive root, TLinesLeftOut& leftOut) {
  const std::string& text = hiveText.Text;
  auto hive = std::make_unique<TRegKey>();
  TRegKey* current = nullptr;
  std::optional<std::string> section;  // the last section line, as shown
  size_t pos = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  std::string line;
  bool continued = false, bad = false;
  size_t nextCr = std::string::npos, nextLf = std::string::npos, nextBad = 0;
  while (pos < text.size()) {
    size_t end = std::min(NextOf(text, '\r', pos, nextCr), NextOf(text, '\n', pos, nextLf));
    size_t first = pos;
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    while (nextBad < hiveText.BadAt.size() && hiveText.BadAt[nextBad] < first) ++nextBad;
    const bool badHere = nextBad < hiveText.BadAt.size() && hiveText.BadAt[nextBad] < end;

    if (continued) {
      while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
      bad = bad || badHere;
    } else {
      line.clear();
      bad = badHere;
    }
    line.append(text, first, end - first);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t lead = 0;
    SkipBlanks(line, lead);
    if (lead) line.erase(0, lead);
    // A hex list wrapped onto the next line ends with a backslash.
    if (!line.empty() && line.back() == '\\' && line[0] != '[') {
      line.pop_back();
      continued = true;
      if (pos < text.size()) continue;
    }
    continued = false;
    if (line.empty() || line[0] == ';' || line.rfind(kHiveHeader, 0) == 0 || line.rfind(kOldHiveHeader, 0) == 0)
      continue;
    bool taken = false;
    if (line[0] == '[') {
      section = ShownSection(line);
      taken = !bad && ParseSection(line, root, hive.get(), current);
      if (!taken) current = nullptr;
    } else if (!bad && (line[0] == '"' || line[0] == '@') && current) {
      taken = ParseValue(line, current);
    }
    if (!taken) NoteLeftOut(leftOut, section ? &*section : nullptr);
  }
  return hive;
}

// Registry exports written by Windows are UTF-16 with a byte-order mark;
// they become the UTF-8 text the reader takes. A lone surrogate is no
// text: it becomes U+FFFD, and its place is noted, so that its line is one
// the reader cannot take. An odd last byte is dropped.
THiveText Utf16ToUtf8(const std::string& bytes, bool bigEndian) {
  THiveText out;
  out.Text.reserve(bytes.size() / 2);
  auto unit = [&](size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
    uint32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out.Text, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) {
      out.BadAt.push_back(out.Text.size());
      u = 0xFFFD;
    }
    AppendUtf8(out.Text, u);
  }
  return out;
}

// A file that holds bytes but begins otherwise than with a header is no
// hive (a link made by mistake to a text file): it is not merged into but
// kept aside, as an unreadable one is.

bool BeginsAsHive(const std::string& text) {
  const size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  return start == text.size() || text.compare(start, sizeof kHiveHeader - 1, kHiveHeader) == 0 ||
         text.compare(start, sizeof kOldHiveHeader - 1, kOldHiveHeader) == 0;
}

// Reads the hive file that file found: the bytes become text when they
// begin as a hive does (UTF-16 becomes UTF-8); a file of other bytes is
// unreadable, for the save to keep aside.
THiveRead ReadHive(THiveFile& file, THiveText& hive, THiveFileId& id, const THiveFileId* known) {
  std::string& text = hive.Text;
  hive.BadAt.clear();
  const THiveRead read = file.Read(text, id, known);
  if (read != THiveRead::Bytes) return read;
  if (text.compare(0, 2, "\xFF\xFE") == 0) hive = Utf16ToUtf8(text, false);
  else if (text.compare(0, 2, "\xFE\xFF") == 0) hive = Utf16ToUtf8(text, true);
  if (!BeginsAsHive(text)) {
    hive = THiveText{};
    return THiveRead::Unreadable;
  }
  return THiveRead::Bytes;
}

// ---- writing ------------------------------------------------------------

void AppendQuoted(std::string& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t run = 0;  // start of the characters written as they are
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != 0x7F && c != '\\' && c != '"') continue;
    out.append(s, run, i - run);
    run = i + 1;
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {  // keeps every value on one line
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  out.append(s, run, std::string::npos);
  out += '"';
}

void AppendValue(std::string& out, const TRegValue& v) {
  static const char* hex = "0123456789abcdef";
  if (v.Name.empty()) out += '@';
  else AppendQuoted(out, v.Name);
  out += '=';
  switch (v.Kind) {
    case TValueKind::String: AppendQuoted(out, v.Text); break;
    case TValueKind::Dword: {
      char buf[16];
      std::snprintf(buf, sizeof buf, "dword:%08x", v.Dword);
      out += buf;
      break;
    }
    case TValueKind::Binary:
      out += "hex:";
      for (size_t i = 0; i < v.Bytes.size(); ++i) {
        if (i) out += ',';
        out += hex[v.Bytes[i] >> 4];
        out += hex[v.Bytes[i] & 15];
      }
      break;
    case TValueKind::Other: out += v.Text; break;
  }
  out += '\n';
}

void AppendSection(std::string& out, const std::string& path, const TRegKey& key) {
  out += '[';
  out += path;
  out += "]\n";
  for (const auto& [folded, v] : key.Values) AppendValue(out, v);
  out += '\n';
}

// A key gets a section of its own when it holds values or is a leaf; the
// keys on the way to it are implied by its path, so a deep key costs its
// path once, not once per level. False when the text would be larger than
// the reader takes.
bool Serialize(const TRegKey& hive, THive root, std::string& out) {
  out = std::string(kHiveHeader) + "\n\n";
  std::string path = HiveName(root);
  if (!hive.Values.empty()) AppendSection(out, path, hive);
  struct TLevel {
    const TRegKey* Key;
    std::map<std::string, std::unique_ptr<TRegKey>>::const_iterator Next;
    size_t PathLength;
  };
  std::vector<TLevel> stack{{&hive, hive.Keys.begin(), path.size()}};
  while (!stack.empty()) {
    TLevel& level = stack.back();
    if (level.Next == level.Key->Keys.end()) {
      stack.pop_back();
      continue;
    }
    const TRegKey& child = *level.Next->second;
    ++level.Next;
    path.resize(level.PathLength);
    path += '\\';
    path += child.Name;
    if (!child.Values.empty() || child.Keys.empty()) AppendSection(out, path, child);
    if (static_cast<int64_t>(out.size()) > kMaxHiveFileBytes) return false;
    stack.push_back({&child, child.Keys.begin(), path.size()});
  }
  return static_cast<int64_t>(out.size()) <= kMaxHiveFileBytes;
}

// ---- changes ------------------------------------------------------------

// Applies a change to this process's copy and notes how to undo it. False
// when it cannot be made (its key is missing, nothing to delete).
bool ApplyChange(TRegKey* hive, TChange& c) {
  switch (c.Kind) {
    case TChangeKind::SetValue: {
      TRegKey* k = FindKey(hive, c.Parts);
      if (!k) return false;  // the open key was deleted meanwhile
      std::string folded = Fold(c.Value.Name);
      auto it = k->Values.find(folded);
      if (it == k->Values.end()) {
        k->Values.emplace(folded, c.Value);
      } else {
        c.Previous = it->second;
        std::string name = it->second.Name;  // keeps the written case
        it->second = c.Value;
        it->second.Name = std::move(name);
      }
      return true;
    }
    case TChangeKind::DeleteValue: {
      TRegKey* k = FindKey(hive, c.Parts);
      if (!k) return false;
      auto it = k->Values.find(Fold(c.Value.Name));
      if (it == k->Values.end()) return false;
      c.Previous = std::move(it->second);
      k->Values.erase(it);
      return true;
    }
    case TChangeKind::CreateKey: {
      TRegKey* node = hive;
      size_t n = 0;
      for (; n < c.Parts.size(); ++n) {
        auto it = node->Keys.find(Fold(c.Parts[n]));
        if (it == node->Keys.end()) break;
        node = it->second.get();
      }
      if (n == c.Parts.size()) return false;
      c.Existed = n;
      CreateKey(hive, c.Parts);
      return true;
    }
    case TChangeKind::DeleteKey: {
      if (c.Parts.empty()) return false;
      TRegKey* parent = FindKey(hive, c.Parts, c.Parts.size() - 1);
      if (!parent) return false;
      auto it = parent->Keys.find(Fold(c.Parts.back()));
      if (it == parent->Keys.end()) return false;
      c.Removed = std::move(it->second);
      parent->Keys.erase(it);
      return true;
    }
  }
  return false;
}

// Reverses ApplyChange; changes are undone latest first.
void UndoChange(TRegKey* hive, TChange& c) {
  switch (c.Kind) {
    case TChangeKind::SetValue:
    case TChangeKind::DeleteValue:
      if (TRegKey* k = FindKey(hive, c.Parts)) {
        std::string folded = Fold(c.Value.Name);
        if (c.Previous) k->Values[folded] = std::move(*c.Previous);
        else k->Values.erase(folded);
      }
      break;
    case TChangeKind::CreateKey:
      if (TRegKey* parent = FindKey(hive, c.Parts, c.Existed)) parent->Keys.erase(Fold(c.Parts[c.Existed]));
      break;
    case TChangeKind::DeleteKey:
      if (TRegKey* parent = FindKey(hive, c.Parts, c.Parts.size() - 1))
        parent->Keys[Fold(c.Parts.back())] = std::move(c.Removed);
      break;
  }
}

// Makes a change again on the hive as another process left it. A value
// written into a key that the other process deleted brings the key back:
// the later save wins.
void ReplayChange(TRegKey* hive, const TChange& c) {
  switch (c.Kind) {
    case TChangeKind::SetValue: {
      TRegKey* k = CreateKey(hive, c.Parts);
      std::string folded = Fold(c.Value.Name);
      auto it = k->Values.find(folded);
      if (it == k->Values.end()) {
        k->Values.emplace(folded, c.Value);
      } else {
        std::string name = it->second.Name;
        it->second = c.Value;
        it->second.Name = std::move(name);
      }
      break;
    }
    case TChangeKind::DeleteValue:
      if (TRegKey* k = FindKey(hive, c.Parts)) k->Values.erase(Fold(c.Value.Name));
      break;
    case TChangeKind::CreateKey: CreateKey(hive, c.Parts); break;
    case TChangeKind::DeleteKey:
      if (TRegKey* parent = FindKey(hive, c.Parts, c.Parts.size() - 1)) parent->Keys.erase(Fold(c.Parts.back()));
      break;
  }
}

bool SaveFailed(const std::string& what, int error) {
  gSaveError = what;
  if (error) gSaveError += std::string(": ") + std::strerror(error);
  return false;
}

// The settings a read gave: none unless it gave the file's bytes.
std::unique_ptr<TRegKey> ParseRead(THiveRead read, const THiveText& text, THive root, TLinesLeftOut& leftOut) {
  leftOut = TLinesLeftOut{};
  return read == THiveRead::Bytes ? ParseHive(text, root, leftOut) : std::make_unique<TRegKey>();
}

// Whether the cache may stand for the file read: not when a save must look
// at it again, to keep it aside or to say whose it is.
bool KnownAsRead(THiveRead read, const TLinesLeftOut& leftOut) {
  return read != THiveRead::Unreadable && read != THiveRead::NotThisUsers && !leftOut.Any;
}

THiveState& Hive(THive root) {
  THiveState& h = gHives[gCache][static_cast<int>(root)];
  if (!h.Loaded) {
    std::string dir = WindowsDirectory();
    h.Path = dir.empty() ? "" : dir + "/" + HiveName(root) + ".reg";
    THiveText text;
    THiveRead read = THiveRead::Empty;
    if (!h.Path.empty()) {
      THiveFile file(h.Path);
      if (file.OpenFolder(false)) file.FindTarget();
      read = ReadHive(file, text, h.File, nullptr);
    }
    TLinesLeftOut leftOut;
    h.Root = ParseRead(read, text, root, leftOut);
    // Known as no file, so the first save looks at it again: keeps it
    // aside, or says whose it is.
    if (!KnownAsRead(read, leftOut)) h.File = THiveFileId{};
    h.Loaded = true;
  }
  return h;
}

// Under the lock: the file as it is now (re-read only when another process
// changed it since), with this process's pending changes on top, replaces
// the file.
bool SaveMerged(THiveState& h, THive root) {
  if (h.Path.empty()) return SaveFailed("no settings folder is known", 0);
  THiveFile file(h.Path);
  if (!file.OpenFolder(true) || !file.Lock() || !file.FindTarget()) return SaveFailed(file.Error(), 0);
  file.RemoveStaleTemps();
  std::unique_ptr<TRegKey> merged;
  {
    THiveText text;
    THiveFileId now;
    THiveRead read = ReadHive(file, text, now, &h.File);
    if (read == THiveRead::NotThisUsers) return SaveFailed(file.Error(), 0);
    if (read == THiveRead::Unreadable) {
      std::string aside;
      if (!file.SetAside(aside)) return SaveFailed("cannot keep the unreadable " + file.Target() + " aside", errno);
      gSetAside.push_back(aside);
    }
    if (read != THiveRead::Unchanged) {
      TLinesLeftOut leftOut;
      merged = ParseRead(read, text, root, leftOut);
      // The lines the reader skipped would be gone with the new hive: the
      // file as it was is kept beside it.
      if (leftOut.Any) {
        if (!file.SetAside(leftOut.Where.File))
          return SaveFailed("cannot keep " + file.Target() + ", which has lines Pelorant cannot read, aside", errno);
        gPartlyRead.push_back(std::move(leftOut.Where));
      }
      for (const TChange& c : h.Pending) ReplayChange(merged.get(), c);
    }
  }
  std::string data;
  if (!Serialize(merged ? *merged : *h.Root, root, data))
    return SaveFailed("the settings would be larger than 64 MB", 0);
  THiveFileId written;
  errno = 0;
  if (!file.Write(data, written, gSaveHook))
    return file.Error().empty() ? SaveFailed("cannot write " + file.Target(), errno) : SaveFailed(file.Error(), 0);
  if (merged) h.Root = std::move(merged);
  h.File = written;
  gSaveError.clear();
  return true;
}

// A failed save undoes the pending changes, so the cache never holds what
// the file does not.
bool SaveHive(THiveState& h, THive root) {
  if (h.Pending.empty()) return true;
  bool ok = SaveMerged(h, root);
  if (!ok)
    for (auto it = h.Pending.rbegin(); it != h.Pending.rend(); ++it) UndoChange(h.Root.get(), *it);
  h.Pending.clear();
  return ok;
}

bool Change(THive root, TChange c) {
  THiveState& h = Hive(root);
  if (!ApplyChange(h.Root.get(), c)) return false;
  h.Pending.push_back(std::move(c));
  return gBatchDepth > 0 || SaveHive(h, root);
}

}  // namespace

bool KeyNameFits(const std::string& name) {
  if (name.size() > 4 * kMaxKeyNameChars) return false;
  size_t chars = 0;
  for (unsigned char c : name) chars += (c & 0xC0) != 0x80;
  return chars <= kMaxKeyNameChars;
}

std::string KeyNameProblem(const std::string& name) {
  if (name.empty()) return "it is empty";
  // The hive's own limit, so that a caption passed here is one it keeps.
  if (!KeyNameFits(name)) return "it is longer than 255 characters";
  if (name.find('\\') != std::string::npos) return "it holds a backslash, which would make nested keys";
  if (name.find('\n') != std::string::npos) return "it holds a line break";
  if (name.find('\r') != std::string::npos) return "it holds a carriage return";
  if (name.find('\t') != std::string::npos) return "it holds a tab";
  const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
  if (std::any_of(name.begin(), name.end(), control)) return "it holds a control character";
  return "";
}

bool UsableKeyName(const std::string& name) { return KeyNameProblem(name).empty(); }

std::string HiveFileName(THive root) {
  std::string dir = WindowsDirectory();
  return dir.empty() ? "" : dir + "/" + HiveName(root) + ".reg";
}

bool WithHiveLocked(THive root, const std::function<bool()>& work) {
  std::string path;
  {
    std::lock_guard lock(gMutex);
    path = Hive(root).Path;
  }
  if (path.empty()) return false;
  THiveFile file(path);
  if (!file.OpenFolder(true) || !file.Lock()) return false;
  {
    std::lock_guard lock(gMutex);
    THiveState& h = Hive(root);
    // Unsaved changes stay this process's own; only a clean copy is renewed.
    if (h.Pending.empty()) {
      THiveText text;
      THiveFileId now;
      file.FindTarget();
      THiveRead read = ReadHive(file, text, now, &h.File);
      if (read != THiveRead::Unchanged) {
        TLinesLeftOut leftOut;
        h.Root = ParseRead(read, text, root, leftOut);
        h.File = KnownAsRead(read, leftOut) ? now : THiveFileId{};
      }
    }
  }
  return work();
}

std::string RegistrySaveError() {
  std::lock_guard lock(gMutex);
  return gSaveError;
}

std::vector<std::string> TakeSetAsideHiveFiles() {
  std::lock_guard lock(gMutex);
  return std::exchange(gSetAside, {});
}

std::vector<TPartlyReadHive> TakePartlyReadHiveFiles() {
  std::lock_guard lock(gMutex);
  return std::exchange(gPartlyRead, {});
}

void ResetRegistryCache() {
  std::lock_guard lock(gMutex);
  gSaveError.clear();
  gSetAside.clear();
  gPartlyRead.clear();
  for (auto& cache : gHives)
    for (THiveState& h : cache) h = THiveState{};
  gCache = 0;
}

void SelectRegistryCache(int index) {
  std::lock_guard lock(gMutex);
  gCache = index == 1 ? 1 : 0;
}

void SetRegistrySaveHook(std::function<bool(const std::string&)> hook) {
  std::lock_guard lock(gMutex);
  gSaveHook = std::move(hook);
}

namespace {

std::vector<std::string> Resolve(bool open, const std::string& current, const std::string& key) {
  std::vector<std::string> parts;
  if (open && !(key.size() && key[0] == '\\')) parts = SplitPath(current);
  for (std::string& p : SplitPath(key)) parts.push_back(std::move(p));
  return parts;
}

std::string WrittenPath(TRegKey* root, const std::vector<std::string>& parts) {
  std::string path;
  TRegKey* node = root;
  for (const std::string& part : parts) {
    node = node->Keys.at(Fold(part)).get();
    if (!path.empty()) path += '\\';
    path += node->Name;
  }
  return path;
}

const TRegValue* FindValue(THive root, bool open, const std::string& current, const std::string& name) {
  if (!open) return nullptr;
  TRegKey* key = FindKey(Hive(root).Root.get(), SplitPath(current));
  if (!key) return nullptr;
  auto it = key->Values.find(Fold(name));
  return it == key->Values.end() ? nullptr : &it->second;
}

}  // namespace

TRegistry::TRegistry(THive root) : FRoot(root) {}

TRegistry::~TRegistry() { CloseKey(); }

void TRegistry::SetRootKey(THive root) {
  CloseKey();
  FRoot = root;
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  std::lock_guard lock(gMutex);
  std::vector<std::string> parts = Resolve(FOpen, FCurrentPath, key);
  THiveState& h = Hive(FRoot);
  if (!FindKey(h.Root.get(), parts)) {
    // Only keys that the reader takes back are made.
    if (!canCreate || parts.size() > kMaxKeyDepth) return false;
    for (const std::string& p : parts)
      if (!ValidKeyName(p)) return false;
    TChange c;
    c.Kind = TChangeKind::CreateKey;
    c.Parts = parts;
    if (!Change(FRoot, std::move(c))) return false;
  }
  FCurrentPath = WrittenPath(h.Root.get(), parts);
  FOpen = true;
  FReadOnly = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  std::lock_guard lock(gMutex);
  std::vector<std::string> parts = Resolve(FOpen, FCurrentPath, key);
  THiveState& h = Hive(FRoot);
  if (!FindKey(h.Root.get(), parts)) return false;
  FCurrentPath = WrittenPath(h.Root.get(), parts);
  FOpen = true;
  FReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FOpen = false;
  FReadOnly = false;
  FCurrentPath.clear();
}

bool TRegistry::KeyExists(const std::string& key) const {
  std::lock_guard lock(gMutex);
  return FindKey(Hive(FRoot).Root.get(), Resolve(FOpen, FCurrentPath, key)) != nullptr;
}

bool TRegistry::DeleteKey(const std::string& key) {
  std::lock_guard lock(gMutex);
  TChange c;
  c.Kind = TChangeKind::DeleteKey;
  c.Parts = Resolve(FOpen, FCurrentPath, key);
  if (c.Parts.empty()) return false;  // the hive itself stays
  return Change(FRoot, std::move(c));
}

bool TRegistry::ValueExists(const std::string& name) const {
  std::lock_guard lock(gMutex);
  return FindValue(FRoot, FOpen, FCurrentPath, name) != nullptr;
}

bool TRegistry::DeleteValue(const std::string& name) {
  std::lock_guard lock(gMutex);
  if (!FOpen || FReadOnly) return false;
  TChange c;
  c.Kind = TChangeKind::DeleteValue;
  c.Parts = SplitPath(FCurrentPath);
  c.Value.Name = name;
  return Change(FRoot, std::move(c));
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::lock_guard lock(gMutex);
  std::vector<std::string> names;
  if (!FOpen) return names;
  if (TRegKey* k = FindKey(Hive(FRoot).Root.get(), SplitPath(FCurrentPath)))
    for (const auto& [folded, v] : k->Values) names.push_back(v.Name);
  return names;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::lock_guard lock(gMutex);
  std::vector<std::string> names;
  if (!FOpen) return names;
  if (TRegKey* k = FindKey(Hive(FRoot).Root.get(), SplitPath(FCurrentPath)))
    for (const auto& [folded, child] : k->Keys) names.push_back(child->Name);
  return names;
}

std::optional<std::string> TRegistry::ReadString(const std::string& name) const {
  std::lock_guard lock(gMutex);
  const TRegValue* v = FindValue(FRoot, FOpen, FCurrentPath, name);
  if (!v || v->Kind != TValueKind::String) return std::nullopt;
  return v->Text;
}

std::optional<int32_t> TRegistry::ReadInteger(const std::string& name) const {
  std::lock_guard lock(gMutex);
  const TRegValue* v = FindValue(FRoot, FOpen, FCurrentPath, name);
  if (!v || v->Kind != TValueKind::Dword) return std::nullopt;
  return static_cast<int32_t>(v->Dword);
}

std::optional<bool> TRegistry::ReadBool(const std::string& name) const {
  std::optional<int32_t> x = ReadInteger(name);
  if (!x) return std::nullopt;
  return *x != 0;
}

std::optional<std::vector<uint8_t>> TRegistry::ReadBinary(const std::string& name) const {
  std::lock_guard lock(gMutex);
  const TRegValue* v = FindValue(FRoot, FOpen, FCurrentPath, name);
  if (!v || v->Kind != TValueKind::Binary) return std::nullopt;
  return v->Bytes;
}

namespace {

bool WriteValue(THive root, bool open, bool readOnly, const std::string& current, TRegValue v) {
  std::lock_guard lock(gMutex);
  if (!open || readOnly) return false;
  TChange c;
  c.Kind = TChangeKind::SetValue;
  c.Parts = SplitPath(current);
  c.Value = std::move(v);
  return Change(root, std::move(c));
}

}  // namespace

bool TRegistry::WriteString(const std::string& name, const std::string& value) {
  TRegValue v;
  v.Name = name;
  v.Kind = TValueKind::String;
  v.Text = value;
  return WriteValue(FRoot, FOpen, FReadOnly, FCurrentPath, std::move(v));
}

bool TRegistry::WriteInteger(const std::string& name, int32_t value) {
  TRegValue v;
  v.Name = name;
  v.Kind = TValueKind::Dword;
  v.Dword = static_cast<uint32_t>(value);
  return WriteValue(FRoot, FOpen, FReadOnly, FCurrentPath, std::move(v));
}

bool TRegistry::WriteBool(const std::string& name, bool value) { return WriteInteger(name, value ? 1 : 0); }

bool TRegistry::WriteBinary(const std::string& name, const std::vector<uint8_t>& value) {
  TRegValue v;
  v.Name = name;
  v.Kind = TValueKind::Binary;
  v.Bytes = value;
  return WriteValue(FRoot, FOpen, FReadOnly, FCurrentPath, std::move(v));
}

TRegistryBatch::TRegistryBatch() {
  std::lock_guard lock(gMutex);
  ++gBatchDepth;
}

TRegistryBatch::~TRegistryBatch() { Commit(); }

bool TRegistryBatch::Commit() {
  std::lock_guard lock(gMutex);
  if (FDone) return FSaved;
  FDone = true;
  if (--gBatchDepth > 0) return FSaved = true;  // the outermost batch saves
  bool ok = true;
  for (auto& cache : gHives)
    for (int i = 0; i < kHiveCount; ++i) ok = SaveHive(cache[i], static_cast<THive>(i)) && ok;
  return FSaved = ok;
}
