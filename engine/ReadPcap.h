#pragma once
// tcpdump (pcap) reader state. The byte order and the modified variant come
// from detection (PcapSwapped, ModifiedPcap in TraceDetect.h).
#include <cstdint>

extern uint8_t PcapHeader[24];   // the file header as read
extern bool PcapNanoseconds;     // sub-second fields count nanoseconds
extern bool PcapHeaderRead;
