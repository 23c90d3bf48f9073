/*
 * Collects memory, screen, operating-system and processor facts and turns them into texts and
 * numbers a window can show. MyComputer hands out one shared object, whose getters make each
 * information object on first request and keep it. Version and processor facts are read once, in
 * the constructors, and then stay as they were, while memory and screen figures are asked for anew
 * on each call. The text getters look codes up in the tables and prefer the system's own name
 * where the code is the unknown one.
 */
#include "library/OrvoSystem.h"

#include <QGuiApplication>
#include <QScreen>
#include <stdexcept>

#include "platform/Numbers.h"

std::unique_ptr<TMyComputer> MyComputerInstance;

QString PlatformText(int32_t platformId) {
  switch (platformId) {
    case PlatformIdWin32s: return QStringLiteral("Win32s on Windows 3.x");
    case PlatformIdWindows: return QStringLiteral("Windows 95");
    case PlatformIdNT: return QStringLiteral("Windows NT");
    default: return QStringLiteral("Unknown Platform");
  }
}

QString ArchitectureText(uint32_t architecture) {
  switch (architecture) {
    case ArchitectureIntel: return QStringLiteral("x86");
    case ArchitectureMips: return QStringLiteral("MIPS");
    case ArchitectureAlpha: return QStringLiteral("Alpha");
    case ArchitecturePowerPC: return QStringLiteral("PowerPC");
    default: return QStringLiteral("Unknown Architecture");
  }
}

QString ProcessorTypeText(uint32_t processorType) {
  switch (processorType) {
    case 386: return QStringLiteral("80386");
    case 486: return QStringLiteral("80486");
    case 586: return QStringLiteral("Pentium");
    case 4000: return QStringLiteral("R4000");
    case 21064: return QStringLiteral("21064");
    default: return QStringLiteral("Unknown Type");
  }
}

uint64_t TMemoryInfo::GetTotalPhysical() const {
  TMemoryStatus m;
  return FQuery && FQuery(m) ? m.TotalPhysical : 0;
}

uint64_t TMemoryInfo::GetAvailablePhysical() const {
  TMemoryStatus m;
  return FQuery && FQuery(m) ? m.AvailablePhysical : 0;
}

int TMemoryInfo::GetAvailablePercent() const {
  TMemoryStatus m;
  if (!FQuery || !FQuery(m) || m.TotalPhysical == 0) return 0;
  // Capping the free amount at the total keeps the share at 1 or less, so the result stays within
  // 0 to 100. With 2 free of 8 the share is 0.25 and the answer 25.
  double share = static_cast<double>(std::min(m.AvailablePhysical, m.TotalPhysical)) /
                 static_cast<double>(m.TotalPhysical);
  return static_cast<int>(RoundHalfEven(share * 100));
}

QSize TMetricsInfo::GetScreenResolution() const {
  const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
  if (!screen) return QSize(0, 0);
  QSize s = screen->size();  // device-independent pixels, as SM_CXSCREEN at 100 %
  return s;
}

TOSInfo::TOSInfo(TOSVersionQuery query) {
  // A throw here leaves FOSInfo of TMyComputer empty, because make_unique does not return; the
  // next GetOSInfo call asks the system again.
  if (!query || !query(FVersion)) throw std::runtime_error(OSInfoFailedText);
}

QString TOSInfo::GetPlatformText() const {
  if (FVersion.PlatformId == PlatformIdOther && !FVersion.SystemName.empty())
    return QString::fromStdString(FVersion.SystemName);
  return PlatformText(FVersion.PlatformId);
}

QString TOSInfo::GetVersionText() const {
  return QStringLiteral("%1.%2").arg(static_cast<int>(FVersion.Major)).arg(static_cast<int>(FVersion.Minor));
}

// A build stored as 0x040A07D0 gives 0x07D0, that is 2000; the upper half is dropped.
uint32_t TOSInfo::GetBuildNumber() const { return FVersion.Build & 0xFFFFu; }

TProcessorInfo::TProcessorInfo(TOSVersionQuery osQuery, TProcessorQuery query) {
  TOSVersion version;
  if (!osQuery || !osQuery(version)) throw std::runtime_error(ProcessorInfoFailedText);
  FPlatformId = version.PlatformId;
  // The system information record itself cannot fail; an unanswered query
  // leaves the unknown codes.
  if (!query || !query(FFacts)) FFacts = TProcessorFacts{};
}

QString TProcessorInfo::GetArchitectureText() const {
  if (FFacts.Architecture == ArchitectureUnknown && !FFacts.Machine.empty())
    return QString::fromStdString(FFacts.Machine);
  return ArchitectureText(FFacts.Architecture);
}

QString TProcessorInfo::GetProcessorTypeText() const {
  QString text = ProcessorTypeText(FFacts.ProcessorType);
  // The model name stands in only for code 0; any other code missing from the table still reads
  // Unknown Type.
  if (FFacts.ProcessorType == 0 && !FFacts.ModelName.empty()) return QString::fromStdString(FFacts.ModelName);
  return text;
}

TMemoryInfo& TMyComputer::GetMemoryInfo() {
  if (!FMemoryInfo) FMemoryInfo = std::make_unique<TMemoryInfo>();
  return *FMemoryInfo;
}

TMetricsInfo& TMyComputer::GetMetricsInfo() {
  if (!FMetricsInfo) FMetricsInfo = std::make_unique<TMetricsInfo>();
  return *FMetricsInfo;
}

TOSInfo& TMyComputer::GetOSInfo() {
  if (!FOSInfo) FOSInfo = std::make_unique<TOSInfo>();
  return *FOSInfo;
}

TProcessorInfo& TMyComputer::GetProcessorInfo() {
  if (!FProcessorInfo) FProcessorInfo = std::make_unique<TProcessorInfo>();
  return *FProcessorInfo;
}

TMyComputer& MyComputer() {
  if (!MyComputerInstance) MyComputerInstance = std::make_unique<TMyComputer>();
  return *MyComputerInstance;
}
