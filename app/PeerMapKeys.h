#pragma once
// The colour keys of the peer maps: per window kind, mode and medium, which
// keys show, their captions, colours and the categories each one hides or
// shows; and the walks that put a key's state into the records' filter sets.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/ColorValues.h"

enum class TPeerMapKind { Station, Network };

constexpr int kPeerMapMaxKeys = 14;
constexpr int kPeerMapModes = 3;
// No colour given: the key keeps the one it has.
constexpr TColor kKeepColor = clNone;

// Which filter set of the records a mode's keys change.
enum TPeerFilterKind { fkClass, fkEncap, fkFamily, fkProtocol, fkHops };

struct TPeerKeySpec {
  const char* Caption = "";
  TColor Color = kKeepColor;
  TColor TextColor = kKeepColor;
  std::vector<uint8_t> Categories;  // enumeration values; hop keys: the hop index
};

struct TPeerKeyMode {
  bool BoxVisible = true;
  int BoxHeight = 0;
  TPeerFilterKind Filter = fkClass;
  std::vector<TPeerKeySpec> Keys;  // the visible keys, Key1 onwards
};

// Station modes: 0 Errors, 1 Encapsulation, 2 Protocol; network modes:
// 0 IP, 1 IPX, 2 IPX-Hops.
const TPeerKeyMode& PeerKeyMode(TPeerMapKind kind, int mode, bool tokenRing);
// The object name of key i (0-based): "Key1", and "key7" where the layout
// spells it so.
const char* PeerKeyName(TPeerMapKind kind, int key);
// Captions of the mode radio group's items.
const char* PeerModeCaption(TPeerMapKind kind, int mode, bool tokenRing);
// How many entries each mode remembers, and how many On/Off/Inv touch.
int PeerKeyStateCount(TPeerMapKind kind, int mode);
int PeerKeyButtonCount(TPeerMapKind kind);

// Background and text colour of every key, as the paint leaves them.
struct TPeerKeyColors {
  std::array<TColor, kPeerMapMaxKeys> Back{};
  std::array<TColor, kPeerMapMaxKeys> Text{};
};
TPeerKeyColors DesignKeyColors(TPeerMapKind kind);
// The colours a mode's paint sets; the others stay.
void ApplyModeColors(TPeerKeyColors& colors, const TPeerKeyMode& mode);

// The key whose colour a line category takes (0-based), or -1 for clBtnText.
// Station mode 0 has fixed colours and hop lines take key h + 1: neither
// goes through here.
int PeerLineKey(TPeerMapKind kind, int mode, int category);

// Puts a key's state into the filter sets of every record that has seen the
// category. True when some record had it (the map needs a repaint).
bool ApplyStationKey(TPeerFilterKind filter, int category, bool checked);
bool ApplyNodeKey(int category, int hopIndex, bool checked);
