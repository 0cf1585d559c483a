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

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/pixel_blit.h"
#include "imaging/std_picture.h"

namespace tv {

// Raster operation of a plain copy, the only one the surfaces draw with.
inline constexpr std::uint32_t kSrcCopy = 0xCC0020;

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
  // Sizes above MaxPixels() raise OutOfMemory before anything is allocated.
  bool Create(std::int32_t NewWidth, std::int32_t NewHeight, std::int32_t Newbpp);
  // Builds the surface from a picture: at 32 bits with Force32bpp, else at
  // the picture's own depth with its colour table. Returns the bits per
  // pixel of the picture's source (1..32), 0 when the picture is empty or
  // the surface could not be made (nothing changes for an empty picture).
  std::uint8_t CreateFromStdPicture(const StdPicture& Image, bool Force32bpp);
  // Makes oDIB an exact copy (size, depth, colour table, pixels).
  void CloneTo(cDIB& oDIB) const;
  // Writes a BMP file (header, colour table, pixel memory as is) through
  // the safe-write helper. No-op when the surface does not exist. Raises on
  // write failure; an existing file is then left unchanged.
  void Save(const std::string& Filename) const;
  // Puts the BMP file Save would write into Stream (replacing its
  // content); Stream is left empty when the surface does not exist.
  void SaveToStream(std::vector<std::uint8_t>& Stream) const;
  void Destroy();
  // Copies the rectangle (x, y, nWidth, nHeight) of another surface to the
  // same place in this one (picture coordinates, y = 0 at the top; sizes
  // below 1 mean this surface's size). Depths are converted through the
  // colour (nearest colour-table entry for 8 bits or fewer). Non-zero when
  // something was drawn, 0 when either surface is empty.
  std::int32_t LoadBlt(const cDIB& hSrcDC, std::int32_t x, std::int32_t y, std::int32_t nWidth,
                       std::int32_t nHeight);
  // Stretch-draws the source rectangle of this surface onto the rectangle
  // (x, y, nWidth, nHeight) of hDstDC, nearest neighbour (rows and columns
  // dropped or repeated, never blended). Source sizes below 1 mean this
  // surface's size. Only the plain copy kSrcCopy is supported; any other
  // operation, an empty surface or a negative destination size draws
  // nothing and returns 0.
  std::int32_t Stretch(cDIB& hDstDC, std::int32_t x, std::int32_t y, std::int32_t nWidth, std::int32_t nHeight,
                       std::int32_t xSrc = 0, std::int32_t ySrc = 0, std::int32_t nSrcWidth = 0,
                       std::int32_t nSrcHeight = 0, std::uint32_t lROP = kSrcCopy) const;
  // Fills the whole surface with one colour, 0x00BBGGRR; system colour
  // values (high bit set, index in the low byte) resolve to fixed colours.
  // On 8 bits or fewer the nearest colour-table entry is used.
  void Cls(std::uint32_t BackColor);
  // Writes colour-table entries from 4-byte B,G,R,0 groups, starting at
  // entry 0. Only for depths up to 8.
  void SetPalette(std::span<const std::uint8_t> Palette);
  // Replaces Palette with the whole colour table (4 * 2^depth bytes). For
  // depths above 8 (or no surface) Palette is left untouched.
  void GetPalette(std::vector<std::uint8_t>& Palette) const;
  // Where the surface fits inside DstW x DstH keeping its aspect ratio;
  // enlarged only with StretchFit.
  // Changes the size keeping depth and colour table: the content is
  // scaled (StretchDIB) or kept at its scale, cut off right and below or
  // padded with zero. An empty surface stays empty.
  void Resize(std::int32_t NewWidth, std::int32_t NewHeight, bool StretchDIB);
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
  // A new picture holding a copy of the surface (same depth, table and
  // pixels); an empty picture for an empty surface.
  StdPicture Image() const;

  // Memory row r (0 = first row in memory).
  std::uint8_t* Row(std::int32_t r) { return bits_.data() + static_cast<std::size_t>(r) * stride_; }
  const std::uint8_t* Row(std::int32_t r) const { return bits_.data() + static_cast<std::size_t>(r) * stride_; }
  // Colour table: 4 bytes per entry, 2^depth entries for depths up to 8.
  std::uint8_t* ColorTable() { return table_.empty() ? nullptr : table_.data(); }
  const std::uint8_t* ColorTable() const { return table_.empty() ? nullptr : table_.data(); }
  std::int32_t ColorTableEntries() const { return static_cast<std::int32_t>(table_.size() / 4); }

  // Stride of a row: ((width * bpp + 31) / 32) * 4; raises Overflow.
  static std::int32_t StrideFor(std::int32_t width, std::int32_t bpp);

  // Largest width * height Create accepts (default 400 megapixels), so a
  // file claiming a huge size is refused before memory is taken. Shared
  // by all threads.
  static std::int64_t MaxPixels();
  static void SetMaxPixels(std::int64_t pixels);
  // Raises OutOfMemory with a clear description when width * height is
  // over MaxPixels().
  static void CheckPixelLimit(std::int64_t width, std::int64_t height);

  // A view of the pixel memory for the blitting routines.
  PixelView View() const;

 private:
  // The 54-byte BMP file and information header of the surface.
  std::array<std::uint8_t, 54> FileHeader() const;

  std::vector<std::uint8_t> bits_;
  std::vector<std::uint8_t> table_;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  std::int32_t bpp_ = 0;
  std::int32_t stride_ = 0;
  std::int32_t size_ = 0;
};

}  // namespace tv
