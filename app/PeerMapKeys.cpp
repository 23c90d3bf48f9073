/*
 * Holds the key tables of the peer map and applies key clicks to the records. PeerKeyMode picks a
 * table by map kind, mode and medium; a key's place in it is also its check box, its colour slot
 * and its remembered state. PeerLineKey goes the other way, from a category to that place, so its
 * numbers must follow the order of the tables. ApplyStationKey and ApplyNodeKey set or clear a
 * category's filter bit in the global trees and tell the caller whether a redraw is worthwhile.
 */
#include "app/PeerMapKeys.h"

#include "engine/TraceModel.h"

namespace {

using TKeys = std::vector<TPeerKeySpec>;

// The heights passed in follow 43 + 20 per key: two keys give 83, eight give 203, fourteen give
// 323. A table that gains or loses a key needs its height changed too, or the box no longer fits
// its rows.
TPeerKeyMode MakeMode(int height, TPeerFilterKind filter, TKeys keys, bool visible = true) {
  TPeerKeyMode m;
  m.BoxVisible = visible;
  m.BoxHeight = height;
  m.Filter = filter;
  m.Keys = std::move(keys);
  return m;
}

// Like the other tables, built at the first call and kept until the program ends, so callers may
// hold the returned reference.
const TPeerKeyMode& StationErrorsEthernet() {
  static const TPeerKeyMode m = MakeMode(83, fkClass,
                                         {{"CRC", clRed, clWhite, {fcBadFcs}}, {"No Errors", clAqua, clBlack, {fcGood}}});
  return m;
}
// Has the same keys as the Ethernet table, but its last argument is false, which makes Relayout
// hide the key box.
const TPeerKeyMode& StationErrorsTokenRing() {
  static const TPeerKeyMode m = MakeMode(83, fkClass,
                                         {{"CRC", clRed, clWhite, {fcBadFcs}}, {"No Errors", clAqua, clBlack, {fcGood}}},
                                         false);
  return m;
}
// "Etype" also switches ecMac here, while the Token Ring table has a "MAC" key for it. Both stand
// third, so PeerLineKey can return 2 for either medium.
const TPeerKeyMode& StationEncapEthernet() {
  static const TPeerKeyMode m = MakeMode(123, fkEncap,
                                         {{"LLC", clFuchsia, kKeepColor, {ecLlc}},
                                          {"SNAP", clLime, kKeepColor, {ecSnap}},
                                          {"Etype", kKeepColor, kKeepColor, {ecEtype, ecMac}},
                                          {"Novell Raw", kKeepColor, kKeepColor, {ecNovRaw}}});
  return m;
}
const TPeerKeyMode& StationEncapTokenRing() {
  static const TPeerKeyMode m = MakeMode(103, fkEncap,
                                         {{"LLC", clFuchsia, kKeepColor, {ecLlc}},
                                          {"SNAP", clLime, kKeepColor, {ecSnap}},
                                          {"MAC", kKeepColor, kKeepColor, {ecMac}}});
  return m;
}
// The order is fixed by PeerLineKey: "IP-ARP" is third and pfArp maps to 2, "BPDU" is thirteenth
// and pfBpdu maps to 12. Moving a row means changing that switch as well.
const TPeerKeyMode& StationProtocol() {
  static const TPeerKeyMode m = MakeMode(323, fkFamily,
                                         {{"AppleTalk", clFuchsia, kKeepColor, {pfAppletalk}},
                                          {"DEC", clLime, kKeepColor, {pfDecnet, pfLat, pfLavc}},
                                          {"IP-ARP", kKeepColor, kKeepColor, {pfArp}},
                                          {"IP", kKeepColor, kKeepColor, {pfIp}},
                                          {"IPX", kKeepColor, kKeepColor, {pfIpx}},
                                          {"ISO", kKeepColor, kKeepColor, {pfIso}},
                                          {"NetBIOS-LLC", kKeepColor, kKeepColor, {pfNetBiosLlc}},
                                          {"NetBIOS-IP", kKeepColor, kKeepColor, {pfNetBiosIp}},
                                          {"NetBIOS-IPX", kKeepColor, kKeepColor, {pfNetBiosIpx}},
                                          {"SNA", kKeepColor, kKeepColor, {pfSna}},
                                          {"XNS", kKeepColor, kKeepColor, {pfXns}},
                                          {"Vines", kKeepColor, kKeepColor, {pfVines}},
                                          {"BPDU", kKeepColor, kKeepColor, {pfBpdu}},
                                          {"Other", kKeepColor, kKeepColor, {pfOther, pfMac}}});
  return m;
}
// Seven named protocols and "Other" in slot 7. The IPX table has "Echo" in that slot, so both set
// its colour explicitly: black here, purple there.
const TPeerKeyMode& NetworkIp() {
  static const TPeerKeyMode m = MakeMode(203, fkProtocol,
                                         {{"UDP", kKeepColor, kKeepColor, {pcUdp}},
                                          {"TCP", kKeepColor, kKeepColor, {pcTcp}},
                                          {"ICMP", kKeepColor, kKeepColor, {pcIcmp}},
                                          {"EGP", kKeepColor, kKeepColor, {pcEgp}},
                                          {"GGP", kKeepColor, kKeepColor, {pcGgp}},
                                          {"IGMP", kKeepColor, kKeepColor, {pcIgmp}},
                                          {"IGRP", kKeepColor, kKeepColor, {pcIgrp}},
                                          {"Other", clBlack, kKeepColor, {pcIpOther}}});
  return m;
}
const TPeerKeyMode& NetworkIpx() {
  static const TPeerKeyMode m = MakeMode(263, fkProtocol,
                                         {{"NCP", kKeepColor, kKeepColor, {pcNcp}},
                                          {"SPX", kKeepColor, kKeepColor, {pcSpx}},
                                          {"SPXII", kKeepColor, kKeepColor, {pcSpxII}},
                                          {"NetBIOS", kKeepColor, kKeepColor, {pcNetBios}},
                                          {"RIP", kKeepColor, kKeepColor, {pcRip}},
                                          {"SAP", kKeepColor, kKeepColor, {pcSap}},
                                          {"PBurst", kKeepColor, kKeepColor, {pcPBurst}},
                                          {"Echo", clPurple, kKeepColor, {pcEcho}},
                                          {"WANBdcast", kKeepColor, kKeepColor, {pcWanBdcast}},
                                          {"Error", kKeepColor, kKeepColor, {pcError}},
                                          {"Other", clBlack, kKeepColor, {pcIpxOther}}});
  return m;
}
const TPeerKeyMode& NetworkHops() {
  static const TPeerKeyMode m = [] {
    static const char* const kCaptions[11] = {"No Hops", "1 Hop",  "2 Hops", "3 Hops", "4 Hops",  "5 Hops",
                                              "6 Hops",  "7 Hops", "8 Hops", "9 Hops", "10+ Hops"};
    TKeys keys;
    // The category is the hop count itself, 0 to 9, with 10 standing for ten or more. It is not a
    // bit in a node's mask, which is why the filter kind is fkHops.
    for (uint8_t h = 0; h < 11; ++h) keys.push_back({kCaptions[h], kKeepColor, kKeepColor, {h}});
    return MakeMode(263, fkHops, keys);
  }();
  return m;
}

}  // namespace

