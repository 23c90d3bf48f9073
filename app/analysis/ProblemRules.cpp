/*
 * Holds the fixed reference data about the network problems the analyzer can flag: one table row
 * per rule, with its display text, the setting that switches it on, its threshold if it has one,
 * and prose on meaning, causes and remedies. Rows hold the addresses of the setting variables, so
 * reading through a row gives the current setting. Two further arrays list the same rules in fixed
 * orders of their own. FindProblemRule goes from a display text back to its row, and UnitText and
 * SensitivityText turn a row's unit or a sensitivity position into words. Nothing here changes at
 * run time except the settings pointed to.
 */
#include "app/analysis/ProblemRules.h"

#include "engine/CommonData.h"

namespace {

// Texts shared by several rules.
const char* const kChecksumCauses =
    "A store and forward device such as a switch or router may have corrupted the IP header, the frame contains a "
    "CRC error, the source stack incorrectly computed the checksum.";
// Paired with kChecksumCauses in the IP, TCP and UDP checksum rules, so the wording has to suit
// all three protocols.
const char* const kChecksumRemedies =
    "Check to see if a switch or router is corrupting packets in memory by simultaneoulsy capturing packets on both "
    "sides, see if the packet/frame also contains a CRC error (if so, check \"Ethernet CRC Error\"), check for "
    "checksum errors on the same segment as the host.";
// Used by six rules, the fast and the ordinary retransmission of NCP, SPX and TCP. It therefore
// names no protocol; keep it that way when editing.
const char* const kRetransmitCauses =
    "The packet being retransmitted may not have reached the destination or a returning acknowledgement may not "
    "have reached the source. Packets could be discarded by switches or routers because of network congestion or "
    "CRC errors.";
// Also the remedy of the two SPX rules, so an edit made for NCP changes four rows of the table.
const char* const kNcpRetransmitRemedies =
    "Check round-trip packet delay (latency) to see if it exceeds the NCP timeout value, ensure that network is "
    "error-free end-to-end and has adequate bandwidth.";
// Differs from the NCP text only in whose timeout it names. A change to the general advice belongs
// in both.
const char* const kTcpRetransmitRemedies =
    "Check round-trip packet delay (latency) to see if it exceeds the TCP timeout value, ensure that network is "
    "error-free end-to-end and has adequate bandwidth.";
// Serves both NCP retransmission rules. The fast rule differs from the ordinary one by its
// threshold, not by its prose.
const char* const kNcpRetransmitDescription =
    "The source node is sending an NCP command packet with a sequence number that matches a previously sent NCP "
    "packet to the same server and socket number.";
// Shared by the fast and the ordinary SPX retransmission rows.
const char* const kSpxRetransmitDescription =
    "The source node is sending an SPX packet with a sequence number that matches a previously sent NCP packet to "
    "the same server and socket number.";
// Shared by the fast and the ordinary TCP retransmission rows.
const char* const kTcpRetransmitDescription =
    "The source IP node is sending another TCP packet that with a sequence number that matches a previously sent "
    "TCP packet to the same destination IP address and TCP port numbers.";
// Common to the low, stuck and zero window rules.
const char* const kWindowCauses = "Inefficient application, CPU contention, inefficent adapter/drivers.";
// For the low and zero window rules only. The stuck window rule shares their causes but carries
// its own remedy, which ranks it as less serious than a zero window.
const char* const kWindowRemedies =
    "Check to see if the application or other applications are CPU intensive, consider setting the TCP window size "
    "to at least four times the TCP segment size, check for adapter and adapter driver efficiency, consider "
    "upgrading the platform.";

// Upper bound for thresholds with no natural limit of their own: the largest 16-bit unsigned
// value, the type TCheckRules uses for its thresholds. In practice it allows about 65.5 seconds
// for a millisecond threshold and a little over 18 hours for the idle time in seconds. A larger
// bound would let in values that wrap when stored in 16 bits.
constexpr uint16_t kNoMax = 65535;

}  // namespace

