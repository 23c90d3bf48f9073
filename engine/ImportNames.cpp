/*
 * Finds the address books of two other analyzers and enters their address and name pairs into the
 * name tree. The path functions build a book's location from system folders, the registry and
 * MediaType, and an empty path means there is nothing to import. The readers load a book whole,
 * put the current name in NameText and its address bytes in NameKey, then call AddName, which
 * takes its input from those two globals. MediaType must therefore be set before ImportPeekNames,
 * and ObserverTableName before ImportObserverNames.
 */
#include "engine/ImportNames.h"

#include <cstdint>
#include <string_view>

#include "engine/CommonData.h"
#include "engine/ProcessNet.h"
#include "engine/Trace.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Registry.h"

std::string ObserverTableName;

namespace {

// Counted in bytes; SetName cuts longer names here.
constexpr size_t kBookNameChars = 41;
constexpr const char* kSettingsKey = "\\Software\\Orvo Group\\Pelorant";
// A book is read whole, as a trace is opened: a regular file only (a pipe
// would stall the read, a device never ends) and no larger than this.
constexpr int64_t kMaxBookBytes = int64_t(64) << 20;
// No book line comes near this; a longer one is skipped unexamined.
constexpr size_t kMaxLineBytes = 64 * 1024;

// Folds ASCII letters only and keeps the length, so a position found in the lowered copy is valid
// in the original line too.
std::string Lower(std::string_view s) {
  std::string l(s);
  for (char& c : l)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return l;
}

bool Has(const std::string& s, const char* what) { return s.find(what) != std::string::npos; }

std::string JoinPath(std::string folder, const std::string& rest) {
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder + "/" + rest;
}

// Separators are refused so that a joined path stays directly inside its folder, and a NUL because
// a C string would end there.
bool IsBareFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

// Each line of text (CR LF or LF ends) that is not over kMaxLineBytes.
template <class TEach>
void ForEachLine(const std::string& text, TEach each) {
  // Empty lines are passed on too. Each view points into text and is valid only while text is
  // unchanged.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() <= kMaxLineBytes) each(line);
  }
}

// NameKey from address text; false (key empty) for a wildcard, an empty text
// or a MAC text that does not give exactly six bytes.
bool KeyFromText(const std::string& address, bool ip) {
  // Cleared first, so a failed parse cannot leave the previous entry's address behind.
  NameKey.Clear();
  if (address.empty() || address.find('*') != std::string::npos) return false;
  const std::string key = ip ? TextToIp(address) : HexToBytes(NormalizeMacText(address));
  if (key.size() != (ip ? 4u : 6u)) return false;
  NameKey.Assign(key);
  return true;
}

void SetName(std::string_view text) {
  NameText.assign(text.substr(0, kBookNameChars));
}

// The text between the first ">" and the "<" after it.
std::string ElementText(std::string_view line) {
  const size_t gt = line.find('>');
  if (gt == std::string::npos) return "";
  const size_t lt = line.find('<', gt + 1);
  return std::string(line.substr(gt + 1, lt == std::string::npos ? std::string::npos : lt - gt - 1));
}

bool EntryStart(const std::string& lower) {
  return Has(lower, "<entry class") && Has(lower, "\"address\"");
}

}  // namespace

