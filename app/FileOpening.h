#pragma once
// The file-opening helpers of the main window's file processing: the
// formats it accepts, the Open dialog's filter, the recent-file list, paths
// and the texts by which it refuses a file.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QFileDialog;

// The formats the program processes (a mask by TTraceType code) and those
// listed in the Open dialog; WAN subtypes accepted on WAN media (none).
inline constexpr uint32_t kSupportedTraceTypes = 0xF5FF65;
extern uint32_t SupportedTraceTypes;
extern uint32_t FilterTraceTypes;
extern uint16_t SupportedWanSubtypes;

// True when the format code is in the mask.
bool InTraceTypeSet(uint32_t set, int code);

// The Open dialog's filter in its "description|pattern|..." form, built from
// a set of format codes.
std::string BuildOpenFilter(uint32_t traceTypes);
// The same filter as Qt name filters ("Description (*.a *.A)"): every
// pattern also in upper case, for old DOS names such as TRACE.ENC.
QStringList OpenFilterToQt(const std::string& filter);

// The recent-file list after opening fileName: it moves (or comes) to the
// front, exact duplicates go, the list stays at eight entries.
void MRUUpdateList(std::vector<std::string>& recentFiles, const std::string& fileName);

// A path as given on the command line, made absolute against the working
// folder, so that the recent list and the Open dialog's folder stay right
// from any other folder.
std::string AbsolutePath(const std::string& path);

// Refusal texts of the file processing; name is the file name without its folder.
inline const char* const UnableToOpenText = "Unable to open Source file.  File is in use or name is bad.";
QString TooSmallText(const QString& name);
QString UnknownFormatText(const QString& name);
QString UnsupportedInterfaceText(const QString& name);
QString UnsupportedTopologyText(const QString& name);
QString NoFramesText(const QString& name);

// The Open dialog runs through this hook (true when a file was chosen), so
// tests can answer it. The default runs the dialog modally.
using TOpenDialogRun = std::function<bool(QFileDialog& dialog)>;
extern TOpenDialogRun RunOpenDialog;
