#pragma once
// Opens the writing end of a named pipe when the code under test still waits
// on it after a few seconds, so a hang fails the test instead of stalling it.
#include <atomic>
#include <string>
#include <thread>

namespace testenv {

class TPipeRelease {
 public:
  explicit TPipeRelease(std::string path);
  ~TPipeRelease();
  TPipeRelease(const TPipeRelease&) = delete;
  TPipeRelease& operator=(const TPipeRelease&) = delete;
  // True when the pipe had to be opened: something blocked on it.
  bool Released() const { return FReleased; }

 private:
  void Watch();
  std::string FPath;
  std::atomic<bool> FDone{false};
  std::atomic<bool> FReleased{false};
  std::thread FThread;
};

}  // namespace testenv
