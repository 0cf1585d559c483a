#include "gif/lzw_decoder.h"

#include <algorithm>
#include <cstring>

#include "gif/interlace.h"

namespace tv {

// Writes the string of a code to out[0, length); up to 7 bytes after it
// are overwritten too.
void LzwDecoder::Write(int code, std::uint8_t* out) const {
  const int n = length_[code];
  std::uint8_t* p = out + n - (((n - 1) & 7) + 1);
  std::memcpy(p, tail_[code].data(), 8);
  int c = jump_[code];
  while (p != out) {
    p -= 8;
    std::memcpy(p, tail_[c].data(), 8);
    c = jump_[c];
  }
}

// Makes `code` the string of `prev` followed by `byte`.
void LzwDecoder::Add(int code, int prev, std::uint8_t byte) {
  const int n = length_[prev];
  const int kept = ((n - 1) & 7) + 1;
  if (kept == 8) {
    tail_[code][0] = byte;
    jump_[code] = static_cast<std::uint16_t>(prev);
  } else {
    tail_[code] = tail_[prev];
    tail_[code][kept] = byte;
    jump_[code] = jump_[prev];
  }
  length_[code] = static_cast<std::uint16_t>(n + 1);
  first_[code] = first_[prev];
}

bool LzwDecoder::Decode(int codeSize, std::span<const std::uint8_t> data, std::int64_t pixels, LzwPixelSink& out) {
  if (codeSize < 1 || codeSize > 11) return false;
  const int clear = 1 << codeSize, eoi = clear + 1;
  // Codes 256 and up below Clear (code sizes 9 to 11) are never read as
  // strings: they stop decoding.
  for (int i = 0; i < std::min(clear, 256); ++i) {
    tail_[i][0] = first_[i] = static_cast<std::uint8_t>(i);
    jump_[i] = 0;
    length_[i] = 1;
  }
  std::size_t staged = 0;     // bytes in staged_
  std::int64_t handedOn = 0;  // pixels given to out
  auto handOn = [&] {
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(staged), pixels - handedOn);
    if (n > 0) out.Pixels(staged_.data(), n);
    handedOn += n;
    staged = 0;
  };
  auto stop = [&] {
    handOn();
    return false;
  };
  int width = codeSize + 1, next = clear + 2, prev = -1;
  const std::uint8_t* in = data.data();
  const std::uint8_t* const inEnd = in + data.size();
  std::uint32_t acc = 0;  // at most 11 + 8 bits held
  int accBits = 0;
  while (handedOn + static_cast<std::int64_t>(staged) < pixels) {
    while (accBits < width) {
      if (in == inEnd) return stop();  // data ended: as an end code
      acc |= static_cast<std::uint32_t>(*in++) << accBits;
      accBits += 8;
    }
    const int code = static_cast<int>(acc & ((1u << width) - 1));
    acc >>= width;
    accBits -= width;
    if (code == clear) {
      width = codeSize + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == eoi || (code < clear && code > 255)) return stop();
    if (prev < 0) {
      if (code > eoi) return stop();  // no string to refer to yet
    } else {
      if (code > next || (code == next && next >= kCodes)) return stop();
      if (next < kCodes) {
        // Entered before the code is written: a code one past the table
        // is exactly this entry.
        Add(next, prev, code == next ? first_[prev] : first_[code]);
        ++next;
        if (next == (1 << width) && width < 12) ++width;
      }
    }
    Write(code, staged_.data() + staged);
    staged += length_[code];
    prev = code;
    if (staged >= kHandOnAt) handOn();
  }
  handOn();
  return true;
}

namespace {

// Puts the indices into the surface's rows in stored order.
class SurfaceRows final : public LzwPixelSink {
 public:
  SurfaceRows(ByteView8 view, std::int32_t width, std::int32_t height, bool interlaced)
      : view_(view), width_(width), rows_(height, interlaced) {}
  void Pixels(const std::uint8_t* indices, std::int64_t n) override {
    while (n > 0 && !rows_.Done()) {
      const std::int64_t k = std::min<std::int64_t>(n, width_ - x_);
      std::memcpy(view_.Row(static_cast<std::int32_t>(rows_.Row())) + x_, indices, static_cast<std::size_t>(k));
      indices += k;
      n -= k;
      x_ += k;
      written += k;
      if (x_ == width_) {
        x_ = 0;
        rows_.Next();
      }
    }
  }
  std::int64_t written = 0;

 private:
  ByteView8 view_;
  std::int64_t width_;
  std::int64_t x_ = 0;
  StoredRowOrder rows_;
};

}  // namespace

std::int64_t GIFLZWDecode(cDIB& DIBXOR, bool Interlaced, std::uint8_t CodeSize, std::span<const std::uint8_t> Data) {
  ByteView8 view = MapBytes8(DIBXOR);
  if (view.Empty() || CodeSize < 1 || CodeSize > 11) return 0;
  const std::int32_t width = DIBXOR.Width();
  const std::int32_t height = DIBXOR.Height();
  if (width < 1 || height < 1) return 0;
  SurfaceRows rows(view, width, height, Interlaced);
  LzwDecoder decoder;
  decoder.Decode(CodeSize, Data, std::int64_t{width} * height, rows);
  return rows.written;
}

}  // namespace tv
