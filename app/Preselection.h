#pragma once
// The toolbox's preselection texts: written by the client/server grid and
// the network window, consumed by the toolbox on its next activation. Each
// must equal a list entry's text character for character, so writers build
// them with the engine's text routines. All empty at start-up.
#include <string>

extern std::string PreselSource;     // network window: clicked node (IP, or IPX plain form)
extern std::string PreselSourceOUI;  // the same IPX address in the vendor form
extern std::string PreselClient;     // client/server grid: client address
extern std::string PreselClientOUI;  // vendor form; empty for IP
extern std::string PreselServer;     // server address
extern std::string PreselServerOUI;  // vendor form; empty for IP
extern std::string PreselApp;        // Protocol/App text of the conversation

void ClearPreselection();
