#include "gifopt/screen_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <sstream>

#include "gifopt/zeroed_pixels.h"

namespace tv {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

struct Control {
  bool present = false;
  int delayCs = 0;
  int disposal = 0;
  bool transparent = false;
  int transparentIndex = 0;
};

// Reads the bytes of a file as a sequence of blocks; every read says
// whether the bytes were there.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> bytes) : d_(bytes) {}
  bool Has(std::size_t n) const { return d_.size() - p_ >= n; }
  std::uint8_t Byte() { return d_[p_++]; }
  int LE16() {
    const int v = d_[p_] | (d_[p_ + 1] << 8);
    p_ += 2;
    return v;
  }
  const std::uint8_t* Take(std::size_t n) {
    const std::uint8_t* at = d_.data() + p_;
    p_ += n;
    return at;
  }
  // Reads a chain of sub-blocks up to its terminator, handing each to f;
  // false when the data ends first.
  template <typename F>
  bool SubBlocks(F&& f) {
    for (;;) {
      if (!Has(1)) return false;
      const std::size_t n = Byte();
      if (n == 0) return true;
      if (!Has(n)) return false;
      f(Take(n), n);
    }
  }

 private:
  std::span<const std::uint8_t> d_;
  std::size_t p_ = 0;
};

// The stored rows of an image in screen order: four interlace passes or
// one sequential pass.
class RowOrder {
 public:
  RowOrder(int height, bool interlaced) : height_(height), interlaced_(interlaced) { Settle(); }
  bool Done() const { return pass_ >= (interlaced_ ? 4 : 1); }
  int Row() const { return row_; }
  void Next() {
    row_ += interlaced_ ? kStep[pass_] : 1;
    Settle();
  }

 private:
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  void Settle() {
    while (!Done() && row_ >= height_) {
      ++pass_;
      if (!Done()) row_ = kStart[pass_];
    }
  }
  int height_;
  bool interlaced_;
  int pass_ = 0;
  int row_ = 0;
};

