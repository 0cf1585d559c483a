// Records the largest single allocation made while a probe is alive, so
// tests can show that a short file claiming a huge picture never makes
// the decoder take the memory. Works through a replaced global operator
// new in this test program (alloc_probe.cpp).
#pragma once

#include <cstddef>

namespace tvtest {

class AllocationProbe {
 public:
  AllocationProbe();
  ~AllocationProbe();
  std::size_t Largest() const;
};

}  // namespace tvtest
