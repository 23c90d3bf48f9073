#include "app/PeerMapKeys.h"

const TPeerKeyMode& PeerKeyMode(TPeerMapKind, int, bool) {
  static const TPeerKeyMode none;
  return none;
}
const char* PeerKeyName(TPeerMapKind, int) { return "Key1"; }
const char* PeerModeCaption(TPeerMapKind, int, bool) { return ""; }
int PeerKeyStateCount(TPeerMapKind, int) { return 12; }
int PeerKeyButtonCount(TPeerMapKind) { return 12; }
TPeerKeyColors DesignKeyColors(TPeerMapKind) { return {}; }
void ApplyModeColors(TPeerKeyColors&, const TPeerKeyMode&) {}
int PeerLineKey(TPeerMapKind, int, int) { return -1; }
bool ApplyStationKey(TPeerFilterKind, int, bool) { return false; }
bool ApplyNodeKey(int, int, bool) { return false; }