// Fills two neighbouring fields, the setting's name as text and its address. The text is the
// identifier exactly as spelled, so renaming the variable also changes the string in the table.
// These macros expand to bare comma-separated initializers, which means their order has to follow
// the field order of TProblemRuleInfo.
#define PR_SWITCH(name) #name, &name
// Stands in for the threshold of a plain on/off rule. It must supply the same seven initializers
// as PR_VALUE and PR_SENSITIVITY, or the description texts after it would land in the wrong
// fields. Both pointers are null and the zeros are no real range, so code walking the table has to
// test for teNone, or for null, before using the threshold.
#define PR_NONE nullptr, nullptr, 0, 0, 0, teNone, tuNone
// A numeric threshold, given as default, lowest and highest value, then unit.
// PR_VALUE(ThresholdTCPLowWindow, 10, 1, 99, tuPercent) becomes the name as text, the variable's
// address, 10, 1, 99, teValue, tuPercent.
#define PR_VALUE(name, def, lo, hi, unit) #name, &name, def, lo, hi, teValue, unit
// A threshold that is a position on a three-step scale instead of a measured quantity, so default
// 2 and range 1 to 3 are the same for each such rule. The positions are the ones SensitivityText
// names, which makes the default "Medium"; widening the range means adding a word there too.
#define PR_SENSITIVITY(name) #name, &name, 2, 1, 3, teSensitivity, tuNone

