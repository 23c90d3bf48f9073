#pragma once
// Handing things to the desktop: web addresses and the help file. Both start
// "xdg-open" directly (no shell, one argument), so no text is ever parsed as
// a command.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// True for an http or https address with a host and no blanks or control
// characters; everything else is refused.
bool IsWebAddress(const std::string& url);

// Opens an http/https address in the user's browser; false when refused or
// when the opener cannot be started.
bool OpenWebAddress(const std::string& url);

enum class THelpResult { Shown, NotInstalled, Failed };

// The help document helpFile in folder, "" meaning the program's folder:
// "Pelorant" is looked for as "Pelorant.html", ".htm" and ".pdf"; a name
// with an extension counts only with one of those. Returns the regular
// file's full path, or "" when no help is installed there.
std::string FindHelpFile(const std::string& helpFile, const std::string& folder = "");

// Opens the help file when one is installed beside the program. context 0
// asks for the contents; a file has no topics to jump to, so any context
// opens the file. NotInstalled lets the caller say so.
THelpResult ShowHelp(const std::string& helpFile, int32_t context = 0, const std::string& folder = "");

// Test seam: replaces the process start (argv[0] is "xdg-open"). An empty
// function restores the real one.
void SetShellLauncher(std::function<bool(const std::vector<std::string>& argv)> launcher);