// A mode other than 0 or 1 gives the third table, so there is no failing result. The medium
// matters for station modes 0 and 1 alone.
const TPeerKeyMode& PeerKeyMode(TPeerMapKind kind, int mode, bool tokenRing) {
  if (kind == TPeerMapKind::Station) {
    switch (mode) {
      case 0:
        return tokenRing ? StationErrorsTokenRing() : StationErrorsEthernet();
      case 1:
        return tokenRing ? StationEncapTokenRing() : StationEncapEthernet();
      default:
        return StationProtocol();
    }
  }
  switch (mode) {
    case 0:
      return NetworkIp();
    case 1:
      return NetworkIpx();
    default:
      return NetworkHops();
  }
}

// These become Qt object names, and lookups by object name are case-sensitive, so the mixed
// spelling "key7" or "key9" must be kept. A key out of range gives an empty name.
const char* PeerKeyName(TPeerMapKind kind, int key) {
  static const char* const kStation[kPeerMapMaxKeys] = {"Key1", "Key2",  "Key3",  "Key4",  "Key5",  "Key6",  "key7",
                                                        "Key8", "Key9",  "key10", "Key11", "Key12", "Key13", "Key14"};
  static const char* const kNetwork[kPeerMapMaxKeys] = {"Key1", "Key2",  "Key3",  "Key4",  "Key5",  "key6",  "Key7",
                                                        "Key8", "key9",  "Key10", "Key11", "Key12", "Key13", "Key14"};
  if (key < 0 || key >= kPeerMapMaxKeys) return "";
  return kind == TPeerMapKind::Station ? kStation[key] : kNetwork[key];
}

