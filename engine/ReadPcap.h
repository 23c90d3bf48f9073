#pragma once
// tcpdump (pcap) reader. The byte order and the modified variant come from
// detection (PcapSwapped, ModifiedPcap in TraceDetect.h).
#include <cstdint>

bool PcapNanoseconds();  // the last header read: sub-second fields count nanoseconds