// The screen and two hashes of it kept up to date pixel by pixel: each
// hash is the sum over the opaque pixels of a mix of position and colour,
// so a change costs two mixes, not a pass over the screen. The rectangle
// changed since the last picture was handed out, and the count of opaque
// pixels, are kept too.
class Screen {
 public:
  Screen(std::int64_t W, std::int64_t H, bool hashes)
      : W_(W), hashes_(hashes), pixels_(static_cast<std::size_t>(W * H)) {}
  std::span<const std::uint32_t> pixels() const { return pixels_.span(); }
  std::int64_t width() const { return W_; }
  std::int64_t opaque() const { return opaque_; }
  void Set(std::int64_t x, std::int64_t y, std::uint32_t value) {
    const std::size_t i = static_cast<std::size_t>(y * W_ + x);
    const std::uint32_t old = pixels_[i];
    if (old == value) return;
    if (hashes_) {
      if (old != 0) Unhash(i, old);
      if (value != 0) Hash(i, value);
    }
    opaque_ += (value != 0) - (old != 0);
    pixels_[i] = value;
    Touch(x, y, x + 1, y + 1);
  }
  // Draws n pixels of row y from x0 on: each index through the lookup,
  // where 0 leaves the pixel as it is. Same bookkeeping as Set per pixel.
  void DrawSpan(std::int64_t x0, std::int64_t y, const std::uint8_t* indices, std::int64_t n,
                const std::uint32_t* lut) {
    if (hashes_) DrawSpanWith<true>(x0, y, indices, n, lut);
    else DrawSpanWith<false>(x0, y, indices, n, lut);
  }
  void Touch(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    if (x1 <= x0 || y1 <= y0) return;
    if (dirty_[2] <= dirty_[0]) {
      dirty_[0] = x0, dirty_[1] = y0, dirty_[2] = x1, dirty_[3] = y1;
      return;
    }
    dirty_[0] = std::min(dirty_[0], x0), dirty_[1] = std::min(dirty_[1], y0);
    dirty_[2] = std::max(dirty_[2], x1), dirty_[3] = std::max(dirty_[3], y1);
  }
  // Copies a rectangle out, and back (restoring what a frame drew over).
  void Save(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::vector<std::uint32_t>& out) const {
    out.clear();
    out.reserve(static_cast<std::size_t>((x1 - x0) * (y1 - y0)));  // at most a screen, never grown by doubling
    for (std::int64_t y = y0; y < y1; ++y)
      out.insert(out.end(), pixels_.begin() + y * W_ + x0, pixels_.begin() + y * W_ + x1);
  }
  void Restore(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, const std::vector<std::uint32_t>& in) {
    std::size_t k = 0;
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x) Set(x, y, in[k++]);
  }
  void ClearRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x) Set(x, y, 0);
  }
  std::uint64_t hashA() const { return hashA_; }
  std::uint64_t hashB() const { return hashB_; }
  // The changed rectangle (x0, y0, x1, y1), emptied by the call.
  std::array<int, 4> TakeDirty() {
    std::array<int, 4> d{static_cast<int>(dirty_[0]), static_cast<int>(dirty_[1]), static_cast<int>(dirty_[2]),
                         static_cast<int>(dirty_[3])};
    dirty_ = {0, 0, 0, 0};
    return d;
  }

 private:
  template <bool kHashes>
  void DrawSpanWith(std::int64_t x0, std::int64_t y, const std::uint8_t* indices, std::int64_t n,
                    const std::uint32_t* lut) {
    const std::size_t start = static_cast<std::size_t>(y * W_ + x0);
    std::uint32_t* out = pixels_.data() + start;
    std::int64_t changedFrom = n, changedTo = -1, becameOpaque = 0;
    for (std::int64_t x = 0; x < n; ++x) {
      const std::uint32_t value = lut[indices[x]];
      const std::uint32_t old = out[x];
      if (value == 0 || old == value) continue;
      if constexpr (kHashes) {
        const std::size_t i = start + static_cast<std::size_t>(x);
        if (old != 0) Unhash(i, old);
        Hash(i, value);
      }
      becameOpaque += old == 0;
      out[x] = value;
      changedFrom = std::min(changedFrom, x);
      changedTo = x;
    }
    opaque_ += becameOpaque;
    Touch(x0 + changedFrom, y, x0 + changedTo + 1, y + 1);
  }
  void Hash(std::size_t i, std::uint32_t v) {
    hashA_ += ScreenHashTermA(i, v);
    hashB_ += ScreenHashTermB(i, v);
  }
  void Unhash(std::size_t i, std::uint32_t v) {
    hashA_ -= ScreenHashTermA(i, v);
    hashB_ -= ScreenHashTermB(i, v);
  }
  std::int64_t W_;
  bool hashes_;
  ZeroedPixels pixels_;
  std::int64_t opaque_ = 0;
  std::uint64_t hashA_ = 0, hashB_ = 0;
  std::array<std::int64_t, 4> dirty_{0, 0, 0, 0};
};

// Draws the rows of one image, in stored order, onto the screen.
class RowPainter {
 public:
  RowPainter(int left, int top, int w, int h, bool interlaced, const Control& control, const std::uint32_t* colors,
             int colorCount, std::int64_t W, std::int64_t H, Screen* screen)
      : left_(left), top_(top), H_(H), span_(left < W ? std::min<std::int64_t>(w, W - left) : 0),
        rows_(h, interlaced), screen_(screen) {
    // Indices at or past the table (there are at most 256) are opaque
    // black and, when a table is there, reported; the transparent one
    // becomes 0, which the screen leaves alone.
    const int transparent = control.transparent ? control.transparentIndex : -1;
    for (int i = 0; i < 256; ++i) {
      const bool inTable = colors != nullptr && i < colorCount;
      lut_[i] = i == transparent ? 0 : inTable ? colors[i] : kOpaque;
      outside_[i] = i != transparent && colors != nullptr && !inTable;
    }
    firstOutside_ = colors != nullptr ? colorCount : 256;
  }
  bool Done() const { return rows_.Done(); }
  // Draws the next row from its first n indices (fewer than the width only
  // when the data ends inside the row).
  void Row(const std::uint8_t* indices, std::int64_t n) {
    const std::int64_t sy = std::int64_t{top_} + rows_.Row();
    const std::int64_t m = std::min(n, span_);
    if (sy < H_ && m > 0) {
      screen_->DrawSpan(left_, sy, indices, m, lut_.data());
      if (!outOfRange && firstOutside_ < 256) {
        // Exact test (the transparent index does not count) only when the
        // largest index says it may be needed.
        const std::uint8_t top = *std::max_element(indices, indices + m);
        if (top >= firstOutside_)
          for (std::int64_t i = 0; i < m; ++i) outOfRange |= outside_[indices[i]];
      }
    }
    rows_.Next();
  }
  bool outOfRange = false;

