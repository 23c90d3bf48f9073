// Every public sample capture of an Ethernet or Token Ring link, converted by
// editcap into each format these readers take, reads to its end or to an
// engine error: never a crash or a hang. Conversions are kept in a cache
// folder shared by the build folders, so only the first run pays for them. Skips itself without the
// samples, and converts nothing new without editcap.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "ReadNetMonFamilyHarness.h"

extern char** environ;

namespace {

using namespace readtest;
namespace fs = std::filesystem;

bool LanPcap(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  uint8_t h[24] = {};
  if (!in.read(reinterpret_cast<char*>(h), 24)) return false;
  uint32_t link;
  if (GetU32LE(h) == 0xA1B2C3D4u) link = GetU32LE(h + 20);
  else if (GetU32BE(h) == 0xA1B2C3D4u) link = GetU32BE(h + 20);
  else return false;
  return link == 1 || link == 6;
}

// Runs editcap without a shell; true when it wrote the file.
bool Convert(const std::string& format, const std::string& src, const std::string& dst) {
  const char* argv[] = {"editcap", "-F", format.c_str(), src.c_str(), dst.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawn(&pid, "/usr/bin/editcap", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(dst);
}

TEST(ReadSnoopCorpus, ConvertedSamplesReadWithoutFault) {
  const std::string corpus = testenv::CorpusDir();
  if (corpus.empty()) GTEST_SKIP() << "no sample captures";
  const bool haveEditcap = access("/usr/bin/editcap", X_OK) == 0;
  struct Format {
    const char* name;
    TTraceType type;
  } formats[] = {{"netmon1", ttNetMon1}, {"netmon2", ttNetMon2}, {"ngwsniffer_1_1", ttNetXRay},
                 {"ngwsniffer_2_0", ttNetXRay}, {"snoop", ttSnoop}};
  const fs::path cache = fs::temp_directory_path() / ("pelorant-corpus-converted-" + std::to_string(getuid()));
  int read = 0;
  for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
    const std::string src = entry.path().string();
    if (!entry.is_regular_file() || entry.path().extension() != ".pcap" || !LanPcap(src)) continue;
    for (const Format& f : formats) {
      const fs::path dir = cache / f.name;
      fs::create_directories(dir);
      // The source's size in the name: a changed sample is converted again.
      const std::string out =
          (dir / (std::to_string(entry.file_size()) + "-" + entry.path().filename().string())).string();
      const std::string failed = out + ".failed";
      if (fs::exists(failed)) continue;
      if (!fs::exists(out)) {
        if (!haveEditcap) continue;
        if (!Convert(f.name, src, out)) {
          fs::remove(out);
          std::ofstream{failed};
          continue;
        }
      }
      const TResult r = ReadPath(f.type, Probe(f.type, out), out);
      ExpectSaneFrames(r, src + " as " + f.name);
      ++read;
    }
  }
  if (read == 0) GTEST_SKIP() << "nothing converted";
}

}  // namespace