// Rows are sorted by display text, and the texts must stay unique because FindProblemRule returns
// the first match. The number of rows has to equal ProblemRuleCount: one too many fails to
// compile, but one too few compiles and leaves a zeroed row without texts or setting. The
// threshold defaults repeat those in TCheckRules, for example 250 ms for the slow acknowledgement
// and 1024 for the MSS, so change both together. The outer pair of braces is for std::array, the
// inner one for the array it wraps.
const std::array<TProblemRuleInfo, ProblemRuleCount> ProblemRules = {{
    {prCSBusyNetwork, "C/S Busy Network or Server", PR_SWITCH(EnableCSBusyNetwork),
     PR_SENSITIVITY(ThresholdCSBusyNetwork),
     "There is a moderate to high fluctuation in response time.  The higher the sensitivity, the higher the "
     "likelihood that this problem will be flagged.",
     "Busy server, bandwidth contention, congested switches or routers.",
     "Optimize application usage on the server or upgrade server platform, upgrade or segment highly utilized "
     "network segments between the client and server, check packet processing delay on switches and routers."},
    {prCSInefficientClient, "C/S Inefficient Client", PR_SWITCH(EnableCSInefficientClient),
     PR_SENSITIVITY(ThresholdCSInefficientClient),
     "Clients that are \"chatty\" and utilize small average packet sizes.  The higher the sensitivity, the higher "
     "the likelihood that this problem will be flagged.",
     "Terminal-to-host applications, two-tier client/server applications, any application that operates on small "
     "amounts of data at a time.",
     "If these applications are generating a significant number of packets, you may want to optimize the "
     "application (if possible) to send or receive more data per packet rather than across several smaller "
     "packets or consider a three-tier client/server architecture."},
    {prCSLowThroughput, "C/S Low Server to Client Thput (Kbytes/sec)", PR_SWITCH(EnableCSLowThroughput),
     PR_VALUE(ThresholdCSLowThroughput, 100, 1, kNoMax, tuKbytesPerSec),
     "The throughput (Kbytes/sec) from the server is at or lower than the threshold.",
     "Busy server, network segments with low bandwidth, client is not using sliding window or packet burst "
     "protocol to recieve data.",
     "Optimize application usage on the server or upgrade server platform, upgrade low bandwidth segments between "
     "the client and server, re-architect the application to receive multiple packets per request."},
    {prCSSlowResponseTime, "C/S Slow Server to Client Resp Time (ms)", PR_SWITCH(EnableCSSlowResponseTime),
     PR_VALUE(ThresholdCSSlowResponseTime, 100, 1, kNoMax, tuMilliseconds),
     "The average response time from the server is equal to or higher than the threshold.",
     "Busy server, network segments with low bandwidth, high round trip delay due to distance or highly latent "
     "networks such as frame relay.",
     "Optimize application usage on the server or upgrade server platform, upgrade low bandwidth segments between "
     "the client and server, consider point-to-point or cell relay for WANs."},
    {prEthernetCRCError, "Ethernet CRC Frame Error", PR_SWITCH(EnableEthernetCRCError), PR_NONE,
     "The CRC re-computed by the analyzer when the frame was received did not match the CRC at the end of the "
     "frame, indicating one or more corrupted bits in the frame.",
     "Bad NIC or transceiver, bad connector termination, poor patch panel connections, split pair in the wiring, "
     "wrong cable type, excessive cable length, crosstalk or interference from outside sources.",
     "Check NIC-to-hub wiring with a good cable tester, check hub, check source port on the segment from which the "
     "frame was captured."},
    {prEthernetOversized, "Ethernet Oversized Frame", PR_SWITCH(EnableEthernetOversized), PR_NONE,
     "The frame exceeds the IEEE 802.3 standard maximum Ethernet frame size of 1518 bytes (including the 4-byte "
     "CRC).",
     "The sending NIC was intentionally programmed to send a larger than allowed frame or a transceiver has "
     "\"jabbered\" (exceeded the transmit time for a maximum sized frame).  The former will usually have a valid "
     "CRC whereas the latter will not have a valid CRC.",
     "Check originating application and NIC driver, check port on the segment from which the frame was captured."},
    {prEthernetUndersized, "Ethernet Undersized Frame", PR_SWITCH(EnableEthernetUndersized), PR_NONE,
     "The frame is smaller than the IEEE 802.3 standard minimum Ethernet frame size of 64 bytes (including the "
     "4-byte CRC).",
     "The sending NIC was intentionally programmed to send a smaller than allowed frame or the frame is a collision "
     "fragment. frame).  The former will usually have a valid CRC whereas the latter will not have a valid CRC.",
     "Check originating application and NIC driver, ensure that wiring and hub count is within spec check for bad "
     "NICs or transceivers."},
    {prICMP, "ICMP Error Reports", PR_SWITCH(EnableICMP), PR_NONE,
     "ICMP is an integral part of IP used to report an error in datagram processing.",
     "The ICMP message will indicate the cause, such as nework, host, protocol, or port unreachable, datagram "
     "redirect from a router, time (IP TTL) expired, etc.",
     "Look at the end host or network that the report on datagram is trying to reach and use the ICMP information "
     "to correct the problem at the end host or intervening network."},
    {prIPChecksumError, "IP Checksum Error", PR_SWITCH(EnableIPChecksumError), PR_NONE,
     "The header portion of the IP datagram is in error.  One or more bits has erroneously changed (with the "
     "exception of the TTL) since the IP datagram was transmitted by the source IP host.",
     kChecksumCauses, kChecksumRemedies},
    {prIPLocalRouting, "IP Local Routing (in/out same router port)", PR_SWITCH(EnableIPLocalRouting), PR_NONE,
     "Two identical IP packets except for the TTL have been detected.",
     "A router may have multiple subnets assigned to a port and a host is sending the packet to the\"default "
     "gateway\" for packets not on the same subnet as the host.",
     "Consider rearchitecting the IP subnet space."},
    {prIPLowTTL, "IP Low TTL", PR_SWITCH(EnableIPLowTTL), PR_VALUE(ThresholdIPLowTTL, 1, 1, 255, tuNone),
     "The TTL has fallen below a pre-determined threshold indicating that the packet can only traverse that many "
     "more routers before it is discarded.",
     "The orginating IP host transmitted the packet with a low TTL to begin with, the packet has traversed a large "
     "number of routers, the packet is looping.",
     "Check the starting TTL at the source host, trace the path between the host and the segment that that packet "
     "was captured from, check for routing loops."},
    {prIPMissingFragment, "IP Missing Fragment", PR_SWITCH(EnableIPMissingFragment), PR_NONE,
     "An IP datagram has been fragmented by the host application or a router, and one of the fragments is missing.",
     "A fragment has been dropped by a switch or router or the analyzer couldn't keep up with the packet . "
     "transmission rate.",
     "Capture at other points in the path between the source and destination for dropped packets, check dropped "
     "packet statistics and buffer sizing in switches or routers, check performance of analyzer."},
    {prIPXLocalRouting, "IPX Local Routing (in/out same router port)", PR_SWITCH(EnableIPXLocalRouting), PR_NONE,
     "Two identical IPX packets except for the hop count have been detected.",
     "A client with an incorrect DLC encapsulation type may be sending packets to a server/router router for DLC "
     "encapsulation translation.",
     "Consider using one DLC encapsulation type for IPX throughput your network."},
    {prNCPFastTransportRetransmission, "NCP Fast Retransmission (ms)",
     PR_SWITCH(EnableNCPFastTransportRetransmission),
     PR_VALUE(ThresholdNCPFastTransportRetransmission, 150, 1, kNoMax, tuMilliseconds), kNcpRetransmitDescription,
     kRetransmitCauses, kNcpRetransmitRemedies},
    {prNCPPacketBurst, "NCP Packet Burst Retransmit Requests", PR_SWITCH(EnableNCPPacketBurst), PR_NONE,
     "One or more packets in a packet burst have not be received.",
     "One or more burst packets did not return to the sender. Packets could be discarded by switches or routers "
     "because of network congestion or CRC errors, the recipient of the burst may be dropping packets.",
     "Ensure that network is error-free end-to-end and has adequate bandwidth, if packet bursts are being received "
     "at the destination segment then check for adequate NIC buffer and platform processing capability."},
    {prNCPServerBusy, "NCP Server Busy Reply", PR_SWITCH(EnableNCPServerBusy), PR_NONE,
     "The server has already queued a previously identical NCP command packet but has not yet acted on the "
     "command.",
     "The server is busy processing other tasks, the server is perfoming a single-threaded operation such as a "
     "bindery lookup using NDS bindery emulation, the server is waiting for a response from another server such as "
     "an NDS authetication.",
     "Distribute the overall load to another server, check for frequency of bindery lookups under NDS, check the "
     "NDS tree structure, increase the hardware (CPU, memory, NIC, etc.) performance of the platform."},
    {prNCPTransportRetransmission, "NCP Transport Retransmission", PR_SWITCH(EnableNCPTransportRetransmission),
     PR_NONE, kNcpRetransmitDescription, kRetransmitCauses, kNcpRetransmitRemedies},
    {prSPXFastTransportRetransmission, "SPX/SPX II Fast Retransmission (ms)",
     PR_SWITCH(EnableSPXFastTransportRetransmission),
     PR_VALUE(ThresholdSPXFastTransportRetransmission, 150, 1, kNoMax, tuMilliseconds), kSpxRetransmitDescription,
     kRetransmitCauses, kNcpRetransmitRemedies},
    {prSPXTransportRetransmission, "SPX/SPX II Transport Retransmission", PR_SWITCH(EnableSPXTransportRetransmission),
     PR_NONE, kSpxRetransmitDescription, kRetransmitCauses, kNcpRetransmitRemedies},
    {prTCPChecksumError, "TCP Checksum Error", PR_SWITCH(EnableTCPChecksumError), PR_NONE,
     "The TCP header and/or data is in error.  One or more bits has erroneously changed since the TCP segment was "
     "transmitted by the source IP host.",
     kChecksumCauses, kChecksumRemedies},
    {prTCPFastTransportRetransmission, "TCP Fast Retransmission (ms)",
     PR_SWITCH(EnableTCPFastTransportRetransmission),
     PR_VALUE(ThresholdTCPFastTransportRetransmission, 150, 1, kNoMax, tuMilliseconds), kTcpRetransmitDescription,
     kRetransmitCauses, kTcpRetransmitRemedies},
    {prTCPIdleTooLong, "TCP Idle Too Long (seconds)", PR_SWITCH(EnableTCPIdleTooLong),
     PR_VALUE(ThresholdTCPIdleTooLong, 300, 1, kNoMax, tuSeconds),
     "The TCP connection hasn't been used since the threshold setting in seconds. ",
     "Normally, applications such as a Web browser will free up a connection as soon as a file loads. TCP 'SYN' "
     "attacks or other applications such as Telnet or FTP, can hold a port open much longer.",
     "Have the server time-out connections after a certain amount of time, increase the server's port capacity, "
     "check the apps that are communicating with your server."},
    {prTCPLowMSS, "TCP Low Starting MSS", PR_SWITCH(EnableTCPLowMSS),
     PR_VALUE(ThresholdTCPLowMSS, 1024, 128, kNoMax, tuNone),
     "The TCP Maximum Segment Size (MSS) is at or below the threshold setting. ",
     "Either the default TCP MSS or the MSS set by an appliation may not be set to the optimal value. Some TCP "
     "speed optimizers will change the MSS for low-speed dial-up connections.",
     "Check the default TCP MSS setting, check the application using TCP."},
    {prTCPLowWindow, "TCP Low Window (percent of max window)", PR_SWITCH(EnableTCPLowWindow),
     PR_VALUE(ThresholdTCPLowWindow, 10, 1, 99, tuPercent),
     "The application is not keeping up with the incoming TCP segments.", kWindowCauses, kWindowRemedies},
    {prTCPResetConnection, "TCP Reset Connection", PR_SWITCH(EnableTCPResetConnection), PR_NONE,
     "One end of a TCP connection has set the RST flag in a TCP packet which usually indicates an abrupt "
     "disconnect.  The normal TCP disconnect is to FIN.",
     "An error condition is causing a host or proxy server to drop the connection. Compare to TCP Protocol "
     "Negotiation Failure.",
     "Check for overload problems at the host, check for dropped connections on the Internet side of a proxy "
     "server."},
    {prTCPSlowAck, "TCP Slow Acknowledgement (ms)", PR_SWITCH(EnableTCPSlowAck),
     PR_VALUE(ThresholdTCPSlowAck, 250, 1, kNoMax, tuMilliseconds),
     "The recipient appears to be slow in acknowledging TCP data segments.",
     "Network latency, recipient is slow to process the data.",
     "Check round-trip packet delay (latency), check the CPU utilization of the receiver, check the responsiveness "
     "of the receiver by capturing at the receving end of the data."},
    {prTCPStuckWindow, "TCP Stuck Window (ms)", PR_SWITCH(EnableTCPStuckWindow),
     PR_VALUE(ThresholdTCPStuckWindow, 2000, 100, 50000, tuMilliseconds),
     "The application is one or packets behind in processing incoming TCP segments.", kWindowCauses,
     "Check to see if the application or other applications are CPU intensive. This problem is usually not as "
     "serious as a Zero Window."},
    {prTCPTransportRetransmission, "TCP Transport Retransmission", PR_SWITCH(EnableTCPTransportRetransmission),
     PR_NONE, kTcpRetransmitDescription, kRetransmitCauses, kTcpRetransmitRemedies},
    {prTCPZeroWindow, "TCP Zero Window", PR_SWITCH(EnableTCPZeroWindow), PR_NONE,
     "The receipient's TCP receive buffer is full.", kWindowCauses, kWindowRemedies},
    {prUDPChecksumError, "UDP Checksum Error", PR_SWITCH(EnableUDPChecksumError), PR_NONE,
     "The UDP header and/or data is in error.  One or more bits has erroneously changed since the UDP datagram was "
     "transmitted by the source IP host.",
     kChecksumCauses, kChecksumRemedies},
}};