// The medium changes one caption: on Token Ring the station's first mode reads "None", matching
// the table whose key box stays hidden.
const char* PeerModeCaption(TPeerMapKind kind, int mode, bool tokenRing) {
  if (kind == TPeerMapKind::Station) {
    switch (mode) {
      case 0:
        return tokenRing ? "None" : "Errors";
      case 1:
        return "Encapsulation";
      default:
        return "Protocol";
    }
  }
  switch (mode) {
    case 0:
      return "IP";
    case 1:
      return "IPX";
    default:
      return "IPX-Hops";
  }
}

// Counts remembered states, not keys, and may exceed the table: the network map keeps 12 for at
// most 11 keys, the station map 16 for modes with two to four. Loops over the keys must therefore
// check both sizes.
int PeerKeyStateCount(TPeerMapKind kind, int mode) {
  if (kind == TPeerMapKind::Network) return 12;
  return mode == 2 ? 14 : 16;
}

// Limits what On, Off and Inv change. In station modes 0 and 1 that is the first 14 of 16 states;
// the last two keep their value.
int PeerKeyButtonCount(TPeerMapKind kind) { return kind == TPeerMapKind::Station ? 14 : 12; }

// Starting colours by key place, before a mode's own are laid over them. The text colour is
// clBtnText throughout, the value KeyTextColor looks for when it decides whether to switch to
// white.
TPeerKeyColors DesignKeyColors(TPeerMapKind kind) {
  TPeerKeyColors c;
  static const TColor kStation[kPeerMapMaxKeys] = {0xFF00FF, 0x00FF00, 0xFFFF00, 0xFF0000, 0x00FFFF,
                                                   0x000080, 0x808000, 0x800000, 0x800080, 0x008080,
                                                   0x008000, 0x400080, 0x808080, 0x000000};
  static const TColor kNetwork[kPeerMapMaxKeys] = {0xFF00FF, 0x00FF00, 0xFFFF00, 0xFF0000, 0x00FFFF,
                                                   0x808000, 0x800000, 0x800080, 0x000080, 0x008080,
                                                   0x008000, clBtnFace, clBtnFace, clBtnFace};
  for (int i = 0; i < kPeerMapMaxKeys; ++i) {
    c.Back[size_t(i)] = kind == TPeerMapKind::Station ? kStation[i] : kNetwork[i];
    c.Text[size_t(i)] = clBtnText;
  }
  return c;
}

// Overwrites just what the mode sets, so other entries keep what an earlier mode left. The hop
// table sets no colours: entered from the IPX mode, its eighth key stays purple and its eleventh
// black.
void ApplyModeColors(TPeerKeyColors& colors, const TPeerKeyMode& mode) {
  for (size_t i = 0; i < mode.Keys.size() && i < colors.Back.size(); ++i) {
    if (mode.Keys[i].Color != kKeepColor) colors.Back[i] = mode.Keys[i].Color;
    if (mode.Keys[i].TextColor != kKeepColor) colors.Text[i] = mode.Keys[i].TextColor;
  }
}

