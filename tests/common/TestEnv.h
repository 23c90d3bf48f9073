#pragma once
// Test environment: every test binary runs with its own XDG_CONFIG_HOME and a
// known TZ, so no test ever touches the user's own settings.
#include <string>

namespace testenv {

// Creates the private config folder and pins TZ=UTC; called by both mains.
void Pin();

// The private XDG_CONFIG_HOME of this test run.
const std::string& ConfigHome();

// A fresh empty folder below the run's scratch folder.
std::string MakeTempDir(const std::string& tag);

// Sets TZ and re-reads it (tzset); returns the previous value.
std::string SetTimeZone(const std::string& tz);

// A trace written by the project's generator (tools/gen_trace) with the
// given options, in a fresh folder; the test fails when the generator does.
std::string GeneratedTrace(const std::string& name, const std::string& options);

// Absolute path of a committed fixture: <source>/tests/data/<rel>.
std::string DataPath(const std::string& rel);

// The public sample captures, or "" when that folder is absent.
std::string CorpusDir();

// Reads or writes a whole file as bytes.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

}  // namespace testenv
