#include "png/png_rows.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace tv {
namespace {

std::uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// The prediction of filter `type` for byte i of a row, from the row so
// far (unfiltered) and the one above (unfiltered; zeros for the first).
inline std::uint8_t Predict(int type, const std::uint8_t* row, const std::uint8_t* above, std::size_t i,
                            std::size_t step) {
  const int a = i >= step ? row[i - step] : 0;
  const int b = above[i];
  const int c = i >= step ? above[i - step] : 0;
  switch (type) {
    case 1: return static_cast<std::uint8_t>(a);
    case 2: return static_cast<std::uint8_t>(b);
    case 3: return static_cast<std::uint8_t>((a + b) / 2);
    case 4: return Paeth(a, b, c);
    default: return 0;
  }
}

// The size of one filtered row compressed by zlib alone: the measure of
// the per-row trial of every filter.
class RowMeasure {
 public:
  RowMeasure() { open_ = deflateInit2(&z_, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~RowMeasure() {
    if (open_) deflateEnd(&z_);
  }
  RowMeasure(const RowMeasure&) = delete;
  RowMeasure& operator=(const RowMeasure&) = delete;
  double Bytes(const std::vector<std::uint8_t>& row) {
    if (!open_) return 0;
    deflateReset(&z_);
    out_.resize(deflateBound(&z_, static_cast<uLong>(row.size())));
    z_.next_in = const_cast<Bytef*>(row.data());
    z_.avail_in = static_cast<uInt>(row.size());
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    deflate(&z_, Z_FINISH);
    return static_cast<double>(out_.size() - z_.avail_out);
  }

 private:
  z_stream z_{};
  bool open_ = false;
  std::vector<std::uint8_t> out_;
};

// Bits a row of byte counts costs at the byte values' own frequencies
// (scaled by the row length, which is the same for every filter).
double RowEntropy(const std::array<std::uint32_t, 256>& counts) {
  double bits = 0;
  for (std::uint32_t count : counts)
    if (count > 0) bits -= count * std::log2(static_cast<double>(count));
  return bits;
}

}  // namespace

// False for a header no valid file has (the file passed libpng, so this
// only guards against misuse).
bool PngLayoutOf(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, int interlace,
                 PngLayout& layout) {
  layout.bitDepth = bitDepth;
  layout.colourType = colourType;
  int channels = 0;
  switch (colourType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false;
  }
  if (width == 0 || height == 0 || width > 0x7fffffffu || height > 0x7fffffffu || interlace > 1) return false;
  if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16) return false;
  const std::int64_t bitsPerPixel = std::int64_t{channels} * bitDepth;
  layout.filterStep = static_cast<std::size_t>(std::max<std::int64_t>(1, bitsPerPixel / 8));
  static constexpr std::array<std::uint32_t, 7> kX0{0, 4, 0, 2, 0, 1, 0}, kY0{0, 0, 4, 0, 2, 0, 1},
      kDx{8, 8, 4, 4, 2, 2, 1}, kDy{8, 8, 8, 4, 4, 2, 2};
  auto add = [&](std::uint32_t w, std::uint32_t h) {
    if (w == 0 || h == 0) return;
    const std::int64_t rowBytes = (std::int64_t{w} * bitsPerPixel + 7) / 8;
    layout.passes.push_back({w, h, static_cast<std::size_t>(rowBytes)});
    layout.totalBytes += (rowBytes + 1) * h;
  };
  if (interlace == 0) {
    add(width, height);
  } else {
    for (std::size_t p = 0; p < 7; ++p) {
      const std::uint32_t w = width > kX0[p] ? (width - kX0[p] + kDx[p] - 1) / kDx[p] : 0;
      const std::uint32_t h = height > kY0[p] ? (height - kY0[p] + kDy[p] - 1) / kDy[p] : 0;
      add(w, h);
    }
  }
  return true;
}

// Undoes the filters in place: each row's bytes become the picture's, the
// filter bytes stay. False for an unknown filter type.
bool UnfilterPngRows(const PngLayout& layout, std::vector<std::uint8_t>& data) {
  std::size_t at = 0;
  for (const PngLayout::Pass& pass : layout.passes) {
    std::vector<std::uint8_t> zeros(pass.rowBytes, 0);
    const std::uint8_t* above = zeros.data();
    for (std::uint32_t y = 0; y < pass.height; ++y) {
      const int type = data[at];
      if (type > 4) return false;
      std::uint8_t* row = data.data() + at + 1;
      for (std::size_t i = 0; i < pass.rowBytes; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + Predict(type, row, above, i, layout.filterStep));
      above = row;
      at += pass.rowBytes + 1;
    }
  }
  return true;
}

// The passes of an interlaced picture (unfiltered, as Unfilter leaves
// them) put back together into the rows of the whole picture, laid out as
// `flat` says (the same picture without interlacing), each row's filter
// byte 0. Sub-byte pixels are moved bit by bit, first pixel in the high
// bits, as both layouts pack them.
void DeinterlacePngRows(const PngLayout& interlaced, const std::vector<std::uint8_t>& passes, const PngLayout& flat,
                        std::vector<std::uint8_t>& out) {
  static constexpr std::array<std::uint32_t, 7> kX0{0, 4, 0, 2, 0, 1, 0}, kY0{0, 0, 4, 0, 2, 0, 1},
      kDx{8, 8, 4, 4, 2, 2, 1}, kDy{8, 8, 8, 4, 4, 2, 2};
  const PngLayout::Pass& whole = flat.passes.front();
  const std::size_t flatRow = whole.rowBytes + 1;
  out.assign(static_cast<std::size_t>(flat.totalBytes), 0);
  int channels = 1;
  switch (flat.colourType) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
  }
  const std::size_t bitsPerPixel = static_cast<std::size_t>(channels) * static_cast<std::size_t>(flat.bitDepth);
  std::size_t at = 0;
  std::size_t p = 0;
  for (std::size_t pass = 0; pass < 7; ++pass) {
    const std::uint32_t w = whole.width > kX0[pass] ? (whole.width - kX0[pass] + kDx[pass] - 1) / kDx[pass] : 0;
    const std::uint32_t h = whole.height > kY0[pass] ? (whole.height - kY0[pass] + kDy[pass] - 1) / kDy[pass] : 0;
    if (w == 0 || h == 0) continue;
    const PngLayout::Pass& reduced = interlaced.passes[p++];
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::uint8_t* from = passes.data() + at + 1;
      std::uint8_t* to = out.data() + std::size_t{kY0[pass] + y * kDy[pass]} * flatRow + 1;
      for (std::uint32_t x = 0; x < w; ++x) {
        const std::size_t destX = kX0[pass] + std::size_t{x} * kDx[pass];
        if (bitsPerPixel >= 8) {
          const std::size_t n = bitsPerPixel / 8;
          std::memcpy(to + destX * n, from + std::size_t{x} * n, n);
        } else {
          const std::size_t srcBit = std::size_t{x} * bitsPerPixel;
          const std::size_t dstBit = destX * bitsPerPixel;
          const unsigned mask = (1u << bitsPerPixel) - 1;
          const unsigned value = (from[srcBit / 8] >> (8 - bitsPerPixel - srcBit % 8)) & mask;
          to[dstBit / 8] = static_cast<std::uint8_t>(to[dstBit / 8] | value << (8 - bitsPerPixel - dstBit % 8));
        }
      }
      at += reduced.rowBytes + 1;
    }
  }
}

