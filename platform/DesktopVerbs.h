#pragma once
// Shell verbs of the class-root hive made visible to the desktop's file
// managers: one desktop entry per verb in $XDG_DATA_HOME/applications, listing
// the MIME types of the extensions that reach the verb. An extension that has
// no MIME type yet gets one of ours in $XDG_DATA_HOME/mime/packages; a type
// the system already has is never redefined, and no default application is
// ever changed.
#include <functional>
#include <string>
#include <vector>

// The MIME types the shared MIME database gives a file named "*.<ext>" (ext
// without the dot), from the globs2 files of $XDG_DATA_HOME/mime and of each
// $XDG_DATA_DIRS folder (default /usr/local/share:/usr/share), highest
// priority first. Types this layer defined itself are left out.
std::vector<std::string> MimeTypesOfExtension(const std::string& ext);

// Rewrites our desktop entries and MIME definitions from the class-root
// hive: entries of verbs no longer in the hive are removed, and a verb whose
// program the desktop could not run (DesktopProgramProblem) gets none. Runs
// update-desktop-database when an entry changed or the index does not list
// our entries, and update-mime-database when our definitions changed or the
// MIME database does not know our types, each only when installed and for
// at most toolLimitSeconds (then it is killed with its process group), and
// checks the index each one leaves. False when a file could not be written,
// an update failed or did not finish, or left an index that is not right;
// ShellVerbsPublishError then says what failed first ("cannot write <file>:
// <reason>"; "<tool> failed on <folder>, " and how it ended ("exited with
// status 3", "ended by signal 9 (Killed)"), then ", saying" and the tool's
// last two lines on standard error when it wrote any; "<tool> did not
// finish within <n> s"; "<tool> was ended, as this program was asked to
// end by signal 15 (Terminated)" when a termination request came during
// the wait). A tool a killed run left waiting is ended first. Once
// files were changed, a failure puts back each file the run replaced or
// removed and each index file from a copy made before the tool ran,
// removes the index files and folders the tool made and the empty folders
// the run made, and the message ends "the entries and indexes are as
// before", or names the first file that could not be put back. Hidden
// files a killed run left in these folders are removed.
constexpr int kIndexToolLimitSeconds = 60;
bool PublishShellVerbs(int toolLimitSeconds = kIndexToolLimitSeconds);
std::string ShellVerbsPublishError();
// True when the last publishing ended a tool because this program was asked
// to end.
bool ShellVerbsPublishStopped();

// Folder and file-name rules, shared with whoever reads the files back.
std::string DesktopEntryFolder();                           // $XDG_DATA_HOME/applications
std::string DesktopEntryFileName(const std::string& verbKey);  // "pelorant-shell-<key>.desktop"
std::string MimePackageFile();  // $XDG_DATA_HOME/mime/packages/pelorant-shell-types.xml
std::string OwnMimeType(const std::string& ext);            // "application/x-pelorant-<ext>"

// Why the desktop (GLib) would refuse an entry that runs this program, or ""
// when it loads one: the path must be UTF-8 text without '%' or control
// characters, and name an executable file (absolute) or a program on PATH.
std::string DesktopProgramProblem(const std::string& program);

// Text for a desktop entry, which is UTF-8: kept when it is UTF-8 already,
// otherwise read as Latin-1, as the hive's texts are.
std::string DesktopEntryText(const std::string& s);

// The Exec value of a desktop entry that runs argv; an element "%f" stays the
// file field code, every other one is quoted and escaped so that it reaches
// the program unchanged. "" when an element holds a control character.
std::string DesktopExecValue(const std::vector<std::string>& argv);

// Test seam: replaces running an update tool (argv[0] "update-mime-database"
// or "update-desktop-database", argv[1] the folder). The function returns
// whether the update succeeded, and the index it stands for is not checked;
// an empty function restores the real run.
void SetDatabaseUpdateRunner(std::function<bool(const std::vector<std::string>& argv)> runner);
