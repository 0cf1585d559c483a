/*
 * Replaces every global operator new and delete form so all allocations in the test program go
 * through Allocate and Free, which keep a running total of live usable bytes. While probing is on,
 * Allocate also raises the largest requested size and the live-byte peak. An AllocationProbe takes
 * the current live total as its baseline, resets both maxima and turns probing on. Its getters
 * report figures above that baseline. Probes share these globals, so a second probe resets the
 * maxima, and destroying either one stops recording for both.
 */
#include "alloc_probe.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> gProbing{false};
std::atomic<std::size_t> gLargest{0};
// Live bytes are counted always (a block freed while probing may have been
// allocated before); the peak only while probing.
std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gPeak{0};

void* Allocate(std::size_t size) {
  // A zero-byte request still gets its own block, as operator new requires.
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  // Free can only learn the usable size, not the requested one, so both sides count usable bytes
  // and the totals balance.
  const auto usable = static_cast<std::int64_t>(malloc_usable_size(p));
  const std::int64_t live = gLive.fetch_add(usable, std::memory_order_relaxed) + usable;
  if (gProbing.load(std::memory_order_relaxed)) {
    std::size_t seen = gLargest.load(std::memory_order_relaxed);
    // On failure, compare_exchange_weak reloads seen, so the loop ends once the stored value is at
    // least size, even when threads race.
    while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
    }
    std::int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {
    }
  }
  return p;
}

void Free(void* p) {
  if (!p) return;
  gLive.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, std::size_t) noexcept { Free(p); }
void operator delete[](void* p, std::size_t) noexcept { Free(p); }
// The nothrow forms too (std::stable_sort's buffer uses them): every block
// must come from and go back to the same allocator.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    // Allocate throws when malloc fails; the nothrow form returns nullptr instead.
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

namespace tvtest {
AllocationProbe::AllocationProbe() : start_(gLive.load()) {
  gLargest = 0;
  // The peak starts at the baseline, so PeakLiveBytes begins at 0.
  gPeak = start_;
  gProbing = true;
}
AllocationProbe::~AllocationProbe() { gProbing = false; }
std::size_t AllocationProbe::Largest() const { return gLargest.load(); }
std::int64_t AllocationProbe::LiveBytes() const { return gLive.load() - start_; }
std::int64_t AllocationProbe::PeakLiveBytes() const { return gPeak.load() - start_; }
}  // namespace tvtest
