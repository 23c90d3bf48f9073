#pragma once
// User-defined server ports: the list of "<port>" TAB "<name>" items kept in
// the registry section "Server Ports", the names PortToName gives TCP/UDP
// ports, and the seeding of ServerPortSet from the list.
//
// The list is the live model the server-ports dialog edits; the engine only
// ever reads this model, never a widget. Every item in it is well formed
// (1 to 5 decimal digits of a value 0..65535, a tab, free text), so no item
// can index ServerPortSet out of range.
#include <cstdint>
#include <string>
#include <vector>

// The section of the program's key under HKEY_CURRENT_USER.
inline constexpr const char* kServerPortsKey = "\\Software\\Orvo Group\\Pelorant\\Server Ports";

// A port number as the dialog and the registry give it: 1 to 5 decimal
// digits, value at most 65535. Anything else (signs, blanks, "99999") fails.
bool ParseServerPortNumber(const std::string& text, uint16_t& port);

// Splits "<port>" TAB "<name>" at the first tab; false for a malformed item.
bool ParseServerPortItem(const std::string& item, uint16_t& port, std::string& name);

class TServerPortList {
 public:
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::vector<std::string>& Items() const { return FItems; }
  // Empty text for an index out of range.
  const std::string& Item(int index) const;

  // Inserts a well-formed item at its sorted place (duplicates allowed) and
  // returns its index; -1 (list unchanged) for a malformed item.
  int Add(const std::string& item);
  // Replaces the item at index and re-sorts it; returns its new index, or -1
  // (list unchanged) for a bad index or a malformed item.
  int Replace(int index, const std::string& item);
  bool Delete(int index);
  void Clear();
  // Replaces the whole list with the well-formed ones of items, sorted as
  // one Add after another would sort them; returns how many were kept.
  int Assign(const std::vector<std::string>& items);

  // The name of the first item, in list order, for the port; nullptr if none.
  const std::string* FindName(uint16_t port) const;
  // The port of each item, in list order.
  const std::vector<uint16_t>& Ports() const { return FPorts; }

 private:
  void Rebuild();

  std::vector<std::string> FItems;  // sorted by text, case-insensitively
  // Parsed copy, rebuilt on every change: per item its port and name, and
  // per port the index of its first item (-1 when none).
  std::vector<uint16_t> FPorts;
  std::vector<std::string> FNames;
  std::vector<int32_t> FFirstIndex;
};

extern TServerPortList ServerPortList;

// The list was edited since the dialog was last activated.
extern bool PortsChanged;

// Empties the list and reads the items "0", "1", ... of the section, stopping
// at the first missing or empty value; malformed items are skipped. Each
// loaded port is added to ServerPortSet (bits are never cleared here).
// Returns the number of items loaded.
int LoadServerPorts();

// Erases the section and writes every item in list order as "0", "1", ...
// Returns false when the registry could not be written.
bool SaveServerPorts();

// Starts ServerPortSet for a new read: exactly the ports of the list.
void SeedServerPortSet();

// The name of a TCP or UDP port: a user item first, then the built-in table;
// otherwise Known is false and S is "Port " and the decimal number.
void PortToName(uint16_t port, bool& known, std::string& s);

// The built-in table alone; nullptr for a port it does not name.
const char* BuiltInPortName(uint16_t port);
