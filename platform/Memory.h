#pragma once
// Large blocks for the trace model and the file windows. Fresh memory costs one page fault per
// page on first touch; a big block (1 MiB and more) is instead handed over
// zeroed, with its pages already in place (one call for the whole block),
// which on a large trace saves tens of thousands of faults. Big blocks take
// whole 2 MiB-aligned spans, so they can sit on huge pages.
#include <cstddef>
#include <new>

// A block of bytes aligned for any object; raises std::bad_alloc.
void* AllocateBlock(size_t bytes);
// Frees a block from AllocateBlock; bytes must be the size it was asked for.
void FreeBlock(void* p, size_t bytes) noexcept;

// Standard allocator over the two, for the model's big tables.
template <class T>
struct TBlockAllocator {
  using value_type = T;
  TBlockAllocator() = default;
  template <class U>
  TBlockAllocator(const TBlockAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(AllocateBlock(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { FreeBlock(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TBlockAllocator<U>&) const noexcept {
    return true;
  }
};