#undef PR_SWITCH
#undef PR_NONE
#undef PR_VALUE
#undef PR_SENSITIVITY

// Lists exactly the rules whose row uses PR_VALUE or PR_SENSITIVITY, 13 in all; a rule that gains
// or loses a threshold must be added or removed here and ProblemThresholdCount adjusted. The order
// can't be derived by filtering RegistryEnableOrder: here the low window comes before the slow
// acknowledgement, there it comes after.
const std::array<TProblemRule, ProblemThresholdCount> RegistryThresholdOrder = {
    prCSLowThroughput,
    prCSSlowResponseTime,
    prCSBusyNetwork,
    prCSInefficientClient,
    prIPLowTTL,
    prNCPFastTransportRetransmission,
    prSPXFastTransportRetransmission,
    prTCPFastTransportRetransmission,
    prTCPIdleTooLong,
    prTCPLowMSS,
    prTCPLowWindow,
    prTCPSlowAck,
    prTCPStuckWindow,
};

// Every rule once, since each row has an on/off setting. The sequence is not that of ProblemRules:
// the four C/S rules are arranged differently, and the low window follows the TCP transport
// retransmission. Position is all this array adds, so don't sort it. An entry left out would
// compile and become the enumerator with value 0, repeating that rule at the end.
const std::array<TProblemRule, ProblemRuleCount> RegistryEnableOrder = {
    prCSLowThroughput,
    prCSSlowResponseTime,
    prCSBusyNetwork,
    prCSInefficientClient,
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
    prTCPResetConnection,
    prTCPSlowAck,
    prTCPTransportRetransmission,
    prTCPLowWindow,
    prTCPStuckWindow,
    prTCPZeroWindow,
    prUDPChecksumError,
};

