#include "gif/screen_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <sstream>
#include <utility>

#include "gif/gif_reader.h"
#include "gif/interlace.h"
#include "gif/lzw_decoder.h"
#include "gif/zeroed_pixels.h"

namespace tv {
namespace {

using namespace gif_format;

constexpr std::uint32_t kOpaque = 0xFF000000u;

// Positions on the screen (at most 65535) as a Rect.
Rect ScreenRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
          static_cast<std::int32_t>(y1)};
}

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
    dirty_ = Union(dirty_, ScreenRect(x0, y0, x1, y1));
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
  // The changed rectangle, emptied by the call.
  Rect TakeDirty() { return std::exchange(dirty_, Rect{}); }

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
  Rect dirty_;
};

// Draws the indices of one image, in stored order, onto the screen.
class RowPainter final : public LzwPixelSink {
 public:
  RowPainter(int left, int top, int w, int h, bool interlaced, const Control& control, const std::uint32_t* colors,
             int colorCount, std::int64_t W, std::int64_t H, Screen* screen)
      : left_(left), top_(top), w_(w), H_(H), span_(left < W ? std::min<std::int64_t>(w, W - left) : 0),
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
  // The next n indices, from where the last run ended.
  void Pixels(const std::uint8_t* indices, std::int64_t n) override {
    while (n > 0 && !rows_.Done()) {
      const std::int64_t k = std::min(n, w_ - x_);
      Draw(indices, k);
      indices += k;
      n -= k;
      x_ += k;
      if (x_ == w_) {
        x_ = 0;
        rows_.Next();
      }
    }
  }
  bool outOfRange = false;

 private:
  // Draws k indices of the current row from x_ on, as far as the screen
  // reaches.
  void Draw(const std::uint8_t* indices, std::int64_t k) {
    const std::int64_t sy = std::int64_t{top_} + rows_.Row();
    const std::int64_t m = std::min(x_ + k, span_) - x_;
    if (sy >= H_ || m <= 0) return;
    screen_->DrawSpan(left_ + x_, sy, indices, m, lut_.data());
    if (!outOfRange && firstOutside_ < 256) {
      // Exact test (the transparent index does not count) only when the
      // largest index says it may be needed.
      const std::uint8_t top = *std::max_element(indices, indices + m);
      if (top >= firstOutside_)
        for (std::int64_t i = 0; i < m; ++i) outOfRange |= outside_[indices[i]];
    }
  }

  std::int64_t left_, top_, w_, H_;
  std::int64_t span_;  // pixels of a row that lie on the screen
  std::int64_t x_ = 0;
  StoredRowOrder rows_;
  std::array<std::uint32_t, 256> lut_;
  std::array<bool, 256> outside_;
  int firstOutside_;
  Screen* screen_;
};

std::vector<std::uint32_t> ReadColors(const std::uint8_t* rgb, int count) {
  std::vector<std::uint32_t> colors(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    colors[static_cast<std::size_t>(i)] = kOpaque | rgb[3 * i] | (rgb[3 * i + 1] << 8) | (rgb[3 * i + 2] << 16);
  return colors;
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
  const auto lzw = std::make_unique<LzwDecoder>();  // 60 KiB: not on the stack

  // Where the last image's disposal changed the screen, and where the
  // image being composed is drawn.
  Rect disposed, drawn;
  auto emit = [&](int index, int delay) {
    ScreenFrame frame;
    frame.index = index;
    frame.delayCs = delay;
    frame.disposed = std::exchange(disposed, Rect{});
    frame.drawn = std::exchange(drawn, Rect{});
    frame.screen = screen.pixels();
    frame.width = info.width;
    frame.height = info.height;
    frame.hashA = screen.hashA();
    frame.hashB = screen.hashB();
    frame.opaquePixels = screen.opaque();
    frame.dirty = screen.TakeDirty();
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
    if (type == kTrailer) break;
    if (type == kExtensionIntroducer) {
      if (!in.Has(1)) {
        info.endedEarly = true;
        break;
      }
      const std::uint8_t label = in.Byte();
      bool firstBlock = true, loopApp = false;
      const bool ok = in.SubBlocks([&](const std::uint8_t* b, std::size_t n) {
        if (firstBlock) {
          if (label == kGraphicControlLabel && n >= 4) {
            control.present = true;
            control.disposal = (b[0] >> 2) & 7;
            control.transparent = (b[0] & 1) != 0;
            control.delayCs = b[1] | (b[2] << 8);
            control.transparentIndex = b[3];
          } else if (label == kApplicationLabel) {
            loopApp = IsLoopingApplication({b, n});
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
    if (type != kImageSeparator) {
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
      drawn = ScreenRect(x0, y0, x1, y1);
      RowPainter painter(left, top, w, h, (imagePacked & 0x40) != 0, control, colors ? colors->data() : nullptr,
                         colors ? static_cast<int>(colors->size()) : 0, W, H, &screen);
      // Code sizes past 8 hold no pixel code above 255 that a browser
      // would draw: such data is damaged.
      if (codeSize > 8 || !lzw->Decode(codeSize, data, pixels, painter)) {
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
      disposed = ScreenRect(x0, y0, x1, y1);
    } else if (restores) {
      screen.Restore(x0, y0, x1, y1, saved);
      disposed = ScreenRect(x0, y0, x1, y1);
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
