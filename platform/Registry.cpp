#include "platform/Registry.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Folders.h"

namespace {

// Larger hive files are not ours: they read as empty.
constexpr int64_t kMaxHiveBytes = 64 * 1024 * 1024;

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

  std::unique_ptr<TRegKey> Clone() const {
    auto copy = std::make_unique<TRegKey>();
    copy->Name = Name;
    copy->Values = Values;
    for (const auto& [folded, child] : Keys) copy->Keys.emplace(folded, child->Clone());
    return copy;
  }
};

struct THiveState {
  bool Loaded = false;
  std::string Path;
  std::unique_ptr<TRegKey> Root;
};

std::mutex gMutex;
THiveState gHives[3];
std::function<bool(const std::string&)> gSaveHook;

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

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('\\', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

TRegKey* FindKey(TRegKey* root, const std::vector<std::string>& parts) {
  TRegKey* node = root;
  for (const std::string& part : parts) {
    auto it = node->Keys.find(Fold(part));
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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void SkipBlanks(const std::string& s, size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
}

// A quoted text starting at s[i] == '"'; i ends after the closing quote.
bool ParseQuoted(const std::string& s, size_t& i, std::string& out) {
  out.clear();
  ++i;
  while (i < s.size()) {
    char c = s[i++];
    if (c == '"') return true;
    if (c != '\\') {
      out += c;
      continue;
    }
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

void ParseSection(const std::string& line, THive root, TRegKey* hive, TRegKey*& current) {
  current = nullptr;
  size_t close = line.rfind(']');
  if (close == std::string::npos || close < 1 || !AtEnd(line, close + 1)) return;
  std::string path = line.substr(1, close - 1);
  if (!path.empty() && path[0] == '-') return;  // a deletion entry
  std::vector<std::string> parts = SplitPath(path);
  if (parts.empty() || Fold(parts[0]) != Fold(HiveName(root))) return;
  parts.erase(parts.begin());
  current = CreateKey(hive, parts);
}

void ParseValue(const std::string& line, TRegKey* current) {
  TRegValue v;
  size_t i = 0;
  if (line[0] == '@') {
    i = 1;
  } else if (!ParseQuoted(line, i, v.Name)) {
    return;
  }
  SkipBlanks(line, i);
  if (i >= line.size() || line[i] != '=') return;
  ++i;
  if (!ParseData(line, i, v)) return;
  current->Values[Fold(v.Name)] = std::move(v);
}

// Lines that a careless editor or random bytes produced are skipped; what
// parses is kept.
std::unique_ptr<TRegKey> ParseHive(const std::string& text, THive root) {
  auto hive = std::make_unique<TRegKey>();
  TRegKey* current = nullptr;
  size_t pos = 0;
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
  std::string line;
  bool continued = false;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && !IsLineBreak(text[end])) ++end;
    std::string piece = text.substr(pos, end - pos);
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;

    size_t first = 0;
    if (continued) SkipBlanks(piece, first);
    else line.clear();
    line.append(piece, first, std::string::npos);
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
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') ParseSection(line, root, hive.get(), current);
    else if ((line[0] == '"' || line[0] == '@') && current) ParseValue(line, current);
  }
  return hive;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  out.clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxHiveBytes) {
    close(fd);
    return false;
  }
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
    if (static_cast<int64_t>(out.size()) > kMaxHiveBytes) {
      out.clear();
      break;
    }
  }
  close(fd);
  return true;
}

// ---- writing ------------------------------------------------------------

void AppendQuoted(std::string& out, const std::string& s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {  // keeps every value on one line
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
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

void AppendKey(std::string& out, const TRegKey& key, const std::string& path, bool isRoot) {
  if (!isRoot || !key.Values.empty()) {
    out += '[';
    out += path;
    out += "]\n";
    for (const auto& [folded, v] : key.Values) AppendValue(out, v);
    out += '\n';
  }
  for (const auto& [folded, child] : key.Keys) AppendKey(out, *child, path + "\\" + child->Name, false);
}

std::string Serialize(const TRegKey& hive, THive root) {
  std::string out = "Windows Registry Editor Version 5.00\n\n";
  AppendKey(out, hive, HiveName(root), true);
  return out;
}

bool WriteAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool MakeFolders(const std::string& dir) {
  for (size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The new file is written beside the old one and renamed over it, so a
// failure at any point leaves the previous hive file as it was.
bool SaveHiveFile(const std::string& path, const std::string& data) {
  if (path.empty()) return false;
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || !MakeFolders(path.substr(0, slash))) return false;
  std::string temp = path + ".tmp-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data) && fdatasync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (ok && gSaveHook) ok = gSaveHook(temp);
  if (ok) ok = rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

THiveState& Hive(THive root) {
  THiveState& h = gHives[static_cast<int>(root)];
  if (!h.Loaded) {
    std::string dir = WindowsDirectory();
    h.Path = dir.empty() ? "" : dir + "/" + HiveName(root) + ".reg";
    std::string text;
    if (!h.Path.empty() && ReadWholeFile(h.Path, text)) h.Root = ParseHive(text, root);
    else h.Root = std::make_unique<TRegKey>();
    h.Loaded = true;
  }
  return h;
}

// Applies a change to a copy of the hive and keeps the copy only when it was
// saved, so the cache never holds what the file does not.
template <typename F>
bool Modify(THive root, F&& change) {
  THiveState& h = Hive(root);
  std::unique_ptr<TRegKey> copy = h.Root->Clone();
  if (!change(copy.get())) return false;
  if (!SaveHiveFile(h.Path, Serialize(*copy, root))) return false;
  h.Root = std::move(copy);
  return true;
}

bool ValidKeyName(const std::string& name) {
  for (char c : name)
    if (IsLineBreak(c) || c == '\0') return false;
  return true;
}

}  // namespace

std::string HiveFileName(THive root) {
  std::string dir = WindowsDirectory();
  return dir.empty() ? "" : dir + "/" + HiveName(root) + ".reg";
}

void ResetRegistryCache() {
  std::lock_guard lock(gMutex);
  for (THiveState& h : gHives) h = THiveState{};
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
    if (!canCreate) return false;
    for (const std::string& p : parts)
      if (!ValidKeyName(p)) return false;
    if (!Modify(FRoot, [&](TRegKey* hive) { return CreateKey(hive, parts) != nullptr; })) return false;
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
  std::vector<std::string> parts = Resolve(FOpen, FCurrentPath, key);
  if (parts.empty()) return false;  // the hive itself stays
  return Modify(FRoot, [&](TRegKey* hive) {
    std::string last = Fold(parts.back());
    parts.pop_back();
    TRegKey* parent = FindKey(hive, parts);
    return parent && parent->Keys.erase(last) > 0;
  });
}

bool TRegistry::ValueExists(const std::string& name) const {
  std::lock_guard lock(gMutex);
  return FindValue(FRoot, FOpen, FCurrentPath, name) != nullptr;
}

bool TRegistry::DeleteValue(const std::string& name) {
  std::lock_guard lock(gMutex);
  if (!FOpen || FReadOnly) return false;
  std::vector<std::string> parts = SplitPath(FCurrentPath);
  return Modify(FRoot, [&](TRegKey* hive) {
    TRegKey* k = FindKey(hive, parts);
    return k && k->Values.erase(Fold(name)) > 0;
  });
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
  std::vector<std::string> parts = SplitPath(current);
  return Modify(root, [&](TRegKey* hive) {
    TRegKey* k = FindKey(hive, parts);
    if (!k) return false;  // the open key was deleted meanwhile
    std::string folded = Fold(v.Name);
    auto it = k->Values.find(folded);
    if (it != k->Values.end()) v.Name = it->second.Name;  // keeps the written case
    k->Values[folded] = std::move(v);
    return true;
  });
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

// Every write is still saved on its own; the batch only marks the span.
TRegistryBatch::TRegistryBatch() = default;
TRegistryBatch::~TRegistryBatch() { Commit(); }
bool TRegistryBatch::Commit() {
  FDone = true;
  return true;
}