 private:
  std::int64_t left_, top_, H_;
  std::int64_t span_;  // pixels of a row that lie on the screen
  RowOrder rows_;
  std::array<std::uint32_t, 256> lut_;
  std::array<bool, 256> outside_;
  int firstOutside_;
  Screen* screen_;
};

// The LZW code table and the row being decoded, kept across the images of
// a file. A code's string is stored as its tail, its last 1 to 8 bytes,
// after the string of the code `jump` whose length is a multiple of 8: a
// string is written backwards 8 bytes per table step, straight into the row.
struct LzwDecoder {
  std::array<std::array<std::uint8_t, 8>, 4096> tail;
  std::array<std::uint16_t, 4096> jump, length;
  std::array<std::uint8_t, 4096> first;
  std::vector<std::uint8_t> row;

  // Writes the string of a code to out[0, length); up to 7 bytes after it
  // are overwritten too.
  void Write(int code, std::uint8_t* out) const {
    const int n = length[code];
    std::uint8_t* p = out + n - (((n - 1) & 7) + 1);
    std::memcpy(p, tail[code].data(), 8);
    int c = jump[code];
    while (p != out) {
      p -= 8;
      std::memcpy(p, tail[c].data(), 8);
      c = jump[c];
    }
  }
  // Makes `code` the string of `prev` followed by `byte`.
  void Add(int code, int prev, std::uint8_t byte) {
    const int n = length[prev];
    const int kept = ((n - 1) & 7) + 1;
    if (kept == 8) {
      tail[code][0] = byte;
      jump[code] = static_cast<std::uint16_t>(prev);
    } else {
      tail[code] = tail[prev];
      tail[code][kept] = byte;
      jump[code] = jump[prev];
    }
    length[code] = static_cast<std::uint16_t>(n + 1);
    first[code] = first[prev];
  }
};

