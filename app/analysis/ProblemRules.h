#pragma once
// The problem-detection rules, one row each, in the order of the settings
// list (sorted by list text). The settings dialog, the registry reading and
// writing and the consumers of the rules all go through this table, so a
// rule's text, switch, threshold and default are written down once.
#include <array>
#include <cstdint>
#include <string_view>

enum TProblemRule : uint8_t {
  prCSBusyNetwork,
  prCSInefficientClient,
  prCSLowThroughput,
  prCSSlowResponseTime,
  prEthernetCRCError,
  prEthernetOversized,
  prEthernetUndersized,
  prICMP,
  prIPChecksumError,
  prIPLocalRouting,
  prIPLowTTL,
  prIPMissingFragment,
  prIPXLocalRouting,
  prNCPFastTransportRetransmission,
  prNCPPacketBurst,
  prNCPServerBusy,
  prNCPTransportRetransmission,
  prSPXFastTransportRetransmission,
  prSPXTransportRetransmission,
  prTCPChecksumError,
  prTCPFastTransportRetransmission,
  prTCPIdleTooLong,
  prTCPLowMSS,
  prTCPLowWindow,
  prTCPResetConnection,
  prTCPSlowAck,
  prTCPStuckWindow,
  prTCPTransportRetransmission,
  prTCPZeroWindow,
  prUDPChecksumError,
};
constexpr int ProblemRuleCount = 30;
constexpr int ProblemThresholdCount = 13;

enum TThresholdEditor : uint8_t { teNone, teValue, teSensitivity };

// The unit label beside a value editor, by kind.
enum TThresholdUnit : uint8_t {
  tuNone = 0,
  tuPackets = 1,
  tuMilliseconds = 2,
  tuSeconds = 3,
  tuPercent = 4,
  tuKbytesPerSec = 5,
};

struct TProblemRuleInfo {
  TProblemRule Rule;
  const char* ListText;
  const char* EnableName;  // registry value and variable name
  bool* Enable;
  const char* ThresholdName;  // nullptr for a rule without threshold
  uint16_t* Threshold;        // nullptr likewise
  uint16_t Default;           // of the threshold
  uint16_t Min;               // editor range
  uint16_t Max;
  TThresholdEditor Editor;
  TThresholdUnit Unit;
  const char* Description;  // "" when the rule has none
  const char* Causes;
  const char* Remedies;
};

// Indexed by TProblemRule, which is also the list order.
extern const std::array<TProblemRuleInfo, ProblemRuleCount> ProblemRules;

inline const TProblemRuleInfo& RuleInfo(TProblemRule rule) { return ProblemRules[rule]; }
// The rule of a list text, or nullptr.
const TProblemRuleInfo* FindProblemRule(std::string_view listText);

// The settings' own order in the registry section.
extern const std::array<TProblemRule, ProblemThresholdCount> RegistryThresholdOrder;
extern const std::array<TProblemRule, ProblemRuleCount> RegistryEnableOrder;

const char* UnitText(TThresholdUnit unit);
// "Low", "Medium", "High" for 1 to 3; "" otherwise.
const char* SensitivityText(int position);