// Gives the place of the key whose colour a line of this category takes, or -1 when the category
// is not listed. Station modes other than 1 are read as protocol families.
int PeerLineKey(TPeerMapKind kind, int mode, int category) {
  if (kind == TPeerMapKind::Station) {
    if (mode == 1) {
      switch (category) {
        case ecEtype:
        case ecMac:
          return 2;
        case ecLlc:
          return 0;
        case ecNovRaw:
          return 3;
        case ecSnap:
          return 1;
        default:
          return -1;
      }
    }
    switch (category) {
      case pfAppletalk:
        return 0;
      case pfArp:
        return 2;
      case pfBpdu:
        return 12;
      case pfDecnet:
      case pfLat:
      case pfLavc:
        return 1;
      case pfIp:
        return 3;
      case pfIpx:
        return 4;
      case pfIso:
        return 5;
      case pfNetBiosLlc:
        return 6;
      case pfNetBiosIp:
        return 7;
      case pfNetBiosIpx:
        return 8;
      case pfSna:
        return 9;
      case pfXns:
        return 10;
      case pfVines:
        return 11;
      default:
        return -1;  // pfMac, pfOther
    }
  }
  // The mode is not needed for the network map: IP and IPX codes are distinct values, so one
  // switch serves both. UDP and NCP each stand first in their own table and share 0. The two
  // "Other" categories give -1.
  switch (category) {
    case pcUdp:
    case pcNcp:
      return 0;
    case pcTcp:
    case pcSpx:
      return 1;
    case pcIcmp:
    case pcSpxII:
      return 2;
    case pcEgp:
    case pcNetBios:
      return 3;
    case pcGgp:
    case pcRip:
      return 4;
    case pcIgmp:
    case pcSap:
      return 5;
    case pcIgrp:
    case pcPBurst:
      return 6;
    case pcEcho:
      return 7;
    case pcWanBdcast:
      return 8;
    case pcError:
      return 9;
    default:
      return -1;
  }
}

// Sets or clears one category in the filter mask of the stations that have it. The result tells
// whether such a station exists, not whether a bit really flipped, so setting a key to the state
// it already has also returns true.
bool ApplyStationKey(TPeerFilterKind filter, int category, bool checked) {
  if (category < 0 || category >= 32) return false;
  // The range check above is needed because shifting a 32-bit value by 32 or more, or by a
  // negative count, is undefined.
  const uint32_t bit = uint32_t(1) << category;
  bool changed = false;
  MacTree.InOrder([&](TStationNode& n) {
    switch (filter) {
      case fkClass:
        if (n.Classes & bit) {
          changed = true;
          n.ClassFilter = uint8_t(checked ? (n.ClassFilter | bit) : (n.ClassFilter & ~bit));
        }
        break;
      case fkEncap:
        if (n.Encaps & bit) {
          changed = true;
          // With category 3 the bit is 8: unchecking turns a filter of 0x0A into 0x02, and
          // checking brings back 0x0A. The cast returns the 32-bit result to the narrower field.
          n.EncapFilter = uint8_t(checked ? (n.EncapFilter | bit) : (n.EncapFilter & ~bit));
        }
        break;
      case fkFamily:
        if (n.Families & bit) {
          changed = true;
          n.FamilyFilter = checked ? (n.FamilyFilter | bit) : (n.FamilyFilter & ~bit);
        }
        break;
      // Protocol and hop filters belong to the network map; here they change nothing and the
      // result stays false.
      default:
        break;
    }
  });
  return changed;
}

// A hopIndex of 0 or more selects the hop branch and the category is then ignored. Callers pass -1
// to switch a protocol instead.
bool ApplyNodeKey(int category, int hopIndex, bool checked) {
  bool changed = false;
  if (hopIndex >= 0) {
    // Hop keys live in the window's own states: any node is a change.
    changed = !NetTree.Empty();
    return changed;
  }
  if (category < 0 || category >= 32) return false;
  const uint32_t bit = uint32_t(1) << category;
  NetTree.InOrder([&](TNetStationNode& n) {
    // A node without this protocol keeps its filter as it is. If no node has it, the result is
    // false and KeyClick skips the redraw.
    if (n.Protocols & bit) {
      changed = true;
      n.ProtocolFilter = checked ? (n.ProtocolFilter | bit) : (n.ProtocolFilter & ~bit);
    }
  });
  return changed;
}
