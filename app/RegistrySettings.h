#pragma once
// The settings the program keeps in the registry, every one with its
// default: the recent files, the chart options, the problem-detection
// rules, the timeline's colours, switches and font, the Tip Wizard switch
// and the page setup. The main window reads them once while it is created
// and writes them once while it is destroyed.
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char* kSettingsKey = "\\Software\\Orvo Group\\Pelorant";
inline constexpr const char* kPageSetupSection = "PAGESETUP";
inline constexpr int kRecentFileCount = 8;

// The options of the chart-properties dialog, as kept in "Chart Properties".
struct TChartOptions {
  int32_t ChartType = 0;   // 0 pie, 1 bar
  int32_t ShowValues = 0;  // 0 percent, 1 packets
  bool BackgroundOn = true;
  bool ShowTitle = true;
  bool ShowMarks = true;
  bool ShowLegend = true;
  bool View3D = true;
  int32_t TopColor = 16777215;
  int32_t BottomColor = 65535;
  bool operator==(const TChartOptions&) const = default;
};
extern TChartOptions ChartOptions;

// Reads every setting with its default: the recent files (always 8 entries)
// and the Tip Wizard switch into the arguments, the rest into the variables
// of the statistics store and ChartOptions.
void ReadSettings(std::vector<std::string>& recentFiles, bool& tipWizardEnabled);
// Writes them all back (recentFiles padded or cut to 8 entries).
void WriteSettings(const std::vector<std::string>& recentFiles, bool tipWizardEnabled);

// A margin text in inches with a point as decimal separator; 1.0 when the
// text is not a whole, finite, non-negative number.
double ParseMargin(const std::string& text);
// Two decimals, point as separator, at least "0.00".
std::string FormatMargin(double inches);
