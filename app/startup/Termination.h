#pragma once
// A termination request (SIGTERM, SIGHUP, SIGINT: a logout, a kill, Ctrl+C)
// ends the program as File > Exit does: menus and modal dialogs are closed,
// and so are the boxes that closing windows raise; a running read is
// stopped, the waits of the read and of the analysis after it end, and the
// main window closes, so that the windows are destroyed and the settings
// and placements written as at any other end. A second request ends the
// program at once, without a save.
//
// The signal handler only writes a byte to a pipe; the application reads it
// in its event loop, whichever loop runs (a dialog's, the read's pump).

// Takes over the three signals (one left ignored, as by nohup, stays
// ignored). Needs the application object; a second call does nothing.
void InstallTerminationHandling();
// Gives the signals back the dispositions they had before and forgets the
// request.
void RemoveTerminationHandling();

// The signal that asked the program to end; 0 while none did.
int TerminationSignal();

// Once the program is put away: ends the process as the request's signal
// (TerminationSignal() as it was) would have ended it, so that the parent
// sees which signal it was. Does nothing for 0.
void EndAsTerminationSignalled(int sig);
