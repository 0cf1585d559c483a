// The order in which a GIF image stores its rows. Interlaced images use the
// four passes (start rows 0, 4, 2, 1; steps 8, 8, 4, 2) at any height:
// passes whose start row lies past the last row are skipped, so a 3-row
// image is stored as rows 0, 2, 1. Others store their rows top to bottom.
#pragma once

#include <array>
#include <cstdint>

namespace tv {

inline constexpr std::array<std::int32_t, 4> kInterlaceStart = {0, 4, 2, 1};
inline constexpr std::array<std::int32_t, 4> kInterlaceStep = {8, 8, 4, 2};

class StoredRowOrder {
 public:
  StoredRowOrder(std::int64_t height, bool interlaced) : height_(height), passes_(interlaced ? 4 : 1) { Settle(); }
  // Every row has been visited (at once for a height of 0).
  bool Done() const { return pass_ >= passes_; }
  // The image row stored next.
  std::int64_t Row() const { return row_; }
  void Next() {
    row_ += passes_ == 4 ? kInterlaceStep[static_cast<std::size_t>(pass_)] : 1;
    Settle();
  }

 private:
  void Settle() {
    while (row_ >= height_ && !Done()) {
      if (++pass_ < passes_) row_ = kInterlaceStart[static_cast<std::size_t>(pass_)];
    }
  }
  std::int64_t height_;
  int passes_;
  int pass_ = 0;
  std::int64_t row_ = 0;
};

}  // namespace tv
