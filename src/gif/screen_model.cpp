#include "gif/screen_model.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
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
  std::span<const std::uint8_t> Rest() const { return d_.subspan(p_); }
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
    if (dirty_.Empty()) {
      dirty_ = ScreenRect(x0, y0, x1, y1);
      return;
    }
    dirty_.left = std::min(dirty_.left, static_cast<std::int32_t>(x0));
    dirty_.top = std::min(dirty_.top, static_cast<std::int32_t>(y0));
    dirty_.right = std::max(dirty_.right, static_cast<std::int32_t>(x1));
    dirty_.bottom = std::max(dirty_.bottom, static_cast<std::int32_t>(y1));
  }
  // Copies a rectangle out, and back (restoring what a frame drew over).
  void Save(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::vector<std::uint32_t>& out) const {
    out.clear();
    out.reserve(static_cast<std::size_t>((x1 - x0) * (y1 - y0)));  // at most a screen, never grown by doubling
    for (std::int64_t y = y0; y < y1; ++y)
      out.insert(out.end(), pixels_.begin() + y * W_ + x0, pixels_.begin() + y * W_ + x1);
  }
  void Restore(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
               const std::vector<std::uint32_t>& in) {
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
      : left_(left),
        top_(top),
        w_(w),
        H_(H),
        span_(left < W ? std::min<std::int64_t>(w, W - left) : 0),
        rows_(h, interlaced),
        screen_(screen) {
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

namespace {

// An image descriptor with its local colour table.
struct ImageHeader {
  int left = 0, top = 0, w = 0, h = 0;
  std::uint8_t packed = 0;
  std::vector<std::uint32_t> local;
};

// Reads a file block by block and composes its images on the screen,
// handing each picture to the sink.
class Composer {
 public:
  Composer(std::span<const std::uint8_t> bytes, const ScreenSink& sink, const ScreenLimits& limits)
      : in_(bytes), sink_(sink), limits_(limits) {}
  ScreenModelInfo Run();

 private:
  bool Fail(const char* message) {
    info_.failed = true;
    info_.message = message;
    return false;
  }
  bool ReadScreen(std::span<const std::uint8_t> bytes);
  bool Extension();
  bool Image();
  bool ReadHeader(ImageHeader& image);
  void Draw(const ImageHeader& image, int codeSize, int index, const std::vector<std::uint32_t>* colors);
  bool Emit(int index, int delay);

  ByteReader in_;
  const ScreenSink& sink_;
  const ScreenLimits& limits_;
  ScreenModelInfo info_;
  std::vector<std::uint32_t> global_;
  std::optional<Screen> screen_;
  std::vector<std::uint32_t> saved_;
  Control control_;
  // An image's data, copied whole for the decoder: never more than the
  // file, so taken at that size once rather than grown by doubling.
  std::vector<std::uint8_t> data_;
  std::unique_ptr<LzwDecoder> lzw_;  // 60 KiB: not on the stack
  // Where the last image's disposal changed the screen, and where the
  // image being composed is drawn.
  Rect disposed_, drawn_;
};

ScreenModelInfo Composer::Run() {
  if (!ReadScreen(in_.Rest())) return info_;
  for (;;) {
    if (!in_.Has(1)) {
      info_.endedEarly = true;
      break;
    }
    const std::uint8_t type = in_.Byte();
    if (type == kTrailer) break;
    if (type == kExtensionIntroducer) {
      if (!Extension()) break;
      continue;
    }
    if (type != kImageSeparator) {
      info_.endedEarly = true;
      info_.message = "unknown block";
      break;
    }
    if (!Image()) break;
  }
  return info_;
}

// The header, the logical screen descriptor and the global colour table;
// false when the file cannot be composed.
bool Composer::ReadScreen(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 6 || (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0))
    return Fail("not a GIF87a/GIF89a file");
  in_.Take(6);
  if (!in_.Has(7)) return Fail("no logical screen descriptor");
  info_.width = in_.LE16();
  info_.height = in_.LE16();
  const std::uint8_t packed = in_.Byte();
  in_.Byte();  // background index: never painted
  info_.aspectByte = in_.Byte();
  if (packed & 0x80) {
    const int count = 2 << (packed & 7);
    if (!in_.Has(3u * static_cast<std::size_t>(count))) return Fail("global colour table cut short");
    global_ = ReadColors(in_.Take(3u * static_cast<std::size_t>(count)), count);
  }
  const std::int64_t W = info_.width, H = info_.height;
  if (W * H > limits_.maxScreenPixels) return Fail("screen too large to compose");
  screen_.emplace(W, H, limits_.hashes);
  data_.reserve(bytes.size());
  lzw_ = std::make_unique<LzwDecoder>();
  return true;
}

// An extension after its introducer: a graphic control for the next image
// or a loop count; false when the file ends inside it.
bool Composer::Extension() {
  if (!in_.Has(1)) {
    info_.endedEarly = true;
    return false;
  }
  const std::uint8_t label = in_.Byte();
  bool firstBlock = true, loopApp = false;
  const bool ok = in_.SubBlocks([&](const std::uint8_t* b, std::size_t n) {
    if (firstBlock) {
      if (label == kGraphicControlLabel && n >= 4) {
        control_.present = true;
        control_.disposal = (b[0] >> 2) & 7;
        control_.transparent = (b[0] & 1) != 0;
        control_.delayCs = b[1] | (b[2] << 8);
        control_.transparentIndex = b[3];
      } else if (label == kApplicationLabel) {
        loopApp = IsLoopingApplication({b, n});
      }
      firstBlock = false;
    } else if (loopApp && n >= 3 && b[0] == 1) {
      info_.loopCount = b[1] | (b[2] << 8);
    }
  });
  if (!ok) info_.endedEarly = true;
  return ok;
}

// The image descriptor and local table; false when they are cut short.
bool Composer::ReadHeader(ImageHeader& image) {
  if (!in_.Has(9)) return false;
  image.left = in_.LE16();
  image.top = in_.LE16();
  image.w = in_.LE16();
  image.h = in_.LE16();
  image.packed = in_.Byte();
  if (image.packed & 0x80) {
    const int count = 2 << (image.packed & 7);
    if (!in_.Has(3u * static_cast<std::size_t>(count))) return false;
    image.local = ReadColors(in_.Take(3u * static_cast<std::size_t>(count)), count);
  }
  return in_.Has(1);
}

// An image after its separator: drawn, handed on, then disposed of; false
// when reading ends with it.
bool Composer::Image() {
  const std::int64_t W = info_.width, H = info_.height;
  if (W * H > 0 && info_.imageCount >= limits_.maxComposedPixels / (W * H)) return Fail("too many images to compose");
  const int index = info_.imageCount++;
  const int delay = control_.present ? control_.delayCs : 0;
  const int disposal = control_.present ? control_.disposal : 0;
  ImageHeader image;
  if (!ReadHeader(image)) {
    // Started but unreadable: shown with nothing drawn; reading ends.
    info_.incompleteImage = info_.endedEarly = true;
    info_.message = "image " + std::to_string(index) + ": descriptor cut short";
    Emit(index, delay);
    return false;
  }
  const int codeSize = in_.Byte();
  data_.clear();
  const bool dataOk = in_.SubBlocks([&](const std::uint8_t* b, std::size_t n) { data_.insert(data_.end(), b, b + n); });
  const std::vector<std::uint32_t>* colors =
      (image.packed & 0x80) ? &image.local : (global_.empty() ? nullptr : &global_);
  if (colors == nullptr) info_.missingColorTable = true;
  const Rect onScreen =
      ScreenRect(std::clamp<std::int64_t>(image.left, 0, W), std::clamp<std::int64_t>(image.top, 0, H),
                 std::clamp<std::int64_t>(std::int64_t{image.left} + image.w, 0, W),
                 std::clamp<std::int64_t>(std::int64_t{image.top} + image.h, 0, H));
  const bool restores = disposal == 3 || disposal == 4;
  if (restores) screen_->Save(onScreen.left, onScreen.top, onScreen.right, onScreen.bottom, saved_);
  if (std::int64_t{image.w} * image.h > limits_.maxImagePixels) return Fail("image too large to compose");
  if (std::int64_t{image.w} * image.h > 0) {
    drawn_ = onScreen;
    Draw(image, codeSize, index, colors);
  }
  if (!dataOk) {
    info_.incompleteImage = info_.endedEarly = true;
    info_.message = "image " + std::to_string(index) + ": data cut short";
  }
  if (!Emit(index, delay)) return false;
  if (disposal == 2) {
    screen_->ClearRect(onScreen.left, onScreen.top, onScreen.right, onScreen.bottom);
    disposed_ = onScreen;
  } else if (restores) {
    screen_->Restore(onScreen.left, onScreen.top, onScreen.right, onScreen.bottom, saved_);
    disposed_ = onScreen;
  }
  control_ = Control{};
  return dataOk;
}

void Composer::Draw(const ImageHeader& image, int codeSize, int index, const std::vector<std::uint32_t>* colors) {
  RowPainter painter(image.left, image.top, image.w, image.h, (image.packed & 0x40) != 0, control_,
                     colors ? colors->data() : nullptr, colors ? static_cast<int>(colors->size()) : 0, info_.width,
                     info_.height, &*screen_);
  // Code sizes past 8 hold no pixel code above 255 that a browser would
  // draw: such data is damaged.
  if (codeSize > 8 || !lzw_->Decode(codeSize, data_, std::int64_t{image.w} * image.h, painter)) {
    info_.incompleteImage = true;
    info_.message = "image " + std::to_string(index) + ": invalid or short LZW data";
  }
  if (painter.outOfRange) info_.outOfRangeIndex = true;
}

bool Composer::Emit(int index, int delay) {
  ScreenFrame frame;
  frame.index = index;
  frame.delayCs = delay;
  frame.disposed = std::exchange(disposed_, Rect{});
  frame.drawn = std::exchange(drawn_, Rect{});
  frame.screen = screen_->pixels();
  frame.width = info_.width;
  frame.height = info_.height;
  frame.hashA = screen_->hashA();
  frame.hashB = screen_->hashB();
  frame.opaquePixels = screen_->opaque();
  frame.dirty = screen_->TakeDirty();
  if (sink_ && !sink_(frame)) {
    info_.failed = true;
    if (info_.message.empty()) info_.message = "composition stopped";
    return false;
  }
  return true;
}

}  // namespace

ScreenModelInfo ComposeScreens(std::span<const std::uint8_t> bytes, const ScreenSink& sink,
                               const ScreenLimits& limits) {
  return Composer(bytes, sink, limits).Run();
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
  timeline.info = ComposeScreens(
      bytes,
      [&](const ScreenFrame& frame) {
        AppendToTimeline(timeline, frame);
        return true;
      },
      limits);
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
