// cDIB: the one bitmap type of the program.
//
// Pixel memory is laid out as a device-independent bitmap: rows padded to
// 4 bytes, stored bottom-up (memory row r holds picture row height-1-r,
// except where a user such as the GIF document says it keeps file order),
// 32 bits as B,G,R,x; 24 bits as B,G,R; 16 bits as 5-5-5; 8, 4 and 1 bits
// as palette indices packed most significant bits first. Depths 1, 4 and 8
// carry a colour table of 2^depth entries of 4 bytes (B,G,R,0). A new
// surface is all zero, table included.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tv {

class cDIB {
 public:
  cDIB() = default;
  ~cDIB() = default;
  cDIB(const cDIB&) = delete;             // copies are explicit: CloneTo
  cDIB& operator=(const cDIB&) = delete;
  cDIB(cDIB&&) noexcept = default;
  cDIB& operator=(cDIB&&) noexcept = default;

  // Destroys the old surface and builds a new one of 1, 4, 8, 16, 24 or 32
  // bits per pixel. False (and empty) for other depths, sizes below 1 or a
  // failed allocation. Raises Overflow when stride or size leave 32 bits.
  bool Create(std::int32_t NewWidth, std::int32_t NewHeight, std::int32_t Newbpp);
  // Makes oDIB an exact copy (size, depth, colour table, pixels).
  void CloneTo(cDIB& oDIB) const;
  // Writes a BMP file (header, colour table, pixel memory as is) through
  // the safe-write helper. No-op when the surface does not exist. Raises on
  // write failure; an existing file is then left unchanged.
  void Save(const std::string& Filename) const;
  void Destroy();
  // Writes colour-table entries from 4-byte B,G,R,0 groups, starting at
  // entry 0. Only for depths up to 8.
  void SetPalette(std::span<const std::uint8_t> Palette);
  // Replaces Palette with the whole colour table (4 * 2^depth bytes). For
  // depths above 8 (or no surface) Palette is left untouched.
  void GetPalette(std::vector<std::uint8_t>& Palette) const;
  // Where the surface fits inside DstW x DstH keeping its aspect ratio;
  // enlarged only with StretchFit.
  void GetBestFitInfo(std::int32_t DstW, std::int32_t DstH, std::int32_t& bfx, std::int32_t& bfy, std::int32_t& bfW,
                      std::int32_t& bfH, bool StretchFit) const;

  // Non-zero while the surface exists.
  std::uintptr_t hDIB() const { return bits_.empty() ? 0 : reinterpret_cast<std::uintptr_t>(bits_.data()); }
  std::uint8_t* lpBits() { return bits_.empty() ? nullptr : bits_.data(); }
  const std::uint8_t* lpBits() const { return bits_.empty() ? nullptr : bits_.data(); }
  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }
  std::int32_t BPP() const { return bpp_; }
  std::int32_t BytesPerScanline() const { return stride_; }
  std::int32_t Size() const { return size_; }

  // Memory row r (0 = first row in memory).
  std::uint8_t* Row(std::int32_t r) { return bits_.data() + static_cast<std::size_t>(r) * stride_; }
  const std::uint8_t* Row(std::int32_t r) const { return bits_.data() + static_cast<std::size_t>(r) * stride_; }
  // Colour table: 4 bytes per entry, 2^depth entries for depths up to 8.
  std::uint8_t* ColorTable() { return table_.empty() ? nullptr : table_.data(); }
  const std::uint8_t* ColorTable() const { return table_.empty() ? nullptr : table_.data(); }
  std::int32_t ColorTableEntries() const { return static_cast<std::int32_t>(table_.size() / 4); }

  // Stride of a row: ((width * bpp + 31) / 32) * 4; raises Overflow.
  static std::int32_t StrideFor(std::int32_t width, std::int32_t bpp);

 private:
  std::vector<std::uint8_t> bits_;
  std::vector<std::uint8_t> table_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t bpp_ = 0;
  std::int32_t stride_ = 0;
  std::int32_t size_ = 0;
};

}  // namespace tv
