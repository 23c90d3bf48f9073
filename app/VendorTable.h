#pragma once
// The vendor table: the organisationally unique identifiers and the short
// vendor names of "OUI.TXT" in the program's folder, loaded once into the
// statistics store's OUITable while the main window is created.
#include <string>

inline const char* const OUIMissingText =
    "Unable to open the OUI File (OUI.TXT) in the Pelorant Program Directory.  Without this file, "
    "vendors/organizations will not be associated with station addresses.";

// Fills OUITable/OUICount from the file; false (table empty) when it cannot
// be opened.
bool LoadOUIFileFrom(const std::string& path);
// "OUI.TXT" in the program's folder, with the warning box when it is absent.
void LoadOUIFile();
