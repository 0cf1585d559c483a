// MapBytes8: a two-dimensional byte view over the pixel memory of an 8-bit
// cDIB. Column x of row y is byte y * BytesPerScanline + x of lpBits, rows
// in memory order (the GIF document keeps the file's first row in memory
// row 0). The view borrows the memory: it is invalid once the surface is
// re-created, resized or destroyed.
#pragma once

#include <cstdint>

#include "imaging/dib.h"

namespace tv {

template <typename Byte>
class ByteView8T {
 public:
  ByteView8T() = default;
  ByteView8T(Byte* base, std::int32_t columns, std::int32_t rows) : base_(base), columns_(columns), rows_(rows) {}

  // Unchecked access: callers keep x < Columns() and y < Rows().
  Byte& operator()(std::int32_t x, std::int32_t y) const {
    return base_[static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_) + static_cast<std::size_t>(x)];
  }
  Byte* Row(std::int32_t y) const { return base_ + static_cast<std::size_t>(y) * static_cast<std::size_t>(columns_); }
  std::int32_t Columns() const { return columns_; }  // BytesPerScanline
  std::int32_t Rows() const { return rows_; }        // Height
  bool Empty() const { return base_ == nullptr; }

 private:
  Byte* base_ = nullptr;
  std::int32_t columns_ = 0;
  std::int32_t rows_ = 0;
};

using ByteView8 = ByteView8T<std::uint8_t>;
using ConstByteView8 = ByteView8T<const std::uint8_t>;

// The view of an 8-bit surface; an empty view for any other depth or an
// empty surface.
inline ByteView8 MapBytes8(cDIB& dib) {
  if (dib.BPP() != 8 || !dib.lpBits()) return {};
  return ByteView8(dib.lpBits(), dib.BytesPerScanline(), dib.Height());
}
inline ConstByteView8 MapBytes8(const cDIB& dib) {
  if (dib.BPP() != 8 || !dib.lpBits()) return {};
  return ConstByteView8(dib.lpBits(), dib.BytesPerScanline(), dib.Height());
}

}  // namespace tv
