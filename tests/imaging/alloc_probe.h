// Records the largest single allocation made while a probe is alive, so
// tests can show that a short file claiming a huge picture never makes
// the decoder take the memory, and the most memory held at once, so tests
// can compare it with what a file reserved. Works through a replaced
// global operator new in the test program that links alloc_probe.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tvtest {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  std::size_t Largest() const;
  // Bytes allocated through operator new (by any thread) and not freed,
  // above those when the probe started: now, and the most at any moment
  // while the probe lived. Counted as the allocator's usable sizes.
  std::int64_t LiveBytes() const;
  std::int64_t PeakLiveBytes() const;

 private:
  std::int64_t start_;
};

}  // namespace tvtest
