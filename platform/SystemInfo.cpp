/*
 * Fills plain records with kernel, processor and memory facts from uname, sysconf, sysinfo and the
 * /proc files. The queries share no state and can be called in any order. When uname fails, the
 * kernel and processor queries leave the caller's record untouched, while the memory query clears
 * its record first. FieldValue picks the /proc lines apart, and a field that is not found keeps
 * its default or gets a fallback.
 */
#include "platform/SystemInfo.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Leading decimal number of s at i; i moves past it.
uint32_t ReadNumber(const std::string& s, size_t& i) {
  // Clamping after each digit keeps x small enough that the next step cannot overflow 64 bits, so
  // a huge number gives 0xFFFFFFFF. Without a digit the result is 0 and i stays.
  uint64_t x = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    x = x * 10 + static_cast<uint64_t>(s[i++] - '0');
    if (x > 0xFFFFFFFFu) x = 0xFFFFFFFFu;
  }
  return static_cast<uint32_t>(x);
}

bool IsX86_32(const std::string& m) {
  return m.size() == 4 && m[0] == 'i' && m[1] >= '3' && m[1] <= '6' && m.compare(2, 2, "86") == 0;
}

// "key : value" lines of /proc files.
std::string FieldValue(const std::string& line, const char* key) {
  size_t n = std::strlen(key);
  if (line.compare(0, n, key) != 0) return "";
  size_t colon = line.find(':', n);
  if (colon == std::string::npos) return "";
  // Only blanks may stand between key and colon, so the key "model" does not match a "model name"
  // line.
  for (size_t i = n; i < colon; ++i)
    if (line[i] != ' ' && line[i] != '\t') return "";
  size_t b = colon + 1;
  while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
  return line.substr(b);
}

}  // namespace

bool QueryOSVersion(TOSVersion& version) {
  utsname u {};
  if (uname(&u) != 0) return false;
  version = TOSVersion{};
  version.SystemName = u.sysname;
  version.Release = u.release;
  // i carries on from part to part: in "6.1.0-18-amd64" it stops at the first dot after 6, at the
  // second after 1, and at the dash after 0. A missing part stays 0.
  size_t i = 0;
  version.Major = ReadNumber(version.Release, i);
  if (i < version.Release.size() && version.Release[i] == '.') version.Minor = ReadNumber(version.Release, ++i);
  if (i < version.Release.size() && version.Release[i] == '.') version.Build = ReadNumber(version.Release, ++i);
  return true;
}

bool QueryProcessor(TProcessorFacts& processor) {
  utsname u {};
  if (uname(&u) != 0) return false;
  processor = TProcessorFacts{};
  processor.Machine = u.machine;
  const std::string& m = processor.Machine;
  if (IsX86_32(m)) processor.Architecture = ArchitectureIntel;
  else if (m.compare(0, 4, "mips") == 0) processor.Architecture = ArchitectureMips;
  else if (m.compare(0, 5, "alpha") == 0) processor.Architecture = ArchitectureAlpha;
  else if (m.compare(0, 3, "ppc") == 0 || m.compare(0, 7, "powerpc") == 0)
    processor.Architecture = ArchitecturePowerPC;

  long n = sysconf(_SC_NPROCESSORS_ONLN);
  processor.ProcessorCount = n > 0 ? static_cast<uint32_t>(n) : 1;

  std::ifstream in("/proc/cpuinfo");
  std::string line;
  uint32_t family = 0;
  bool haveFamily = false, haveModel = false;
  // Processors repeat these fields, so the first non-empty value of each is kept and reading stops
  // once both are found.
  while (std::getline(in, line) && !(haveFamily && haveModel)) {
    if (!haveModel) {
      std::string v = FieldValue(line, "model name");
      if (!v.empty()) {
        processor.ModelName = v;
        haveModel = true;
      }
    }
    if (!haveFamily) {
      std::string v = FieldValue(line, "cpu family");
      size_t i = 0;
      if (!v.empty()) {
        family = ReadNumber(v, i);
        haveFamily = true;
      }
    }
  }
  // The family counts only for 32-bit x86; family 6, for example, gives 586.
  if (processor.Architecture == ArchitectureIntel && haveFamily) {
    if (family == 3) processor.ProcessorType = 386;
    else if (family == 4) processor.ProcessorType = 486;
    else if (family >= 5) processor.ProcessorType = 586;
  }
  return true;
}

bool QueryMemoryStatus(TMemoryStatus& memory) {
  memory = TMemoryStatus{};
  std::ifstream in("/proc/meminfo");
  std::string line;
  bool haveTotal = false, haveAvail = false;
  while (std::getline(in, line) && !(haveTotal && haveAvail)) {
    // The figures are in KiB: "16384 kB" is read up to the blank and becomes 16777216 bytes. A
    // value that does not start with a digit counts as not found.
    auto kib = [&](const char* key, uint64_t& out) {
      std::string v = FieldValue(line, key);
      if (v.empty() || v[0] < '0' || v[0] > '9') return false;
      out = std::strtoull(v.c_str(), nullptr, 10) * 1024u;
      return true;
    };
    if (!haveTotal) haveTotal = kib("MemTotal", memory.TotalPhysical);
    if (!haveAvail) haveAvail = kib("MemAvailable", memory.AvailablePhysical);
  }
  if (haveTotal && haveAvail) return true;
  // Older kernels lack MemAvailable: free memory is the nearest figure.
  struct sysinfo si {};
  // If this fails too, a total already read still counts as success, with AvailablePhysical left
  // at 0.
  if (sysinfo(&si) != 0) return haveTotal;
  uint64_t unit = si.mem_unit ? si.mem_unit : 1;
  // sysinfo counts in units of mem_unit bytes; widening before the product keeps it from
  // overflowing where unsigned long has 32 bits.
  if (!haveTotal) memory.TotalPhysical = static_cast<uint64_t>(si.totalram) * unit;
  if (!haveAvail) memory.AvailablePhysical = static_cast<uint64_t>(si.freeram) * unit;
  return true;
}
