/*
 * Compares the system, processor and memory queries with what uname says of the same machine, or
 * with plain bounds.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include "platform/SystemInfo.h"

namespace {

TEST(SystemInfoTest, ReportsThisMachineHonestly) {
  utsname u {};
  ASSERT_EQ(uname(&u), 0);
  TOSVersion os;
  ASSERT_TRUE(QueryOSVersion(os));
  EXPECT_EQ(os.SystemName, u.sysname);
  EXPECT_EQ(os.PlatformId, PlatformIdOther);  // not a Windows platform
  // Only the leading numbers are compared: for release "6.8.0-generic", major 6 and minor 8 give
  // "6.8", matched against the first 1 + 1 + 1 characters.
  EXPECT_EQ(std::to_string(os.Major) + "." + std::to_string(os.Minor),
            std::string(u.release).substr(0, std::to_string(os.Major).size() + 1 + std::to_string(os.Minor).size()));

  TProcessorFacts cpu;
  ASSERT_TRUE(QueryProcessor(cpu));
  EXPECT_EQ(cpu.Machine, u.machine);
  EXPECT_GE(cpu.ProcessorCount, 1u);
  if (cpu.Machine == "x86_64") {
    EXPECT_EQ(cpu.Architecture, ArchitectureUnknown);  // no x86-64 code among the known ones
    EXPECT_EQ(cpu.ProcessorType, 0u);
  }

  TMemoryStatus mem;
  ASSERT_TRUE(QueryMemoryStatus(mem));
  // 64 << 20 is 67108864, a floor of 64 MiB.
  EXPECT_GT(mem.TotalPhysical, uint64_t{64} << 20);
  EXPECT_LE(mem.AvailablePhysical, mem.TotalPhysical);
}

}  // namespace
