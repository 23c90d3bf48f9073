#pragma once
// Makes the program create the toolbox's windows at their places during
// start-up (the problem-detection settings, the timeline attributes,
// the toolbox and its problem summary). Call before
// CreateWindows.
void InstallToolboxWindows();
