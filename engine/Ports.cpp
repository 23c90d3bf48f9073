/*
 * Keeps the user's server ports as a sorted list, loads and saves it in the registry, and turns
 * port numbers into names. Changes to the list go through TServerPortList, which admits only items
 * that parse and then calls Rebuild to renew the parsed ports, names and lookup table. PortToName
 * asks that table first and the built-in names second. ServerPortSet is a separate set filled from
 * the list by LoadServerPorts and SeedServerPortSet, so an edit alone does not reach it.
 */
#include "engine/Ports.h"

#include <algorithm>

#include "engine/CommonData.h"
#include "platform/Registry.h"

TServerPortList ServerPortList;
bool PortsChanged = false;

namespace {

// One slot for each uint16_t value, so a port can index the lookup table without a range check.
constexpr int kPortCount = 65536;

unsigned char FoldCase(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The order of a sorted list box: by text, ignoring case.
bool TextLess(const std::string& a, const std::string& b) {
  // The order is textual, not numeric: "1000" comes before "80". A tab sorts below the digits, so
  // port 80's items come before those of 800.
  return std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return FoldCase(static_cast<unsigned char>(x)) < FoldCase(static_cast<unsigned char>(y));
      });
}

// Item returns a reference, so its empty result must be an object that outlives the call.
const std::string kEmpty;

}  // namespace

