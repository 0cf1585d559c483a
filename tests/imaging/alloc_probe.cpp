#include "alloc_probe.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gProbing{false};
std::atomic<std::size_t> gLargest{0};

void* Allocate(std::size_t size) {
  if (gProbing.load(std::memory_order_relaxed)) {
    std::size_t seen = gLargest.load(std::memory_order_relaxed);
    while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
    }
  }
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace tvtest {
AllocationProbe::AllocationProbe() {
  gLargest = 0;
  gProbing = true;
}
AllocationProbe::~AllocationProbe() { gProbing = false; }
std::size_t AllocationProbe::Largest() const { return gLargest.load(); }
}  // namespace tvtest
