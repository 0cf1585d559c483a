// Test helpers for src/gif: a plain dictionary LZW coder (independent of the
// hashing encoder under test) and a builder of small GIF files.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "imaging/dib.h"

namespace tvtest {

class BitWriter {
 public:
  void Put(int code, int width) {
    acc_ |= static_cast<std::uint64_t>(code) << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  std::vector<std::uint8_t> Finish() {
    if (bits_ > 0) bytes_.push_back(static_cast<std::uint8_t>(acc_));
    bits_ = 0;
    acc_ = 0;
    return bytes_;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
};

struct ReferenceOptions {
  bool leadingClear = true;
  bool clearWhenFull = true;
  bool endCode = true;
};

// LZW codes of pixels: widths grow after the code written when the next
// free code passed the width's largest code, as GIF decoders expect.
inline std::vector<std::uint8_t> ReferenceEncode(const std::vector<std::uint8_t>& px, int codeSize,
                                                 ReferenceOptions opt = {}) {
  BitWriter w;
  const int clear = 1 << codeSize;
  const int end = clear + 1;
  int next = clear + 2;
  int width = codeSize + 1;
  std::map<std::pair<int, int>, int> dict;
  auto put = [&](int code) {
    w.Put(code, width);
    if (next > (1 << width) - 1 && width < 12) ++width;
  };
  if (opt.leadingClear) put(clear);
  if (px.empty()) {
    if (opt.endCode) put(end);
    return w.Finish();
  }
  int prefix = px[0];
  for (std::size_t i = 1; i < px.size(); ++i) {
    const int c = px[i];
    auto it = dict.find({prefix, c});
    if (it != dict.end()) {
      prefix = it->second;
      continue;
    }
    put(prefix);
    if (next < 4096) {
      dict[{prefix, c}] = next++;
    } else if (opt.clearWhenFull) {
      w.Put(clear, width);
      dict.clear();
      next = clear + 2;
      width = codeSize + 1;
    }
    prefix = c;
  }
  put(prefix);
  if (opt.endCode) put(end);
  return w.Finish();
}

// Rows of a width x height image in the order an interlaced file stores
// them (four passes, at any height).
inline std::vector<int> InterlacedRows(int height) {
  std::vector<int> rows;
  const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  for (int p = 0; p < 4; ++p)
    for (int y = start[p]; y < height; y += step[p]) rows.push_back(y);
  return rows;
}

// Builds GIF files block by block.
class GifBuilder {
 public:
  GifBuilder& Raw(const std::vector<std::uint8_t>& bytes) {
    b.insert(b.end(), bytes.begin(), bytes.end());
    return *this;
  }
  GifBuilder& Header(const std::string& signature = "GIF89a") {
    b.insert(b.end(), signature.begin(), signature.end());
    return *this;
  }
  // globalRGB: R,G,B per entry, a power of two of entries (or empty: none).
  GifBuilder& Screen(int w, int h, const std::vector<std::uint8_t>& globalRGB = {}, int background = 0,
                     int aspect = 0) {
    Le16(w);
    Le16(h);
    b.push_back(static_cast<std::uint8_t>(globalRGB.empty() ? 0 : 0x80 | TableSizeField(globalRGB.size() / 3)));
    b.push_back(static_cast<std::uint8_t>(background));
    b.push_back(static_cast<std::uint8_t>(aspect));
    Raw(globalRGB);
    return *this;
  }
  GifBuilder& Control(int packed, int delay, int transparent) {
    Raw({0x21, 0xF9, 4, static_cast<std::uint8_t>(packed)});
    Le16(delay);
    Raw({static_cast<std::uint8_t>(transparent), 0});
    return *this;
  }
  GifBuilder& Comment(const std::string& text) {
    Raw({0x21, 0xFE});
    SubBlocks(std::vector<std::uint8_t>(text.begin(), text.end()));
    return *this;
  }
  GifBuilder& Loop(int count) {
    const std::string id = "NETSCAPE2.0";
    Raw({0x21, 0xFF, 11});
    b.insert(b.end(), id.begin(), id.end());
    Raw({3, 1});
    Le16(count);
    b.push_back(0);
    return *this;
  }
  // An image descriptor (and local table) followed by LZW data of pixels
  // (display order, row by row) at codeSize.
  GifBuilder& Image(int left, int top, int w, int h, const std::vector<std::uint8_t>& pixels, int codeSize,
                    bool interlaced = false, const std::vector<std::uint8_t>& localRGB = {},
                    ReferenceOptions opt = {}) {
    Descriptor(left, top, w, h, interlaced, localRGB);
    std::vector<std::uint8_t> fileOrder;
    const std::vector<int> rows = interlaced ? InterlacedRows(h) : Sequential(h);
    for (int y : rows)
      fileOrder.insert(fileOrder.end(), pixels.begin() + y * w, pixels.begin() + (y + 1) * w);
    b.push_back(static_cast<std::uint8_t>(codeSize));
    SubBlocks(ReferenceEncode(fileOrder, codeSize, opt));
    return *this;
  }
  GifBuilder& Descriptor(int left, int top, int w, int h, bool interlaced = false,
                         const std::vector<std::uint8_t>& localRGB = {}) {
    b.push_back(0x2C);
    Le16(left);
    Le16(top);
    Le16(w);
    Le16(h);
    b.push_back(static_cast<std::uint8_t>((localRGB.empty() ? 0 : 0x80 | TableSizeField(localRGB.size() / 3)) |
                                          (interlaced ? 0x40 : 0)));
    Raw(localRGB);
    return *this;
  }
  GifBuilder& SubBlocks(const std::vector<std::uint8_t>& data) {
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - at);
      b.push_back(static_cast<std::uint8_t>(n));
      b.insert(b.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    b.push_back(0);
    return *this;
  }
  GifBuilder& Trailer() {
    b.push_back(0x3B);
    return *this;
  }
  void Le16(int v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  static int TableSizeField(std::size_t entries) {
    int n = 0;
    while ((2u << n) < entries) ++n;
    return n;
  }
  static std::vector<int> Sequential(int h) {
    std::vector<int> r;
    for (int y = 0; y < h; ++y) r.push_back(y);
    return r;
  }

  std::vector<std::uint8_t> b;
};

// Grey ramp palette of n entries: entry i = (i, i, i) scaled.
inline std::vector<std::uint8_t> GreyRGB(int n) {
  std::vector<std::uint8_t> rgb;
  for (int i = 0; i < n; ++i) rgb.insert(rgb.end(), 3, static_cast<std::uint8_t>(i * 255 / (n > 1 ? n - 1 : 1)));
  return rgb;
}

inline std::vector<std::uint8_t> Pixels(const tv::cDIB& dib) {
  std::vector<std::uint8_t> px;
  for (int y = 0; y < dib.Height(); ++y) px.insert(px.end(), dib.Row(y), dib.Row(y) + dib.Width());
  return px;
}

}  // namespace tvtest