bool ParseServerPortNumber(const std::string& text, uint16_t& port) {
  // Five digits give at most 99999, so value cannot overflow before the range test. Leading zeros
  // are accepted: "00080" is port 80.
  if (text.empty() || text.size() > 5) return false;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (value >= kPortCount) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool ParseServerPortItem(const std::string& item, uint16_t& port, std::string& name) {
  const size_t tab = item.find('\t');
  if (tab == std::string::npos) return false;
  uint16_t value = 0;
  if (!ParseServerPortNumber(item.substr(0, tab), value)) return false;
  port = value;
  // Later tabs stay in the name, and the name may be empty. The outputs are written only once the
  // item has proved well formed.
  name = item.substr(tab + 1);
  return true;
}

const std::string& TServerPortList::Item(int index) const {
  if (index < 0 || index >= Count()) return kEmpty;
  return FItems[static_cast<size_t>(index)];
}

int TServerPortList::Add(const std::string& item) {
  uint16_t port;
  std::string name;
  if (!ParseServerPortItem(item, port, name)) return -1;
  // After any equal texts, so loading keeps the registry's order among them.
  auto at = std::upper_bound(FItems.begin(), FItems.end(), item, TextLess);
  // Taken before the insert, which invalidates the iterator.
  const int index = static_cast<int>(at - FItems.begin());
  FItems.insert(at, item);
  Rebuild();
  return index;
}

int TServerPortList::Replace(int index, const std::string& item) {
  if (index < 0 || index >= Count()) return -1;
  uint16_t port;
  std::string name;
  if (!ParseServerPortItem(item, port, name)) return -1;
  // Erased only after the new item has parsed, so the Add below cannot refuse it and lose the old
  // one. item must not refer to an element of this list, as the erase would change it before Add
  // reads it.
  FItems.erase(FItems.begin() + index);
  return Add(item);
}

bool TServerPortList::Delete(int index) {
  if (index < 0 || index >= Count()) return false;
  FItems.erase(FItems.begin() + index);
  Rebuild();
  return true;
}

void TServerPortList::Clear() {
  FItems.clear();
  Rebuild();
}

int TServerPortList::Assign(const std::vector<std::string>& items) {
  // items must not be this list's own Items(), which would be emptied here.
  FItems.clear();
  for (const std::string& item : items) {
    uint16_t port;
    std::string name;
    if (ParseServerPortItem(item, port, name)) FItems.push_back(item);
  }
  // A stable sort keeps equal texts in the order given, as Add does, while the lookup table is
  // rebuilt just once for the whole list.
  std::stable_sort(FItems.begin(), FItems.end(), TextLess);
  Rebuild();
  return Count();
}

// The pointer leads into FNames and is valid only until the list next changes.
const std::string* TServerPortList::FindName(uint16_t port) const {
  if (FFirstIndex.empty()) return nullptr;
  const int32_t index = FFirstIndex[port];
  return index < 0 ? nullptr : &FNames[static_cast<size_t>(index)];
}

void TServerPortList::Rebuild() {
  FPorts.clear();
  FNames.clear();
  FPorts.reserve(FItems.size());
  FNames.reserve(FItems.size());
  if (FItems.empty()) {
    // An empty list keeps no table at all; FindName tests for that before indexing.
    FFirstIndex.clear();
    return;
  }
  FFirstIndex.assign(kPortCount, -1);
  for (const std::string& item : FItems) {
    uint16_t port = 0;
    std::string name;
    ParseServerPortItem(item, port, name);  // every stored item parses
    // Only the first item of a port is recorded. With "80" TAB "A" and "80" TAB "B" at 0 and 1,
    // the slot for 80 stays 0 and FindName gives "A".
    if (FFirstIndex[port] < 0) FFirstIndex[port] = static_cast<int32_t>(FPorts.size());
    FPorts.push_back(port);
    FNames.push_back(std::move(name));
  }
}

int LoadServerPorts() {
  ServerPortList.Clear();
  TRegistry reg(THive::CurrentUser);
  if (!reg.OpenKeyReadOnly(kServerPortsKey)) return 0;
  std::vector<std::string> items;
  for (uint32_t n = 0;; ++n) {
    const std::optional<std::string> value = reg.ReadString(std::to_string(n));
    // The numbering must have no gap: with values "0", "1" and "3", only the first two are read.
    if (!value || value->empty()) break;
    items.push_back(*value);
  }
  const int loaded = ServerPortList.Assign(items);
  for (uint16_t port : ServerPortList.Ports()) ServerPortSet.set(port);
  return loaded;
}

bool SaveServerPorts() {
  TRegistryBatch batch;  // erasing the section and writing the list are one save
  TRegistry reg(THive::CurrentUser);
  // The old section goes first, since a shorter list would otherwise leave higher-numbered values
  // behind for the next load to pick up. An empty list just leaves the section deleted.
  bool ok = !reg.KeyExists(kServerPortsKey) || reg.DeleteKey(kServerPortsKey);
  if (ok && ServerPortList.Count() > 0) {
    ok = reg.OpenKey(kServerPortsKey, true);
    const std::vector<std::string>& items = ServerPortList.Items();
    for (size_t n = 0; ok && n < items.size(); ++n) ok = reg.WriteString(std::to_string(n), items[n]);
  }
  // Commit stands first so that it is called even when an earlier step failed.
  return batch.Commit() && ok;
}

void SeedServerPortSet() {
  // Unlike LoadServerPorts, this also drops ports that are no longer in the list.
  ServerPortSet.reset();
  for (uint16_t port : ServerPortList.Ports()) ServerPortSet.set(port);
}

const char* BuiltInPortName(uint16_t port) {
  switch (port) {
    case 20: return "FTP Data";
    case 21: return "FTP Control";
    case 23: return "Telnet";
    case 25: return "SMTP";
    case 53: return "DNS";
    case 67:
    case 68: return "Bootp";
    case 79: return "Finger";
    case 80: return "HTTP";
    case 107: return "Remote Telnet";
    case 109: return "POP2";
    case 110: return "POP3";
    case 111:
    case 127: return "Sun RPC";
    case 115: return "Simple File Transfer";
    case 119: return "NNTP";
    case 123: return "Network Time Protocol";
    case 137: return "NetBIOS Name";
    case 138: return "NetBIOS Datagram";
    case 139: return "NetBIOS Session";
    case 161: return "SNMP";
    case 162: return "SNMP Trap";
    case 194: return "Internet Relay Chat";
    case 213: return "IPS";
    case 396: return "NetWare";
    case 515: return "Print";
    case 532: return "Readnews";
    case 666: return "Doom";
    case 1352: return "Lotus Notes";
    case 1433: return "MS SQL Server";
    case 1498:
    case 2638: return "Sybase";
    case 1524: return "Ingres";
    case 1525:
    case 1527:
    case 1571:
    case 1575: return "Oracle";
    case 2382:
    case 2383: return "MS OLAP";
    case 3264: return "CC:mail";
    case 3300:
    case 3301: return "SAP";
    default: return nullptr;
  }
}

void PortToName(uint16_t port, bool& known, std::string& s) {
  // A user item wins even if its name is empty: "80" TAB and nothing more makes port 80 known with
  // an empty text, not "HTTP".
  if (const std::string* user = ServerPortList.FindName(port)) {
    known = true;
    s = *user;
    return;
  }
  if (const char* builtIn = BuiltInPortName(port)) {
    known = true;
    s = builtIn;
    return;
  }
  known = false;
  s = "Port " + std::to_string(port);
}
