#pragma once
// Every case gets its own settings, data and system MIME folders, a program
// file in a folder with blanks, and a recording MIME database update.
#include <gtest/gtest.h>

#include <map>
#include <sys/types.h>
#include <string>
#include <vector>

#include "regtool/VostrelMain.h"

class TRegToolTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the class-root hive file with these sections.
  void WriteHive(const std::string& sections);
  std::string HiveText() const;
  bool HiveExists() const;
  // The default value of a class-root key, or "<none>" when the key is missing.
  std::string DefaultOf(const std::string& key) const;
  std::vector<std::string> SubkeysOf(const std::string& key) const;

  // Forgets what earlier runs of the case wrote: no settings, no data
  // folder, nothing cached of the hives.
  void StartAfresh();

  int Run(const std::vector<std::string>& args);
  // Run, with the lines the tool wrote on standard error ("VostrelProject: ...").
  int RunReporting(const std::vector<std::string>& args, std::vector<std::string>& lines);
  // An executable program at dir/name below the case's folder; started, it
  // writes its first argument into the file $LAUNCH_RECORD names.
  std::string MakeProgram(const std::string& dir, const std::string& name);

  // A refused run: status 1, and no hive, log line or data folder.
  void ExpectNothingRegistered(int status);

  // Every file below the case's folder, relative to it.
  std::vector<std::string> FilesBelowRoot() const;

  std::string FRoot, FConfig, FData, FSystem, FProgram, FLog;
  std::vector<std::vector<std::string>> FUpdates;  // update tools run, with their folder

 private:
  std::map<std::string, std::string> FSavedEnv;
};

// Desktop entry reading by the Desktop Entry rules, to check what a file
// manager would run.
struct TDesktopEntry {
  std::multimap<std::string, std::string> Keys;  // raw values
  std::string Group;
  std::string Get(const std::string& key) const;
  size_t Count(const std::string& key) const { return Keys.count(key); }
};
TDesktopEntry ReadDesktopEntry(const std::string& path);
std::string UnescapeEntryString(const std::string& value);
// The arguments of an Exec value; the file field code comes back as "%f".
std::vector<std::string> SplitExec(const std::string& value);

std::string ShellQuoted(const std::string& s);
// What a shell command writes on its standard output.
std::string CommandOutput(const std::string& cmd);
// Starts the built program with these arguments, our environment with vars
// set over it, and its standard error into errFile; its process id.
pid_t StartVostrel(const std::vector<std::string>& args, const std::map<std::string, std::string>& vars,
                   const std::string& errFile);
// Waits at most ms for the child to end; false (it is then killed and
// reaped) when it did not.
bool WaitEnded(pid_t pid, int ms, int& status);
// Whether a process of that id still runs (a zombie runs no more).
bool StillRuns(const std::string& pidText);
bool HaveTool(const char* tool);
// A prefix that runs a command in a mount namespace of its own, where it
// may mount a small file system that goes away with it: as root directly,
// otherwise (or where root lacks the right) as root of a user namespace.
// "" when neither works here.
std::string PrivateMountPrefix(const std::string& probeDir);
