/*
 * Gives a test run one private scratch folder and hands out paths, files and traces beneath it.
 * Pin must run first, since the other folders are named from the root it stores. That root lives
 * until an exit handler deletes it.
 */
#include "TestEnv.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace testenv {

namespace {
std::string gRoot;
std::string gConfig;
int gCounter = 0;
}  // namespace

void Pin() {
  // A second call changes nothing, so the scratch folder stays the same for the whole process.
  if (!gRoot.empty()) return;
  std::string tmpl = (fs::temp_directory_path() / "pelorant-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  gRoot = tmpl;
  gConfig = gRoot + "/config";
  fs::create_directories(gConfig);
  setenv("XDG_CONFIG_HOME", gConfig.c_str(), 1);
  setenv("HOME", gRoot.c_str(), 1);
  SetTimeZone("UTC");
  std::atexit([] {
    // The error_code overload keeps a failed removal from throwing inside the exit handler.
    std::error_code ec;
    fs::remove_all(gRoot, ec);
  });
}

const std::string& ConfigHome() { return gConfig; }

std::string MakeTempDir(const std::string& tag) {
  // The counter keeps equal tags apart: two calls with "generated" as the first ones give
  // generated-1 and generated-2.
  std::string dir = gRoot + "/" + tag + "-" + std::to_string(++gCounter);
  fs::create_directories(dir);
  return dir;
}

std::string SetTimeZone(const std::string& tz) {
  const char* old = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv. An unset TZ is returned as
  // an empty string.
  std::string prev = old ? old : "";
  setenv("TZ", tz.c_str(), 1);
  tzset();
  return prev;
}

std::string GeneratedTrace(const std::string& name, const std::string& options) {
  const std::string path = MakeTempDir("generated") + "/" + name;
  const std::string command =
      std::string("\"") + PELORANT_BINARY_DIR + "/tools/gen_trace\" " + options + " \"" + path + "\"";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return path;
}

std::string DataPath(const std::string& rel) {
  return std::string(PELORANT_SOURCE_DIR) + "/tests/data/" + rel;
}

std::string CorpusDir() {
  std::error_code ec;
  fs::path p(PELORANT_CORPUS_DIR);
  if (fs::is_directory(p, ec)) return fs::canonical(p, ec).string();
  return "";
}

std::string ReadFileBytes(const std::string& path) {
  // A file that can't be opened reads as an empty string; no error is raised.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testenv
