#pragma once
// The run of an outside tool that rewrites files other programs read: in a
// process group of its own, for a bounded time, with its last lines on
// standard error, and noted in a record so that a later run can end a tool
// whose runner was killed.
#include <string>
#include <vector>

// How a tool run ended.
struct TToolOutcome {
  enum TKind { Succeeded, NotStarted, TimedOut, Failed, Stopped };
  TKind Kind = Succeeded;
  // NotStarted: why; Failed: how it ended and its last two lines on
  // standard error ("exited with status 3, saying \"a\" and \"b\"", "ended
  // by signal 9 (Killed)"); Stopped: the signal that asked this program to
  // end ("signal 15 (Terminated)").
  std::string Text;
};

// Runs argv (argv[0] looked up on PATH) in a process group of its own, its
// standard output on /dev/null, for at most limitSeconds; the event pump
// runs while it waits. A termination request to this program (SIGTERM,
// SIGINT, SIGHUP) during the wait, or while its processes are ended, ends
// the tool (Stopped). Whatever is left of its group, and every process that
// carries the run's mark in a group of its own, is killed, and waited for
// (at most two seconds), before this returns. From before it starts until it is over, recordFile holds the
// run's mark (24 hex digits), which is also the value of PELORANT_TOOL_RUN
// in the tool's environment (and so in its children's), so that a later run
// can end a tool whose runner was killed (EndToolLeftBehind); a record that
// cannot be made starts no tool (NotStarted), and a tool or group member
// that outlives its kill leaves the record to the next run.
TToolOutcome RunTool(const std::vector<std::string>& argv, int limitSeconds, const std::string& recordFile);

// Kills the process groups of the running processes that carry the mark
// recordFile holds, and removes the file; waits at most two seconds for
// them to end. A stranger that took a number of the tool's carries no mark.
// Every member of a marked group dies with it, marked or not: a group is
// the tool's own while a process of the run is seen in it (its number is
// not handed out again while the group has members), and only a process of
// the session the runner ran in could have joined it.
void EndToolLeftBehind(const std::string& recordFile);
