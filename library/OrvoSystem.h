#pragma once
// Memory, screen, operating-system and processor facts for the
// system-information window, grouped under one lazily made TMyComputer.
// Linux is not one of the Windows platforms the text tables name: the
// platform reads as the system's own name ("Linux"), and architecture and
// processor type fall back to the machine's own names where no table code
// applies.
#include <QSize>
#include <QString>
#include <cstdint>
#include <memory>

#include "platform/SystemInfo.h"

// Failure messages of the constructors.
inline const char* const OSInfoFailedText = "TOSInfo.Create: Call to GetVersionEx failed.";
inline const char* const ProcessorInfoFailedText = "TProcessorInfo.Create: Call to GetOSVersionInfo failed.";

// The text tables, by Windows code.
QString PlatformText(int32_t platformId);
QString ArchitectureText(uint32_t architecture);
QString ProcessorTypeText(uint32_t processorType);

using TOSVersionQuery = bool (*)(TOSVersion&);
using TProcessorQuery = bool (*)(TProcessorFacts&);
using TMemoryQuery = bool (*)(TMemoryStatus&);

class TMemoryInfo {
 public:
  explicit TMemoryInfo(TMemoryQuery query = QueryMemoryStatus) : FQuery(query) {}
  // Each call asks again; 0 when the system cannot say.
  uint64_t GetTotalPhysical() const;
  uint64_t GetAvailablePhysical() const;
  // Free share of physical memory, rounded (0 to 100); 0 when the total is 0.
  int GetAvailablePercent() const;

 private:
  TMemoryQuery FQuery;
};

class TMetricsInfo {
 public:
  // Primary screen size in pixels; (0, 0) without a screen.
  QSize GetScreenResolution() const;
};

class TOSInfo {
 public:
  // Throws std::runtime_error(OSInfoFailedText) when the query fails.
  explicit TOSInfo(TOSVersionQuery query = QueryOSVersion);
  QString GetPlatformText() const;
  QString GetVersionText() const;      // "major.minor"
  uint32_t GetBuildNumber() const;     // low 16 bits of the build
  const TOSVersion& Version() const { return FVersion; }

 private:
  TOSVersion FVersion;
};

class TProcessorInfo {
 public:
  // Throws std::runtime_error(ProcessorInfoFailedText) when the version
  // query fails.
  explicit TProcessorInfo(TOSVersionQuery osQuery = QueryOSVersion, TProcessorQuery query = QueryProcessor);
  QString GetArchitectureText() const;
  QString GetProcessorTypeText() const;
  int32_t PlatformId() const { return FPlatformId; }
  const TProcessorFacts& Facts() const { return FFacts; }

 private:
  int32_t FPlatformId = PlatformIdOther;
  TProcessorFacts FFacts;
};

// Owns one object of each kind, each made on its first request.
class TMyComputer {
 public:
  TMemoryInfo& GetMemoryInfo();
  TMetricsInfo& GetMetricsInfo();
  TOSInfo& GetOSInfo();  // may throw, see TOSInfo
  TProcessorInfo& GetProcessorInfo();

 private:
  std::unique_ptr<TMemoryInfo> FMemoryInfo;
  std::unique_ptr<TMetricsInfo> FMetricsInfo;
  std::unique_ptr<TOSInfo> FOSInfo;
  std::unique_ptr<TProcessorInfo> FProcessorInfo;
};

// The one TMyComputer, made by the first call of MyComputer().
extern std::unique_ptr<TMyComputer> MyComputerInstance;
TMyComputer& MyComputer();
