#pragma once
// Facts about this machine for the system-information window, in the shape
// of the Windows records its texts are defined on. Linux is none of the
// Windows platforms: it gets its own platform id, and the architecture and
// processor codes are the Windows ones only where the hardware matches.
#include <cstdint>
#include <string>

// Platform ids (OSVERSIONINFO.dwPlatformId).
constexpr int32_t PlatformIdWin32s = 0;
constexpr int32_t PlatformIdWindows = 1;
constexpr int32_t PlatformIdNT = 2;
constexpr int32_t PlatformIdOther = -1;  // Linux and every other system

struct TOSVersion {
  int32_t PlatformId = PlatformIdOther;
  uint32_t Major = 0;  // from the kernel release "6.1.0-18-amd64": 6
  uint32_t Minor = 0;  // 1
  uint32_t Build = 0;  // 0
  std::string SystemName;  // "Linux"
  std::string Release;     // "6.1.0-18-amd64"
};

// False when the system cannot be asked.
bool QueryOSVersion(TOSVersion& version);

// Architecture codes (SYSTEM_INFO.wProcessorArchitecture).
constexpr uint16_t ArchitectureIntel = 0;    // 32-bit x86
constexpr uint16_t ArchitectureMips = 1;
constexpr uint16_t ArchitectureAlpha = 2;
constexpr uint16_t ArchitecturePowerPC = 3;
constexpr uint16_t ArchitectureUnknown = 0xFFFF;  // x86-64, ARM, ...

struct TProcessorFacts {
  uint16_t Architecture = ArchitectureUnknown;
  // SYSTEM_INFO.dwProcessorType: 386, 486 or 586 for 32-bit x86 by CPU
  // family (586 from the Pentium on); 0 where no code applies.
  uint32_t ProcessorType = 0;
  uint32_t ProcessorCount = 0;
  std::string Machine;    // uname machine, "x86_64"
  std::string ModelName;  // "model name" of /proc/cpuinfo, may be ""
};

bool QueryProcessor(TProcessorFacts& processor);

struct TMemoryStatus {
  uint64_t TotalPhysical = 0;      // bytes
  uint64_t AvailablePhysical = 0;  // bytes the system can still hand out
};

bool QueryMemoryStatus(TMemoryStatus& memory);
