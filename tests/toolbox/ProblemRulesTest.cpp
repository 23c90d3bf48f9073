// The rule table against the settings it names: order, switches,
// thresholds, defaults, ranges and units.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "engine/CommonData.h"
#include "app/analysis/ProblemRules.h"

namespace {

// Checks the static rule table that links each detection rule's list text to its switch,
// threshold, range, editor and unit. Rules are looked up by text through FindProblemRule, and
// their pointers are compared with the addresses of the global settings, so two swapped settings
// are noticed even when their values are equal. The expected tables are written out by hand, and
// sizes are compared with the rule counts so that an added rule cannot go unnoticed. The last test
// covers the two separate orders used for the registry.
TEST(ProblemRules, ListOrderIsSortedAndIndexedByRule) {
  for (int i = 0; i < ProblemRuleCount; ++i) {
    // A rule's value is also its position, so inserting a row in the table means renumbering the
    // rules after it.
    EXPECT_EQ(ProblemRules[size_t(i)].Rule, i);
    if (i > 0) {
      // The std::string on the left makes this compare characters instead of pointers. Strictly
      // less also excludes equal texts, which the lookup below needs in order to give back this
      // very row.
      EXPECT_LT(std::string(ProblemRules[size_t(i - 1)].ListText), ProblemRules[size_t(i)].ListText);
    }
    EXPECT_EQ(FindProblemRule(ProblemRules[size_t(i)].ListText), &ProblemRules[size_t(i)]);
  }
  // The lookup wants the exact text: one trailing blank is enough to find nothing, and the result
  // is then null.
  EXPECT_EQ(FindProblemRule("TCP Zero Window "), nullptr);
}

TEST(ProblemRules, EachTextReachesItsOwnSwitch) {
  const struct {
    const char* Text;
    bool* Enable;
  } cases[] = {
      {"C/S Busy Network or Server", &EnableCSBusyNetwork},
      {"C/S Inefficient Client", &EnableCSInefficientClient},
      {"C/S Low Server to Client Thput (Kbytes/sec)", &EnableCSLowThroughput},
      {"C/S Slow Server to Client Resp Time (ms)", &EnableCSSlowResponseTime},
      {"Ethernet CRC Frame Error", &EnableEthernetCRCError},
      {"Ethernet Oversized Frame", &EnableEthernetOversized},
      {"Ethernet Undersized Frame", &EnableEthernetUndersized},
      {"ICMP Error Reports", &EnableICMP},
      {"IP Checksum Error", &EnableIPChecksumError},
      {"IP Local Routing (in/out same router port)", &EnableIPLocalRouting},
      {"IP Low TTL", &EnableIPLowTTL},
      {"IP Missing Fragment", &EnableIPMissingFragment},
      {"IPX Local Routing (in/out same router port)", &EnableIPXLocalRouting},
      {"NCP Fast Retransmission (ms)", &EnableNCPFastTransportRetransmission},
      {"NCP Packet Burst Retransmit Requests", &EnableNCPPacketBurst},
      {"NCP Server Busy Reply", &EnableNCPServerBusy},
      {"NCP Transport Retransmission", &EnableNCPTransportRetransmission},
      {"SPX/SPX II Fast Retransmission (ms)", &EnableSPXFastTransportRetransmission},
      {"SPX/SPX II Transport Retransmission", &EnableSPXTransportRetransmission},
      {"TCP Checksum Error", &EnableTCPChecksumError},
      {"TCP Fast Retransmission (ms)", &EnableTCPFastTransportRetransmission},
      {"TCP Idle Too Long (seconds)", &EnableTCPIdleTooLong},
      {"TCP Low Starting MSS", &EnableTCPLowMSS},
      {"TCP Low Window (percent of max window)", &EnableTCPLowWindow},
      {"TCP Reset Connection", &EnableTCPResetConnection},
      {"TCP Slow Acknowledgement (ms)", &EnableTCPSlowAck},
      {"TCP Stuck Window (ms)", &EnableTCPStuckWindow},
      {"TCP Transport Retransmission", &EnableTCPTransportRetransmission},
      {"TCP Zero Window", &EnableTCPZeroWindow},
      {"UDP Checksum Error", &EnableUDPChecksumError},
  };
  // A new rule without a row in this table fails here instead of being left untested.
  ASSERT_EQ(std::size(cases), size_t(ProblemRuleCount));
  for (const auto& c : cases) {
    const TProblemRuleInfo* rule = FindProblemRule(c.Text);
    // Stops the test at an unknown text, since the lines below dereference the pointer.
    ASSERT_NE(rule, nullptr) << c.Text;
    EXPECT_EQ(rule->Enable, c.Enable) << c.Text;
    // Searching backwards from position 0 can match only at the very start, so a result of 0 means
    // the name begins with "Enable".
    EXPECT_EQ(std::string(rule->EnableName).rfind("Enable", 0), 0u) << c.Text;
    EXPECT_NE(std::string(rule->Description), "") << c.Text;
  }
}

// Covers the 13 rules that have a threshold. The two sensitivity rules run from 1 to 3 with 2 as
// the default; the others take a number within their own range.
TEST(ProblemRules, ThresholdsDefaultsRangesAndUnits) {
  const struct {
    const char* Text;
    uint16_t* Threshold;
    uint16_t Default, Min, Max;
    TThresholdEditor Editor;
    const char* Unit;
  } cases[] = {
      {"C/S Busy Network or Server", &ThresholdCSBusyNetwork, 2, 1, 3, teSensitivity, ""},
      {"C/S Inefficient Client", &ThresholdCSInefficientClient, 2, 1, 3, teSensitivity, ""},
      {"C/S Low Server to Client Thput (Kbytes/sec)", &ThresholdCSLowThroughput, 100, 1, 65535, teValue,
       "Kbytes/sec"},
      {"C/S Slow Server to Client Resp Time (ms)", &ThresholdCSSlowResponseTime, 100, 1, 65535, teValue,
       "milliseconds"},
      {"IP Low TTL", &ThresholdIPLowTTL, 1, 1, 255, teValue, ""},
      {"NCP Fast Retransmission (ms)", &ThresholdNCPFastTransportRetransmission, 150, 1, 65535, teValue,
       "milliseconds"},
      {"SPX/SPX II Fast Retransmission (ms)", &ThresholdSPXFastTransportRetransmission, 150, 1, 65535, teValue,
       "milliseconds"},
      {"TCP Fast Retransmission (ms)", &ThresholdTCPFastTransportRetransmission, 150, 1, 65535, teValue,
       "milliseconds"},
      {"TCP Idle Too Long (seconds)", &ThresholdTCPIdleTooLong, 300, 1, 65535, teValue, "seconds"},
      {"TCP Low Starting MSS", &ThresholdTCPLowMSS, 1024, 128, 65535, teValue, ""},
      {"TCP Low Window (percent of max window)", &ThresholdTCPLowWindow, 10, 1, 99, teValue, "percent"},
      {"TCP Slow Acknowledgement (ms)", &ThresholdTCPSlowAck, 250, 1, 65535, teValue, "milliseconds"},
      {"TCP Stuck Window (ms)", &ThresholdTCPStuckWindow, 2000, 100, 50000, teValue, "milliseconds"},
  };
  std::set<TProblemRule> withThreshold;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    const TProblemRuleInfo* rule = FindProblemRule(c.Text);
    ASSERT_NE(rule, nullptr);
    withThreshold.insert(rule->Rule);
    EXPECT_EQ(rule->Threshold, c.Threshold);
    EXPECT_EQ(std::string(rule->ThresholdName).rfind("Threshold", 0), 0u);
    // Removes the 6 letters of "Enable" and the 9 of "Threshold" and compares the rest, so
    // EnableTCPSlowAck has to go with ThresholdTCPSlowAck.
    EXPECT_EQ(std::string(rule->EnableName).substr(6), std::string(rule->ThresholdName).substr(9));
    EXPECT_EQ(rule->Default, c.Default);
    EXPECT_EQ(rule->Min, c.Min);
    EXPECT_EQ(rule->Max, c.Max);
    EXPECT_EQ(rule->Editor, c.Editor);
    EXPECT_STREQ(UnitText(rule->Unit), c.Unit);
  }
  // The other 17 rules are switches only and must have neither a threshold, nor a name for one,
  // nor an editor. Code that uses Threshold therefore has to test it for null first.
  for (const auto& rule : ProblemRules) {
    if (withThreshold.count(rule.Rule)) continue;
    EXPECT_EQ(rule.Threshold, nullptr) << rule.ListText;
    EXPECT_EQ(rule.ThresholdName, nullptr) << rule.ListText;
    EXPECT_EQ(rule.Editor, teNone) << rule.ListText;
  }
  // The words cover exactly the range 1 to 3 that the sensitivity rules allow.
  EXPECT_STREQ(SensitivityText(1), "Low");
  EXPECT_STREQ(SensitivityText(2), "Medium");
  EXPECT_STREQ(SensitivityText(3), "High");
}

TEST(ProblemRules, RegistryOrdersNameEveryRuleOnce) {
  // A set drops repeated entries, so its size reaches the rule count only if the order contains
  // that many different rules.
  std::set<TProblemRule> enables(RegistryEnableOrder.begin(), RegistryEnableOrder.end());
  EXPECT_EQ(enables.size(), size_t(ProblemRuleCount));
  std::set<TProblemRule> thresholds(RegistryThresholdOrder.begin(), RegistryThresholdOrder.end());
  EXPECT_EQ(thresholds.size(), size_t(ProblemThresholdCount));
  // The threshold order may list only rules that have a threshold, because there is no value to
  // store for the others.
  for (const TProblemRule r : thresholds) EXPECT_NE(RuleInfo(r).Threshold, nullptr) << RuleInfo(r).ListText;
}

}  // namespace