// Looks a rule up by its display text with a linear scan, which is enough for 30 rows. The match
// is exact, including case and any unit in parentheses: "TCP Slow Acknowledgement (ms)" is found,
// "TCP Slow Acknowledgement" is not. Rewording a ListText therefore breaks callers that pass the
// old wording.
const TProblemRuleInfo* FindProblemRule(std::string_view listText) {
  // The loop variable has to be a reference. The function returns its address, which must point
  // into the static table and not at a copy that ends with the loop.
  for (const auto& r : ProblemRules)
    if (listText == r.ListText) return &r;
  // Unknown text, and empty text too as no row has an empty ListText. Callers must check for null
  // before using the result.
  return nullptr;
}

// Gives the unit as a word to show beside a threshold. Display texts spell their unit by hand,
// such as "(ms)", so changing a rule's unit means editing both its unit field and its ListText.
// The result is a string literal: never null, and not to be freed.
const char* UnitText(TThresholdUnit unit) {
  // There is no default label, so compilers that check enum switches can warn when a new unit is
  // added without a text.
  switch (unit) {
    case tuPackets: return "packets";
    case tuMilliseconds: return "milliseconds";
    case tuSeconds: return "seconds";
    case tuPercent: return "percent";
    case tuKbytesPerSec: return "Kbytes/sec";
    // Thresholds without a unit, such as the TTL, the MSS and the sensitivities, fall through to
    // the empty string below.
    case tuNone: break;
  }
  // Also reached by a value outside the enumeration, so each path returns a valid string.
  return "";
}

// Names a position on the scale set up by PR_SENSITIVITY. Higher means a problem is flagged more
// readily, as the descriptions of the two C/S rules that use it say.
const char* SensitivityText(int position) {
  switch (position) {
    case 1: return "Low";
    case 2: return "Medium";
    case 3: return "High";
    // Positions outside 1 to 3, such as 0 or a damaged setting, give an empty text; the value is
    // not clamped to the nearest step.
    default: return "";
  }
}
