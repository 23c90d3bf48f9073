/*
 * Polls a done flag on its own thread. After five seconds without it, records the release before
 * opening the pipe, so the woken reader already sees it.
 */
#include "PipeRelease.h"

#include <chrono>
#include <fcntl.h>
#include <unistd.h>

namespace testenv {

// FThread is declared last, so the path and both flags exist before Watch starts reading them.
TPipeRelease::TPipeRelease(std::string path) : FPath(std::move(path)), FThread([this] { Watch(); }) {}

TPipeRelease::~TPipeRelease() {
  FDone = true;
  FThread.join();
}

void TPipeRelease::Watch() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!FDone && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (FDone) return;
  FReleased = true;
  int fd = open(FPath.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) close(fd);
}

}  // namespace testenv
