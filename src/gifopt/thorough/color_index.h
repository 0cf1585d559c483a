// The thorough planner's colour hash: the index of each colour of a
// palette of up to 256 opaque colours.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tv::thorough {

class ColorIndex {
 public:
  ColorIndex() { Reset(); }
  void Reset() {
    keys_.fill(0);
    count_ = 0;
  }
  int count() const { return count_; }
  // -1 when absent.
  int Find(std::uint32_t color) const {
    std::size_t slot = Slot(color);
    while (keys_[slot] != 0) {
      if (keys_[slot] == color) return values_[slot];
      slot = (slot + 1) & (kSlots - 1);
    }
    return -1;
  }
  // Adds color with index value; false when the table is full.
  bool Add(std::uint32_t color, int value) {
    if (count_ >= 256) return false;
    std::size_t slot = Slot(color);
    while (keys_[slot] != 0) slot = (slot + 1) & (kSlots - 1);
    keys_[slot] = color;
    values_[slot] = static_cast<std::uint8_t>(value);
    ++count_;
    return true;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  static std::size_t Slot(std::uint32_t c) { return (c * 2654435761u) >> 22; }
  std::array<std::uint32_t, kSlots> keys_{};
  std::array<std::uint8_t, kSlots> values_{};
  int count_ = 0;
};

}  // namespace tv::thorough
