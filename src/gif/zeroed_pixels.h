// A screen-sized pixel buffer that starts transparent (all 0).
//
// It is taken already zeroed from the system (calloc; large blocks come as
// fresh pages), so the pages of a large screen that no frame ever draws on
// are never written, and mostly never mapped: a sparse animation on a huge
// screen costs what it draws, not its screen. Not copyable: a screen is
// never copied whole by accident.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>

namespace tv {

class ZeroedPixels {
 public:
  ZeroedPixels() = default;
  explicit ZeroedPixels(std::size_t count)
      : pixels_(static_cast<std::uint32_t*>(std::calloc(count == 0 ? 1 : count, sizeof(std::uint32_t)))), size_(count) {
    if (!pixels_) throw std::bad_alloc();
  }
  std::uint32_t* data() { return pixels_.get(); }
  const std::uint32_t* data() const { return pixels_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint32_t& operator[](std::size_t i) { return pixels_[i]; }
  const std::uint32_t& operator[](std::size_t i) const { return pixels_[i]; }
  std::uint32_t* begin() { return data(); }
  std::uint32_t* end() { return data() + size_; }
  const std::uint32_t* begin() const { return data(); }
  const std::uint32_t* end() const { return data() + size_; }
  std::span<const std::uint32_t> span() const { return {data(), size_}; }

 private:
  struct Free {
    void operator()(std::uint32_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint32_t[], Free> pixels_;
  std::size_t size_ = 0;
};

}  // namespace tv
