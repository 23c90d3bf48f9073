#pragma once
// ProcessTrace unit, continued: the analyzers' address books. Before the
// frames of an EtherPeek/TokenPeek or Observer trace are read, their names
// are entered into the name tree through AddName, so they take precedence
// over names the decoding learns later. A missing or unreadable book, and
// one that is not a regular file or is over 64 MB, is passed over silently;
// damaged lines, and lines over 64 KB, are skipped.
#include <string>

// File name of the Observer local address table inside its folder: a bare
// name (no folder separators, not "." or ".."). Empty (the default) imports
// nothing. Kept in the registry under the program's settings key, value
// "Observer Address Table".
extern std::string ObserverTableName;
inline constexpr const char* kObserverTableValue = "Observer Address Table";
// ObserverTableName from the registry (empty when absent or not a bare name).
void LoadObserverTableName();

// Where the books are looked for.
// <application data>/AG Group/EtherPeek/4.0/names.nam (TokenPeek for any
// medium but Ethernet); "" without an application-data folder.
std::string PeekNamesFile();
// <App Paths "EP.EXE" or "TP.EXE" value "Path">/Config/ep.nam or tp.nam;
// "" when the registry has no such entry.
std::string PeekProgramNamesFile();
// <application data>/Observer Files/LocalAddressTable
std::string ObserverTableFolder();

// Reads names.nam and then ep.nam / tp.nam (by MediaType).
void ImportPeekNames();
// Reads the Observer table's 80-byte records.
void ImportObserverNames();

// The two book readers on their own, for a file given by path.
void ImportPeekMarkupBook(const std::string& path);
void ImportPeekTabBook(const std::string& path);
void ImportObserverTable(const std::string& path);

// MAC address text ("0-a0-c9-1-2-33", "00:A0:C9:01:02:33") as twelve
// upper-case hex digits: "-" read as ":", one-digit octets padded with "0"
// (the last one too), separators removed.
void NormalizeMacText(const std::string& Text, std::string& S);
std::string NormalizeMacText(const std::string& Text);