// The picture's rows filtered anew: no filter; or per row the filter
// whose output has the least sum of absolute values (bytes taken as
// signed), the usual adaptive choice; or per row the filter whose output
// bytes have the least entropy, which suits photographs; or per row the
// filter whose output compresses smallest by itself.
void RefilterPngRows(const PngLayout& layout, const std::vector<std::uint8_t>& picture, PngFilterChoice choice,
                     std::vector<std::uint8_t>& out) {
  out.resize(picture.size());
  std::size_t at = 0;
  std::vector<std::uint8_t> trial;
  std::optional<RowMeasure> measure;
  if (choice == PngFilterChoice::SmallestRow) measure.emplace();
  for (const PngLayout::Pass& pass : layout.passes) {
    std::vector<std::uint8_t> zeros(pass.rowBytes, 0);
    const std::uint8_t* above = zeros.data();
    trial.resize(pass.rowBytes);
    for (std::uint32_t y = 0; y < pass.height; ++y) {
      const std::uint8_t* row = picture.data() + at + 1;
      std::uint8_t* dest = out.data() + at + 1;
      if (choice == PngFilterChoice::None) {
        out[at] = 0;
        std::memcpy(dest, row, pass.rowBytes);
      } else if (choice <= PngFilterChoice::Paeth) {
        const int type = static_cast<int>(choice) - static_cast<int>(PngFilterChoice::None);
        out[at] = static_cast<std::uint8_t>(type);
        for (std::size_t i = 0; i < pass.rowBytes; ++i)
          dest[i] = static_cast<std::uint8_t>(row[i] - Predict(type, row, above, i, layout.filterStep));
      } else {
        double bestSum = 0;
        for (int type = 0; type <= 4; ++type) {
          std::uint64_t sum = 0;
          std::array<std::uint32_t, 256> counts{};
          for (std::size_t i = 0; i < pass.rowBytes; ++i) {
            const std::uint8_t v = static_cast<std::uint8_t>(row[i] - Predict(type, row, above, i, layout.filterStep));
            trial[i] = v;
            // The second adaptive choice takes unfiltered bytes as they
            // are, which makes no filter costly on light pictures.
            sum += type == 0 && choice == PngFilterChoice::MinimumSumPlain ? v : v < 128 ? v : 256 - v;
            ++counts[v];
          }
          const bool bySum = choice == PngFilterChoice::MinimumSum || choice == PngFilterChoice::MinimumSumPlain;
          const double score = bySum ? static_cast<double>(sum) : measure ? measure->Bytes(trial) : RowEntropy(counts);
          if (type == 0 || score < bestSum) {
            bestSum = score;
            out[at] = static_cast<std::uint8_t>(type);
            std::memcpy(dest, trial.data(), pass.rowBytes);
          }
        }
      }
      above = row;
      at += pass.rowBytes + 1;
    }
  }
}

}  // namespace tv
