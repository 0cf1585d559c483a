#include "imaging/dib.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/base/error.h"
#include "app/base/safe_write.h"

namespace tv {
namespace {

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

}  // namespace

std::int32_t cDIB::StrideFor(std::int32_t width, std::int32_t bpp) {
  std::int32_t bits = MulInt32(width, bpp);
  std::int32_t words = AddInt32(bits, 31) / 32;
  return MulInt32(words, 4);
}

bool cDIB::Create(std::int32_t NewWidth, std::int32_t NewHeight, std::int32_t Newbpp) {
  Destroy();
  if (!IsSupportedDepth(Newbpp) || NewWidth < 1 || NewHeight < 1) return false;
  std::int32_t stride = StrideFor(NewWidth, Newbpp);
  std::int32_t size = MulInt32(stride, NewHeight);
  try {
    bits_.assign(static_cast<std::size_t>(size), 0);
    if (Newbpp <= 8) table_.assign(static_cast<std::size_t>(4) << Newbpp, 0);
  } catch (const std::bad_alloc&) {
    Destroy();
    return false;
  }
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
  oDIB.Create(width_, height_, bpp_);
  if (!oDIB.hDIB()) return;
  oDIB.table_ = table_;
  std::memcpy(oDIB.bits_.data(), bits_.data(), bits_.size());
}

void cDIB::SetPalette(std::span<const std::uint8_t> Palette) {
  if (!hDIB() || bpp_ > 8) return;
  std::size_t n = std::min(Palette.size() / 4 * 4, table_.size());
  std::memcpy(table_.data(), Palette.data(), n);
}

void cDIB::GetPalette(std::vector<std::uint8_t>& Palette) const {
  if (!hDIB() || bpp_ > 8) return;
  Palette = table_;
}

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

void cDIB::Save(const std::string& Filename) const {
  if (!hDIB()) return;
  const std::uint32_t tableBytes = bpp_ <= 8 ? static_cast<std::uint32_t>(table_.size()) : 0;
  const std::uint32_t dataOffset = 54 + tableBytes;
  std::uint8_t header[54] = {};
  PutLE16(header + 0, 19778);  // "BM"
  PutLE32(header + 2, dataOffset + static_cast<std::uint32_t>(size_));
  PutLE32(header + 10, dataOffset);
  PutLE32(header + 14, 40);
  PutLE32(header + 18, static_cast<std::uint32_t>(width_));
  PutLE32(header + 22, static_cast<std::uint32_t>(height_));
  PutLE16(header + 26, 1);
  PutLE16(header + 28, static_cast<std::uint32_t>(bpp_));
  // Compression, image size, resolutions and colour counts stay 0.
  AtomicFile file(Filename);
  file.Write(header, sizeof header);
  if (tableBytes) file.Write(table_.data(), tableBytes);
  file.Write(bits_.data(), bits_.size());
  file.Commit();
}

}  // namespace tv