// S is emptied before Text is read, so the two must not be the same string.
void NormalizeMacText(const std::string& Text, std::string& S) {
  S.clear();
  size_t groupStart = 0;
  // Pads the group that began at groupStart when it holds one digit; an empty group adds nothing.
  // For "1:2", S goes from "1" to "01", then from "012" to "0102".
  auto closeGroup = [&] {
    if (S.size() - groupStart == 1) S.insert(S.begin() + std::ptrdiff_t(groupStart), '0');
  };
  for (char c : Text) {
    if (c == '-' || c == ':') {
      closeGroup();
      groupStart = S.size();
      continue;
    }
    S.push_back(c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
  }
  closeGroup();  // a one-digit last octet is padded like the others
}

std::string NormalizeMacText(const std::string& Text) {
  std::string s;
  NormalizeMacText(Text, s);
  return s;
}

void LoadObserverTableName() {
  // Cleared before the registry is tried, so a missing key or a refused name leaves the import
  // switched off.
  ObserverTableName.clear();
  TRegistry reg(THive::CurrentUser);
  if (!reg.OpenKeyReadOnly(kSettingsKey)) return;
  const std::string name = reg.ReadString(kObserverTableValue).value_or("");
  if (IsBareFileName(name)) ObserverTableName = name;
}

std::string PeekNamesFile() {
  const std::string appData = AppDataFolder();
  if (appData.empty()) return "";
  return JoinPath(appData, MediaType == mtEthernet ? "AG Group/EtherPeek/4.0/names.nam"
                                                   : "AG Group/TokenPeek/4.0/names.nam");
}

// The medium picks both the program looked up and the book's name, so the two choices must change
// together.
std::string PeekProgramNamesFile() {
  const bool ether = MediaType == mtEthernet;
  const std::string folder = AppPath(ether ? "EP.EXE" : "TP.EXE", "Path");
  if (folder.empty()) return "";
  return JoinPath(folder, ether ? "Config/ep.nam" : "Config/tp.nam");
}

std::string ObserverTableFolder() {
  const std::string appData = AppDataFolder();
  if (appData.empty()) return "";
  return JoinPath(appData, "Observer Files/LocalAddressTable");
}

// Works as a small state machine over the lines: inEntry is true between an entry's start and end,
// done once its name is entered. Tags are searched in the lowered copy, while the name and address
// are cut from the original line to keep their case.
void ImportPeekMarkupBook(const std::string& path) {
  std::string text;
  if (!ReadSmallFile(path, kMaxBookBytes, text)) return;
  std::string lower;
  bool inEntry = false, done = false;
  ForEachLine(text, [&](std::string_view line) {
    lower = Lower(line);
    if (EntryStart(lower)) {
      // A new entry also ends one left open by a damaged book.
      inEntry = true;
      done = false;
      NameText.clear();
      NameKey.Clear();
      return;
    }
    if (!inEntry) return;
    if (!done) {
      if (Has(lower, "<name>")) {
        // 6 is the length of "<name>". In "<name>Lab</name>" from is 6 and to is 9, which gives
        // "Lab". Without an end tag on the same line the name is ignored.
        const size_t from = lower.find("<name>") + 6;
        const size_t to = lower.find("</name>", from);
        if (to != std::string::npos) SetName(line.substr(from, to - from));
      } else if (Has(lower, "<address type")) {
        const bool mac = Has(lower, "\"ethernet\"") || Has(lower, "\"tokenring\"");
        const bool ip = Has(lower, "\"ip\"");
        // An address that fails leaves NameKey empty, so a later address line of the same entry
        // can still supply the key.
        if (mac || ip) KeyFromText(ElementText(line), !mac);
      }
      // Name and address may come in either order; the entry is added as soon as both are there,
      // and done keeps it from being added twice.
      if (!NameText.empty() && !NameKey.Empty()) {
        AddName();
        done = true;
      }
    }
    // Tested after the fields, so an entry that closes on the line of its last field is still
    // added.
    if (Has(lower, "</entry")) inEntry = false;
  });
}

void ImportPeekTabBook(const std::string& path) {
  std::string text;
  if (!ReadSmallFile(path, kMaxBookBytes, text)) return;
  ForEachLine(text, [](std::string_view line) {
    const size_t t1 = line.find('\t');
    if (t1 == std::string::npos) return;
    const size_t t2 = line.find('\t', t1 + 1);
    const std::string type = Lower(line.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1));
    const bool ip = Has(type, "ip");
    if (!ip && !Has(type, "ethernet") && !Has(type, "tokenring")) return;
    // The address needs a field after it; without one it is empty.
    std::string address;
    if (t2 != std::string::npos) {
      const size_t t3 = line.find('\t', t2 + 1);
      if (t3 != std::string::npos) address = line.substr(t2 + 1, t3 - t2 - 1);
    }
    if (!KeyFromText(address, ip)) return;
    SetName(line.substr(0, t1));
    AddName();
  });
}

void ImportPeekNames() {
  const std::string book = PeekNamesFile();
  // The two books are independent: having no path for the first does not stop the second.
  if (!book.empty()) ImportPeekMarkupBook(book);
  const std::string programBook = PeekProgramNamesFile();
  if (!programBook.empty()) ImportPeekTabBook(programBook);
}

void ImportObserverTable(const std::string& path) {
  std::string table;
  if (!ReadSmallFile(path, kMaxBookBytes, table)) return;
  constexpr size_t kRecord = 80;
  // Bytes used in a record: 4 to 9 MAC address, 10 to 27 name, 28 to 31 IP address. The step is
  // taken only after a full record, so at never passes the size and the unsigned subtraction
  // cannot wrap. A table of 200 bytes gives records at 0 and 80; the last 40 bytes are ignored.
  for (size_t at = 0; table.size() - at >= kRecord; at += kRecord) {
    const auto* rec = reinterpret_cast<const uint8_t*>(table.data() + at);
    // A name that fills its field has no ending zero, so the count stops at 18, just before the IP
    // address.
    size_t n = 0;
    while (n < 18 && rec[10 + n] != 0) ++n;
    if (n == 0) continue;
    NameText.assign(reinterpret_cast<const char*>(rec + 10), n);
    NameKey.Assign(rec + 4, 6);
    AddName();
    // Four zero bytes mean no IP address, and only the MAC address is entered. Otherwise the same
    // NameText is entered again under the IP key.
    if (rec[28] | rec[29] | rec[30] | rec[31]) {
      NameKey.Assign(rec + 28, 4);
      AddName();
    }
  }
}

void ImportObserverNames() {
  // Checked again here because ObserverTableName is a writable global that need not come from
  // LoadObserverTableName; this also covers the empty default.
  if (!IsBareFileName(ObserverTableName)) return;
  const std::string folder = ObserverTableFolder();
  if (folder.empty()) return;
  ImportObserverTable(JoinPath(folder, ObserverTableName));
}
