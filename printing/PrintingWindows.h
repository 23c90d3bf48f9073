#pragma once
// Makes the program create the printing windows at their places during
// start-up (preview, both print dialogs, print status). Call before
// CreateWindows.
void InstallPrintingWindows();