// Decodes one image's LZW data through the painter. Returns whether the
// data gave every pixel of the image before an invalid code, an end code or
// the end of the data (other decoders may fill a damaged image differently).
// Pixels decoded before such a stop are drawn, also those of a row it cuts.
bool DecodeImage(int codeSize, const std::vector<std::uint8_t>& data, std::int64_t w, std::int64_t pixels,
                 LzwDecoder& lzw, RowPainter& out) {
  if (codeSize < 1 || codeSize > 8) return false;
  const int clear = 1 << codeSize, eoi = clear + 1;
  for (int i = 0; i < clear; ++i) {
    lzw.tail[i][0] = lzw.first[i] = static_cast<std::uint8_t>(i);
    lzw.jump[i] = 0;
    lzw.length[i] = 1;
  }
  // A row, room for the longest string (4096 bytes) past it, and the 8
  // bytes a write may overrun.
  lzw.row.resize(static_cast<std::size_t>(w) + 4096 + 8);
  std::uint8_t* const row = lzw.row.data();
  std::int64_t filled = 0;  // decoded bytes of the rows not yet drawn
  auto cutShort = [&] {
    if (filled > 0 && !out.Done()) out.Row(row, filled);
    return false;
  };
  int width = codeSize + 1, next = clear + 2, prev = -1;
  std::int64_t produced = 0;
  std::size_t bitPos = 0;
  const std::size_t totalBits = data.size() * 8;
  std::uint32_t acc = 0;
  int accBits = 0;
  std::size_t bytePos = 0;
  while (produced < pixels) {
    if (bitPos + static_cast<std::size_t>(width) > totalBits) return cutShort();
    while (accBits < width) {
      acc |= static_cast<std::uint32_t>(data[bytePos++]) << accBits;
      accBits += 8;
    }
    const int code = static_cast<int>(acc & ((1u << width) - 1));
    acc >>= width;
    accBits -= width;
    bitPos += static_cast<std::size_t>(width);
    if (code == clear) {
      width = codeSize + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    if (code == eoi) return cutShort();
    if (prev < 0) {
      if (code > eoi) return cutShort();
    } else {
      if (code > next || (code == next && next >= 4096)) return cutShort();
      if (next < 4096) {
        // Entered before the code is written: a code one past the table
        // is exactly this entry.
        lzw.Add(next, prev, code == next ? lzw.first[prev] : lzw.first[code]);
        ++next;
        if (next == (1 << width) && width < 12) ++width;
      }
    }
    lzw.Write(code, row + filled);
    filled += lzw.length[code];
    produced += lzw.length[code];
    prev = code;
    if (filled >= w) {
      std::int64_t at = 0;
      for (; filled - at >= w && !out.Done(); at += w) out.Row(row + at, w);
      if (out.Done()) break;  // the rest is past the image
      std::memmove(row, row + at, static_cast<std::size_t>(filled - at));
      filled -= at;
    }
  }
  return true;
}

std::vector<std::uint32_t> ReadColors(const std::uint8_t* rgb, int count) {
  std::vector<std::uint32_t> colors(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    colors[static_cast<std::size_t>(i)] = kOpaque | rgb[3 * i] | (rgb[3 * i + 1] << 8) | (rgb[3 * i + 2] << 16);
  return colors;
}

bool IsLoopApplication(const std::uint8_t* block, std::size_t n) {
  return n == 11 && (std::memcmp(block, "NETSCAPE2.0", 11) == 0 || std::memcmp(block, "ANIMEXTS1.0", 11) == 0);
}

}  // namespace

int EffectiveDelayCs(int delayCs) { return delayCs <= 1 ? 10 : delayCs; }

ScreenModelInfo ComposeScreens(std::span<const std::uint8_t> bytes, const ScreenSink& sink, const ScreenLimits& limits) {
  ScreenModelInfo info;
  if (bytes.size() < 6 || (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0)) {
    info.failed = true;
    info.message = "not a GIF87a/GIF89a file";
    return info;
  }
  ByteReader in(bytes);
  in.Take(6);
  if (!in.Has(7)) {
    info.failed = true;
    info.message = "no logical screen descriptor";
    return info;
  }
  info.width = in.LE16();
  info.height = in.LE16();
  const std::uint8_t packed = in.Byte();
  in.Byte();  // background index: never painted
  info.aspectByte = in.Byte();
  std::vector<std::uint32_t> global;
  if (packed & 0x80) {
    const int count = 2 << (packed & 7);
    if (!in.Has(3u * static_cast<std::size_t>(count))) {
      info.failed = true;
      info.message = "global colour table cut short";
      return info;
    }
    global = ReadColors(in.Take(3u * static_cast<std::size_t>(count)), count);
  }
  const std::int64_t W = info.width, H = info.height;
  if (W * H > limits.maxScreenPixels) {
    info.failed = true;
    info.message = "screen too large to compose";
    return info;
  }
  Screen screen(W, H, limits.hashes);
  std::vector<std::uint32_t> saved;
  Control control;
  // An image's data, copied whole for the decoder: never more than the
  // file, so taken at that size once rather than grown by doubling.
  std::vector<std::uint8_t> data;
  data.reserve(bytes.size());
  const auto lzw = std::make_unique<LzwDecoder>();

  // Where the last image's disposal changed the screen, and where the
  // image being composed is drawn.
  std::array<std::int64_t, 4> disposed{}, drawn{};
  auto emit = [&](int index, int delay) {
    ScreenFrame frame;
    frame.index = index;
    frame.delayCs = delay;
    frame.disposedX0 = static_cast<int>(disposed[0]), frame.disposedY0 = static_cast<int>(disposed[1]);
    frame.disposedX1 = static_cast<int>(disposed[2]), frame.disposedY1 = static_cast<int>(disposed[3]);
    frame.drawnX0 = static_cast<int>(drawn[0]), frame.drawnY0 = static_cast<int>(drawn[1]);
    frame.drawnX1 = static_cast<int>(drawn[2]), frame.drawnY1 = static_cast<int>(drawn[3]);
    disposed = {};
    drawn = {};
    frame.screen = screen.pixels();
    frame.width = info.width;
    frame.height = info.height;
    frame.hashA = screen.hashA();
    frame.hashB = screen.hashB();
    frame.opaquePixels = screen.opaque();
    const auto d = screen.TakeDirty();
    frame.dirtyX0 = d[0], frame.dirtyY0 = d[1], frame.dirtyX1 = d[2], frame.dirtyY1 = d[3];
    if (sink && !sink(frame)) {
      info.failed = true;
      if (info.message.empty()) info.message = "composition stopped";
      return false;
    }
    return true;
  };

  for (;;) {
    if (!in.Has(1)) {
      info.endedEarly = true;
      break;
    }
    const std::uint8_t type = in.Byte();
    if (type == 0x3B) break;
    if (type == 0x21) {
      if (!in.Has(1)) {
        info.endedEarly = true;
        break;
      }
      const std::uint8_t label = in.Byte();
      bool firstBlock = true, loopApp = false;
      const bool ok = in.SubBlocks([&](const std::uint8_t* b, std::size_t n) {
        if (firstBlock) {
          if (label == 0xF9 && n >= 4) {
            control.present = true;
            control.disposal = (b[0] >> 2) & 7;
            control.transparent = (b[0] & 1) != 0;
            control.delayCs = b[1] | (b[2] << 8);
            control.transparentIndex = b[3];
          } else if (label == 0xFF) {
            loopApp = IsLoopApplication(b, n);
          }
          firstBlock = false;
        } else if (loopApp && n >= 3 && b[0] == 1) {
          info.loopCount = b[1] | (b[2] << 8);
        }
      });
      if (!ok) {
        info.endedEarly = true;
        break;
      }
      continue;
    }
    if (type != 0x2C) {
      info.endedEarly = true;
      info.message = "unknown block";
      break;
    }
    if (W * H > 0 && info.imageCount >= limits.maxComposedPixels / (W * H)) {
      info.failed = true;
      info.message = "too many images to compose";
      break;
    }
    const int index = info.imageCount++;
    const int delay = control.present ? control.delayCs : 0;
    const int disposal = control.present ? control.disposal : 0;
    bool descOk = in.Has(9);
    int left = 0, top = 0, w = 0, h = 0;
    std::uint8_t imagePacked = 0;
    if (descOk) {
      left = in.LE16();
      top = in.LE16();
      w = in.LE16();
      h = in.LE16();
      imagePacked = in.Byte();
    }
    std::vector<std::uint32_t> local;
    if (descOk && (imagePacked & 0x80)) {
      const int count = 2 << (imagePacked & 7);
      descOk = in.Has(3u * static_cast<std::size_t>(count));
      if (descOk) local = ReadColors(in.Take(3u * static_cast<std::size_t>(count)), count);
    }
    descOk = descOk && in.Has(1);
    if (!descOk) {
      // Started but unreadable: shown with nothing drawn; reading ends.
      info.incompleteImage = info.endedEarly = true;
      info.message = "image " + std::to_string(index) + ": descriptor cut short";
      emit(index, delay);
      break;
    }
    const int codeSize = in.Byte();
    data.clear();
    const bool dataOk = in.SubBlocks([&](const std::uint8_t* b, std::size_t n) { data.insert(data.end(), b, b + n); });
    const std::vector<std::uint32_t>* colors = (imagePacked & 0x80) ? &local : (global.empty() ? nullptr : &global);
    if (colors == nullptr) info.missingColorTable = true;

    const std::int64_t x0 = std::clamp<std::int64_t>(left, 0, W), y0 = std::clamp<std::int64_t>(top, 0, H);
    const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{left} + w, 0, W);
    const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{top} + h, 0, H);
    const bool restores = disposal == 3 || disposal == 4;
    if (restores) screen.Save(x0, y0, x1, y1, saved);
    const std::int64_t pixels = std::int64_t{w} * h;
    if (pixels > limits.maxImagePixels) {
      info.failed = true;
      info.message = "image too large to compose";
      break;
    }
    if (pixels > 0) {
      drawn = {x0, y0, x1, y1};
      RowPainter painter(left, top, w, h, (imagePacked & 0x40) != 0, control, colors ? colors->data() : nullptr,
                         colors ? static_cast<int>(colors->size()) : 0, W, H, &screen);
      if (!DecodeImage(codeSize, data, w, pixels, *lzw, painter)) {
        info.incompleteImage = true;
        info.message = "image " + std::to_string(index) + ": invalid or short LZW data";
      }
      if (painter.outOfRange) info.outOfRangeIndex = true;
    }
    if (!dataOk) {
      info.incompleteImage = info.endedEarly = true;
      info.message = "image " + std::to_string(index) + ": data cut short";
    }
    if (!emit(index, delay)) break;
    if (disposal == 2) {
      screen.ClearRect(x0, y0, x1, y1);
      disposed = {x0, y0, x1, y1};
    } else if (restores) {
      screen.Restore(x0, y0, x1, y1, saved);
      disposed = {x0, y0, x1, y1};
    }
    control = Control{};
    if (!dataOk) break;
  }
  return info;
}

