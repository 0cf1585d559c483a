/*
 * Implements cDIB, a bitmap surface that holds its pixels and colour table in two vectors next to
 * its width, height, depth, stride and size. Create and Destroy are the only places that allocate
 * and clear both vectors together. hDIB() is non-zero exactly while the pixel vector is non-empty,
 * and almost every method returns early without it. Drawing methods hand PixelViews from View() to
 * BlitPixels or FillPixels, which do the depth conversion. Save and SaveToStream write the same
 * BMP bytes: a 54-byte header from FileHeader, the colour table, then the pixel memory as it is.
 */
#include "imaging/dib.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "base/error.h"
#include "base/limits.h"
#include "base/safe_write.h"

namespace tv {
namespace {

// Two bits per pixel is not a surface depth; the BMP decoder widens such pictures to 4 bits.
bool IsSupportedDepth(std::int32_t bpp) {
  return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
}

void PutLE16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void PutLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The classic default scheme, for system colour values given to Cls
// (0x80000000 | index). There is no system palette here to ask.
constexpr std::uint32_t kSystemColours[] = {
    0xC8D0D4, 0xA56E3A, 0x6A240A, 0x808080, 0xC8D0D4, 0xFFFFFF, 0x000000, 0x000000,
    0x000000, 0xFFFFFF, 0xC8D0D4, 0xC8D0D4, 0x808080, 0x6A240A, 0xFFFFFF, 0xC8D0D4,
    0x808080, 0x808080, 0x000000, 0xC8D0D4, 0xFFFFFF, 0x404040, 0xC8D0D4, 0x000000,
    0xE1FFFF, 0xB5B5B5, 0x800000, 0xF0CAA6, 0xC0C0C0, 0xFF0000, 0xC8D0D4,
};

}  // namespace

// The limit is the program-wide one of base/limits.h.
std::int64_t cDIB::MaxPixels() { return MaxFramePixels(); }
// The limit is shared program-wide, so changing it affects every later Create and every BMP header
// check.
void cDIB::SetMaxPixels(std::int64_t pixels) { SetMaxFramePixels(pixels); }

void cDIB::CheckPixelLimit(std::int64_t width, std::int64_t height) { CheckFramePixels(width, height); }

// An empty surface gives a default view. The view always exposes a mutable pointer, so a
// destination view can be written through.
PixelView cDIB::View() const {
  PixelView v;
  if (!hDIB()) return v;
  v.bits = const_cast<std::uint8_t*>(bits_.data());
  v.width = width_;
  v.height = height_;
  v.bpp = bpp_;
  v.strideBytes = stride_;
  v.table = table_.empty() ? nullptr : table_.data();
  // 0 entries for depths above 8, where the table is empty.
  v.entries = static_cast<std::int32_t>(table_.size() / 4);
  return v;
}

// For example width 3 at 24 bits is 72 bits, rounded up to 3 words of 32 bits, giving 12 bytes;
// width 5 at 1 bit gives 4 bytes.
std::int32_t cDIB::StrideFor(std::int32_t width, std::int32_t bpp) {
  std::int32_t bits = MulInt32(width, bpp);
  std::int32_t words = AddInt32(bits, 31) / 32;
  return MulInt32(words, 4);
}

bool cDIB::Create(std::int32_t NewWidth, std::int32_t NewHeight, std::int32_t Newbpp) {
  // Destroying first means every failure path below leaves the surface empty.
  Destroy();
  if (!IsSupportedDepth(Newbpp) || NewWidth < 1 || NewHeight < 1) return false;
  std::int32_t stride = StrideFor(NewWidth, Newbpp);
  std::int32_t size = MulInt32(stride, NewHeight);
  // The stride and size are worked out first so that overflow raises before the pixel limit is
  // checked; neither allocates.
  CheckPixelLimit(NewWidth, NewHeight);
  try {
    bits_.assign(static_cast<std::size_t>(size), 0);
    if (Newbpp <= 8) table_.assign(static_cast<std::size_t>(4) << Newbpp, 0);
  } catch (const std::bad_alloc&) {
    Destroy();
    return false;
  }
  // The fields are set only after both allocations succeed, so a failed Create never leaves sizes
  // describing missing memory.
  width_ = NewWidth;
  height_ = NewHeight;
  bpp_ = Newbpp;
  stride_ = stride;
  size_ = size;
  return true;
}

void cDIB::Destroy() {
  std::vector<std::uint8_t>().swap(bits_);
  std::vector<std::uint8_t>().swap(table_);
  width_ = height_ = bpp_ = stride_ = size_ = 0;
}

void cDIB::CloneTo(cDIB& oDIB) const {
  if (&oDIB == this) return;
  if (!hDIB()) {
    oDIB.Destroy();
    return;
  }
  // Create can fail (allocation), and then oDIB stays empty.
  oDIB.Create(width_, height_, bpp_);
  if (!oDIB.hDIB()) return;
  oDIB.table_ = table_;
  // Both vectors have the same size because oDIB was just created with the same width, height and
  // depth.
  std::memcpy(oDIB.bits_.data(), bits_.data(), bits_.size());
}

std::uint8_t cDIB::CreateFromStdPicture(const StdPicture& Image, bool Force32bpp) {
  if (Image.Empty()) return 0;
  const std::int32_t depth = Force32bpp ? 32 : Image.bpp;
  // Create replaces this surface before the picture's layout is checked, so a refused picture also
  // leaves this surface empty.
  if (!Create(Image.width, Image.height, depth)) return 0;
  PixelView src;
  src.bits = const_cast<std::uint8_t*>(Image.bits.data());
  src.width = Image.width;
  src.height = Image.height;
  src.bpp = Image.bpp;
  src.strideBytes = Image.strideBytes;
  src.table = Image.colorTable.empty() ? nullptr : Image.colorTable.data();
  src.entries = static_cast<std::int32_t>(Image.colorTable.size() / 4);
  // A picture that does not hold what its header says is no picture.
  if (Image.bits.size() < static_cast<std::size_t>(Image.strideBytes) * static_cast<std::size_t>(Image.height) ||
      Image.strideBytes != StrideFor(Image.width, Image.bpp)) {
    Destroy();
    return 0;
  }
  // At a forced 32 bits no table is set; BlitPixels converts the indices through src.table
  // instead.
  if (!Force32bpp && Image.bpp <= 8) SetPalette(Image.colorTable);
  BlitPixels(src, 0, 0, Image.width, Image.height, View(), 0, 0, width_, height_);
  // Reports the depth stored in the file, for example 2 for a 2-bit BMP decoded to 4 bits.
  const std::int32_t reported = Image.sourceBpp > 0 ? Image.sourceBpp : Image.bpp;
  return static_cast<std::uint8_t>(std::clamp(reported, 1, 255));
}

std::int32_t cDIB::LoadBlt(const cDIB& hSrcDC, std::int32_t x, std::int32_t y, std::int32_t nWidth,
                           std::int32_t nHeight) {
  if (!hDIB() || !hSrcDC.hDIB()) return 0;
  if (nWidth < 1) nWidth = width_;
  if (nHeight < 1) nHeight = height_;
  // The empty-surface check comes first, so an empty surface still returns 0.
  if (&hSrcDC == this) return 1;  // copying a rectangle onto itself changes nothing
  return BlitPixels(hSrcDC.View(), x, y, nWidth, nHeight, View(), x, y, nWidth, nHeight) ? 1 : 0;
}

std::int32_t cDIB::Stretch(cDIB& hDstDC, std::int32_t x, std::int32_t y, std::int32_t nWidth, std::int32_t nHeight,
                           std::int32_t xSrc, std::int32_t ySrc, std::int32_t nSrcWidth, std::int32_t nSrcHeight,
                           std::uint32_t lROP) const {
  if (!hDIB() || !hDstDC.hDIB() || lROP != kSrcCopy) return 0;
  if (nSrcWidth < 1) nSrcWidth = width_;
  if (nSrcHeight < 1) nSrcHeight = height_;
  // Drawing from a clone keeps rows already written from being read again; the recursion ends
  // because the clone is another object.
  if (&hDstDC == this) {
    // Source and destination overlap: draw from a copy.
    cDIB copy;
    CloneTo(copy);
    return copy.Stretch(hDstDC, x, y, nWidth, nHeight, xSrc, ySrc, nSrcWidth, nSrcHeight, lROP);
  }
  return BlitPixels(View(), xSrc, ySrc, nSrcWidth, nSrcHeight, hDstDC.View(), x, y, nWidth, nHeight) ? 1 : 0;
}

void cDIB::Cls(std::uint32_t BackColor) {
  if (!hDIB()) return;
  std::uint32_t rgb = BackColor;
  if (BackColor & 0x80000000u) {
    const std::uint32_t index = BackColor & 0xFF;
    // The table has 31 entries; any larger index falls back to black.
    rgb = index < std::size(kSystemColours) ? kSystemColours[index] : 0;
  }
  // The low byte (red) is passed first, then green, then blue.
  FillPixels(View(), static_cast<std::uint8_t>(rgb), static_cast<std::uint8_t>(rgb >> 8),
             static_cast<std::uint8_t>(rgb >> 16));
}

void cDIB::Resize(std::int32_t NewWidth, std::int32_t NewHeight, bool StretchDIB) {
  if (!hDIB()) return;
  cDIB temp;
  // If Create raises (overflow or the pixel limit), the exception leaves this surface unchanged.
  if (!temp.Create(NewWidth, NewHeight, bpp_)) {
    // The new size cannot be made: the surface ends up empty, as the
    // re-creation below would leave it.
    Destroy();
    return;
  }
  std::vector<std::uint8_t> palette;
  GetPalette(palette);
  if (bpp_ <= 8) temp.SetPalette(palette);
  if (StretchDIB) Stretch(temp, 0, 0, NewWidth, NewHeight);
  else Stretch(temp, 0, 0, width_, height_);
  // The temporary surface already is the result: take it over instead of
  // re-creating this one and copying it back pixel for pixel.
  *this = std::move(temp);
}

// Both vectors are copied, so the picture does not share memory with the surface.
StdPicture cDIB::Image() const {
  StdPicture picture;
  if (!hDIB()) return picture;
  picture.width = width_;
  picture.height = height_;
  picture.bpp = bpp_;
  picture.sourceBpp = bpp_;
  picture.strideBytes = stride_;
  picture.bits = bits_;
  if (bpp_ <= 8) picture.colorTable = table_;
  return picture;
}

void cDIB::SetPalette(std::span<const std::uint8_t> Palette) {
  if (!hDIB() || bpp_ > 8) return;
  // Rounds down to whole 4-byte entries and writes no more than the table holds; entries past the
  // given ones keep their old values.
  std::size_t n = std::min(Palette.size() / 4 * 4, table_.size());
  std::memcpy(table_.data(), Palette.data(), n);
}

void cDIB::GetPalette(std::vector<std::uint8_t>& Palette) const {
  if (!hDIB() || bpp_ > 8) return;
  Palette = table_;
}

// Scales by the smaller of the two ratios and centres the result. For 200 x 100 into 100 x 100, cW
// = 0.5 and cH = 1, so the fit is 100 x 50 at (0, 25). The outputs are left untouched for an empty
// surface.
void cDIB::GetBestFitInfo(std::int32_t DstW, std::int32_t DstH, std::int32_t& bfx, std::int32_t& bfy,
                          std::int32_t& bfW, std::int32_t& bfH, bool StretchFit) const {
  if (!hDIB()) return;
  if (width_ > DstW || height_ > DstH || StretchFit) {
    float cW = static_cast<float>(static_cast<double>(DstW) / width_);
    float cH = static_cast<float>(static_cast<double>(DstH) / height_);
    if (cW >= cH) {
      bfH = DstH;
      bfW = ToInt32(RoundHalfEven(static_cast<double>(cH) * width_));
    } else {
      bfW = DstW;
      bfH = ToInt32(RoundHalfEven(static_cast<double>(cW) * height_));
    }
  } else {
    bfW = width_;
    bfH = height_;
  }
  bfx = (DstW - bfW) / 2;
  bfy = (DstH - bfH) / 2;
}

// The positive height marks the rows as bottom-up, which matches the surface memory, and
// compression 0 means the pixel memory is written unchanged.
std::array<std::uint8_t, 54> cDIB::FileHeader() const {
  const std::uint32_t tableBytes = bpp_ <= 8 ? static_cast<std::uint32_t>(table_.size()) : 0;
  // For example an 8-bit surface has a 1024-byte table, so its pixels start at byte 1078.
  const std::uint32_t dataOffset = 54 + tableBytes;
  std::array<std::uint8_t, 54> header{};
  PutLE16(header.data() + 0, 19778);  // "BM"
  PutLE32(header.data() + 2, dataOffset + static_cast<std::uint32_t>(size_));
  PutLE32(header.data() + 10, dataOffset);
  PutLE32(header.data() + 14, 40);
  PutLE32(header.data() + 18, static_cast<std::uint32_t>(width_));
  PutLE32(header.data() + 22, static_cast<std::uint32_t>(height_));
  PutLE16(header.data() + 26, 1);
  PutLE16(header.data() + 28, static_cast<std::uint32_t>(bpp_));
  // Compression, image size, resolutions and colour counts stay 0.
  return header;
}

void cDIB::Save(const std::string& Filename) const {
  if (!hDIB()) return;
  const std::array<std::uint8_t, 54> header = FileHeader();
  // Bytes go to AtomicFile and reach Filename only at Commit, so a write that raises before then
  // leaves any existing file as it was.
  AtomicFile file(Filename);
  file.Write(header.data(), header.size());
  if (bpp_ <= 8 && !table_.empty()) file.Write(table_.data(), table_.size());
  file.Write(bits_.data(), bits_.size());
  file.Commit();
}

void cDIB::SaveToStream(std::vector<std::uint8_t>& Stream) const {
  // Cleared first so that an empty surface leaves Stream empty rather than holding old content.
  Stream.clear();
  if (!hDIB()) return;
  const std::array<std::uint8_t, 54> header = FileHeader();
  Stream.reserve(header.size() + table_.size() + bits_.size());
  Stream.insert(Stream.end(), header.begin(), header.end());
  if (bpp_ <= 8) Stream.insert(Stream.end(), table_.begin(), table_.end());
  Stream.insert(Stream.end(), bits_.begin(), bits_.end());
}

}  // namespace tv
