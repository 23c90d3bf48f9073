#include "platform/Memory.h"

#include <sys/mman.h>

#include <cstdint>

namespace {

// Below this, the general heap is as cheap and keeps small tables compact.
constexpr size_t kMappedFrom = size_t(1) << 20;
// Mapped blocks are whole, aligned 2 MiB spans so the kernel can back them
// with huge pages: the model is walked back and forth (packet chains, hash
// slots), and one TLB entry per 2 MiB instead of per 4 KiB pays for the
// rounding.
constexpr size_t kSpan = size_t(2) << 20;

bool Mapped(size_t bytes) { return bytes >= kMappedFrom; }
size_t SpanOf(size_t bytes) { return (bytes + kSpan - 1) & ~(kSpan - 1); }

// Pages in place now, in one call, rather than a fault per page later.
// Kernels without the call fault them in on first touch instead.
void Populate(void* p, size_t span) {
#ifdef MADV_POPULATE_WRITE
  ::madvise(p, span, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)span;
#endif
}

}  // namespace

void* AllocateBlock(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (!Mapped(bytes)) return ::operator new(bytes);
  if (bytes > SIZE_MAX - 2 * kSpan) throw std::bad_alloc();
  const size_t span = SpanOf(bytes);
  // Over-map by one span, then trim both ends to the aligned part.
  void* raw = ::mmap(nullptr, span + kSpan, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kSpan - 1) & ~uintptr_t(kSpan - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const uintptr_t end = start + span + kSpan, used = aligned + span;
  if (end > used) ::munmap(reinterpret_cast<void*>(used), end - used);
  void* p = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
  ::madvise(p, span, MADV_HUGEPAGE);  // advice only: no huge pages is fine
#endif
  Populate(p, span);
  return p;
}

void FreeBlock(void* p, size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes == 0) bytes = 1;
  if (!Mapped(bytes)) {
    ::operator delete(p);
    return;
  }
  ::munmap(p, SpanOf(bytes));
}
