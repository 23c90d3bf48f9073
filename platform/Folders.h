#pragma once
// Folders the program reads from: the "Windows directory" (our settings
// folder), the user's application-data folder, the program's own folder and
// the registry's application paths of other programs.
#include <string>

// $XDG_CONFIG_HOME/Pelorant, or ~/.config/Pelorant when XDG_CONFIG_HOME is
// unset or relative. Hive files live here, and an INI file named without a
// folder is looked up here. No trailing slash; "" when there is no home.
std::string WindowsDirectory();

// The user's application-data folder: $XDG_DATA_HOME, or ~/.local/share.
// "" when no home folder can be found.
std::string AppDataFolder();

// Full path of the running executable, and its folder ("" when unknown).
std::string ProgramPath();
std::string ProgramFolder();

// A value of the key "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths"
// plus "\<exeName>", read from the HKEY_LOCAL_MACHINE hive: valueName "" is
// the key's default value (the program's full path), "Path" its folder.
// "" when the key or value is absent or not a string.
std::string AppPath(const std::string& exeName, const std::string& valueName = "");
