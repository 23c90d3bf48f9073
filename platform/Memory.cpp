#include "platform/Memory.h"

#include <sys/mman.h>

namespace {

// Below this, the general heap is as cheap and keeps small tables compact.
constexpr size_t kMappedFrom = size_t(1) << 20;

bool Mapped(size_t bytes) { return bytes >= kMappedFrom; }

}  // namespace

void* AllocateBlock(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (!Mapped(bytes)) return ::operator new(bytes);
  int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
  flags |= MAP_POPULATE;
#endif
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, flags, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  return p;
}

void FreeBlock(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes == 0) bytes = 1;
  if (!Mapped(bytes)) {
    ::operator delete(p);
    return;
  }
  ::munmap(p, bytes);
}