void AppendToTimeline(ScreenTimeline& timeline, const ScreenFrame& frame) {
  const std::uint64_t a = frame.hashA, b = frame.hashB;
  const int duration = EffectiveDelayCs(frame.delayCs);
  auto& e = timeline.entries;
  if (!e.empty() && e.back().hashA == a && e.back().hashB == b) {
    e.back().durationCs += duration;
    e.back().writtenCs += frame.delayCs;
    return;
  }
  e.push_back({a, b, duration, frame.delayCs, frame.index});
}

ScreenTimeline BuildScreenTimeline(std::span<const std::uint8_t> bytes, const ScreenLimits& limits) {
  ScreenTimeline timeline;
  timeline.info = ComposeScreens(bytes, [&](const ScreenFrame& frame) {
    AppendToTimeline(timeline, frame);
    return true;
  }, limits);
  return timeline;
}

std::string CompareScreenTimelines(const ScreenTimeline& source, const ScreenTimeline& result) {
  std::ostringstream out;
  if (source.info.failed) return "the source does not compose: " + source.info.message;
  if (result.info.failed) return "the result does not compose: " + result.info.message;
  if (!result.info.Unambiguous()) return "the result is damaged: " + result.info.message;
  if (source.info.width != result.info.width || source.info.height != result.info.height) {
    out << "screen " << source.info.width << "x" << source.info.height << " became " << result.info.width << "x"
        << result.info.height;
    return out.str();
  }
  const auto& s = source.entries;
  const auto& r = result.entries;
  for (std::size_t i = 0; i < std::min(s.size(), r.size()); ++i) {
    if (s[i].hashA != r[i].hashA || s[i].hashB != r[i].hashB) {
      out << "picture " << i << " differs (source image " << s[i].firstImage << ", result image " << r[i].firstImage
          << ")";
      return out.str();
    }
  }
  if (s.size() != r.size()) {
    out << "the source shows " << s.size() << " pictures, the result " << r.size();
    return out.str();
  }
  if (s.size() <= 1) return {};  // a still: its time and looping do not show
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i].durationCs != r[i].durationCs) {
      out << "picture " << i << " shown " << s[i].durationCs << " cs in the source, " << r[i].durationCs
          << " cs in the result";
      return out.str();
    }
    if (s[i].writtenCs != r[i].writtenCs) {
      out << "picture " << i << " has delays of " << s[i].writtenCs << " cs in the source, " << r[i].writtenCs
          << " cs in the result";
      return out.str();
    }
  }
  if (source.info.loopCount != result.info.loopCount) return "the loop count differs";
  return {};
}

}  // namespace tv
