#include "gifopt/thorough_gif.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "base/limits.h"
#include "gifopt/screen_model.h"

namespace tv {
namespace {

using Canvas = std::vector<std::uint32_t>;

std::atomic<ThoroughFault> gFault{nullptr};

// ---- LZW ------------------------------------------------------------------

// Strings are found in an open-addressed table keyed by (prefix code,
// index); a generation number empties the table in constant time.
class LzwTable {
 public:
  LzwTable() : key_(kSlots), gen_(kSlots, 0), code_(kSlots) {}
  void Clear() { ++generation_; }
  // The slot of (prefix, index): holding it, or the empty slot for it.
  std::size_t Find(std::uint32_t key, bool& found) const {
    std::size_t slot = (key * 2654435761u) >> (32 - kBits);
    for (;;) {
      if (gen_[slot] != generation_) {
        found = false;
        return slot;
      }
      if (key_[slot] == key) {
        found = true;
        return slot;
      }
      slot = (slot + 1) & (kSlots - 1);
    }
  }
  std::uint16_t Code(std::size_t slot) const { return code_[slot]; }
  void Put(std::size_t slot, std::uint32_t key, std::uint16_t code) {
    key_[slot] = key;
    gen_[slot] = generation_;
    code_[slot] = code;
  }

 private:
  static constexpr int kBits = 13;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  std::vector<std::uint32_t> key_;
  std::vector<std::uint32_t> gen_;
  std::vector<std::uint16_t> code_;
  std::uint32_t generation_ = 1;
};

// Writes codes least significant bit first and keeps the decoder's code
// width: it follows the decoder's table, which lags the encoder's by one
// entry.
class CodeWriter {
 public:
  CodeWriter(int codeSize, std::vector<std::uint8_t>& bytes) : codeSize_(codeSize), bytes_(bytes) { Reset(); }
  void Reset() {
    width_ = codeSize_ + 1;
    decoderNext_ = (1 << codeSize_) + 2;
    afterClear_ = true;
  }
  void Put(int code) {
    acc_ |= static_cast<std::uint64_t>(code) << bits_;
    bits_ += width_;
    while (bits_ >= 8) {
      bytes_.push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  void Clear() {
    Put(1 << codeSize_);
    Reset();
  }
  // A code that stands for pixels; the decoder adds an entry for each but
  // the first after a Clear.
  void Data(int code) {
    Put(code);
    if (afterClear_) {
      afterClear_ = false;
    } else if (decoderNext_ < 4096) {
      ++decoderNext_;
      if (decoderNext_ == (1 << width_) && width_ < 12) ++width_;
    }
  }
  void Finish() {
    Put((1 << codeSize_) + 1);
    if (bits_ > 0) bytes_.push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    bits_ = 0;
  }

 private:
  int codeSize_;
  std::vector<std::uint8_t>& bytes_;
  std::uint64_t acc_ = 0;
  int bits_ = 0;
  int width_ = 0;
  int decoderNext_ = 0;
  bool afterClear_ = true;
};

void EncodeCodes(std::span<const std::uint8_t> indices, int codeSize, std::vector<std::uint8_t>& data) {
  static thread_local LzwTable table;
  table.Clear();
  CodeWriter writer(codeSize, data);
  writer.Clear();
  if (indices.empty()) {
    writer.Finish();
    return;
  }
  const int clear = 1 << codeSize;
  int next = clear + 2;
  std::uint32_t prefix = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const std::uint8_t c = indices[i];
    const std::uint32_t key = (prefix << 8) | c;
    bool found = false;
    const std::size_t slot = table.Find(key, found);
    if (found) {
      prefix = table.Code(slot);
      continue;
    }
    writer.Data(static_cast<int>(prefix));
    if (next < 4096) {
      table.Put(slot, key, static_cast<std::uint16_t>(next++));
    } else {
      writer.Clear();
      table.Clear();
      next = clear + 2;
    }
    prefix = c;
  }
  writer.Data(static_cast<int>(prefix));
  writer.Finish();
}

// ---- Colours ----------------------------------------------------------------

// Index of each colour of a palette of up to 256 opaque colours.
class ColorIndex {
 public:
  ColorIndex() { Reset(); }
  void Reset() {
    keys_.fill(0);
    count_ = 0;
  }
  int count() const { return count_; }
  // -1 when absent.
  int Find(std::uint32_t color) const {
    std::size_t slot = Slot(color);
    while (keys_[slot] != 0) {
      if (keys_[slot] == color) return values_[slot];
      slot = (slot + 1) & (kSlots - 1);
    }
    return -1;
  }
  // Adds color with index value; false when the table is full.
  bool Add(std::uint32_t color, int value) {
    if (count_ >= 256) return false;
    std::size_t slot = Slot(color);
    while (keys_[slot] != 0) slot = (slot + 1) & (kSlots - 1);
    keys_[slot] = color;
    values_[slot] = static_cast<std::uint8_t>(value);
    ++count_;
    return true;
  }

 private:
  static constexpr std::size_t kSlots = 1024;
  static std::size_t Slot(std::uint32_t c) { return (c * 2654435761u) >> 22; }
  std::array<std::uint32_t, kSlots> keys_{};
  std::array<std::uint8_t, kSlots> values_{};
  int count_ = 0;
};

int BitsFor(int count) {
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  return bits;
}

void PutLE16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutColorTable(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& colors, int bits) {
  for (int i = 0; i < (1 << bits); ++i) {
    const std::uint32_t c = i < static_cast<int>(colors.size()) ? colors[static_cast<std::size_t>(i)] : 0;
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c >> 16));
  }
}

// ---- Planning -------------------------------------------------------------

struct Rect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  int Width() const { return x1 - x0; }
  int Height() const { return y1 - y0; }
};

Rect Union(const Rect& a, const Rect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// How the pixels that need not change (the screen already shows them) are
// written.
enum class FreeFill {
  Transparent,  // transparent index
  Colour,       // their own colour (transparent where there is none)
  Runs,         // the index before them where that shows the same, for longer strings
};
constexpr FreeFill kFills[] = {FreeFill::Transparent, FreeFill::Colour, FreeFill::Runs};

// One image as it would be written, without its graphic control block.
struct Image {
  bool ok = false;
  Rect rect;
  bool transparent = false;
  std::uint8_t transparentIndex = 0;
  std::vector<std::uint8_t> block;  // descriptor, local table, LZW data
};

enum Disposal { kKeep = 0, kClear = 2, kRestore = 3 };

class Planner {
 public:
  Planner(int width, int height, std::span<const std::uint32_t> globalColors)
      : W_(width), H_(height), global_(globalColors.begin(), globalColors.end()) {
    if (!global_.empty()) {
      // Index 0 is the transparent one; colours follow in order.
      for (std::size_t i = 0; i < global_.size(); ++i) globalIndex_.Add(global_[i], static_cast<int>(i) + 1);
    }
  }
  bool UsesGlobal() const { return !global_.empty(); }
  int GlobalBits() const { return BitsFor(static_cast<int>(global_.size()) + 1); }
  void GlobalTable(std::vector<std::uint8_t>& out) const {
    std::vector<std::uint32_t> colors;
    colors.push_back(0);
    colors.insert(colors.end(), global_.begin(), global_.end());
    PutColorTable(out, colors, GlobalBits());
  }

  // The rectangle of pixels where shown differs from target; a 1 x 1
  // rectangle when none does (a frame must have a pixel).
  Rect Changes(const Canvas& shown, const Canvas& target) const {
    Rect r{W_, H_, 0, 0};
    for (int y = 0; y < H_; ++y) {
      const std::uint32_t* a = &shown[static_cast<std::size_t>(y) * W_];
      const std::uint32_t* b = &target[static_cast<std::size_t>(y) * W_];
      int x = 0;
      while (x < W_ && a[x] == b[x]) ++x;
      if (x == W_) continue;
      int xe = W_ - 1;
      while (a[xe] == b[xe]) --xe;
      r.x0 = std::min(r.x0, x);
      r.x1 = std::max(r.x1, xe + 1);
      r.y0 = std::min(r.y0, y);
      r.y1 = y + 1;
    }
    if (r.Empty()) return {0, 0, 1, 1};
    return r;
  }

  // Whether target can be shown by drawing over shown: no pixel has to
  // become transparent.
  bool Drawable(const Canvas& shown, const Canvas& target) const {
    for (std::size_t i = 0; i < target.size(); ++i)
      if (target[i] == 0 && shown[i] != 0) return false;
    return true;
  }

  // The smallest encoding of target drawn over shown within r.
  Image Encode(const Canvas& shown, const Canvas& target, const Rect& r) {
    Image best;
    for (FreeFill fill : kFills) {
      Image candidate = EncodeWith(shown, target, r, fill);
      if (candidate.ok && (!best.ok || candidate.block.size() < best.block.size())) best = std::move(candidate);
    }
    return best;
  }

 private:
  Image EncodeWith(const Canvas& shown, const Canvas& target, const Rect& r, FreeFill fill) {
    Image image;
    image.rect = r;
    const int w = r.Width(), h = r.Height();
    values_.resize(static_cast<std::size_t>(w) * h);
    bool anyTransparent = false;
    std::size_t k = 0;
    std::uint32_t previous = 0;
    for (int y = r.y0; y < r.y1; ++y) {
      const std::uint32_t* s = &shown[static_cast<std::size_t>(y) * W_];
      const std::uint32_t* t = &target[static_cast<std::size_t>(y) * W_];
      for (int x = r.x0; x < r.x1; ++x, ++k) {
        std::uint32_t v;
        if (s[x] != t[x]) {
          v = t[x];  // opaque: the plan never asks to draw transparency
        } else if (fill == FreeFill::Transparent) {
          v = 0;
        } else if (fill == FreeFill::Colour) {
          v = t[x];
        } else {
          v = (previous == 0 || previous == t[x]) ? previous : t[x];
        }
        anyTransparent = anyTransparent || v == 0;
        values_[k] = v;
        previous = v;
      }
    }
    // Indices: the global palette's, or a local palette of the colours in
    // order of appearance, transparent first.
    indices_.resize(values_.size());
    std::vector<std::uint32_t> local;
    int highest = 0;
    if (UsesGlobal()) {
      for (std::size_t i = 0; i < values_.size(); ++i) {
        const int index = values_[i] == 0 ? 0 : globalIndex_.Find(values_[i]);
        if (index < 0) return image;
        indices_[i] = static_cast<std::uint8_t>(index);
        highest = std::max(highest, index);
      }
      image.transparent = anyTransparent;
    } else {
      localIndex_.Reset();
      const int base = anyTransparent ? 1 : 0;
      if (anyTransparent) local.push_back(0);
      std::uint32_t lastColor = 0;
      int lastIndex = 0;
      for (std::size_t i = 0; i < values_.size(); ++i) {
        const std::uint32_t v = values_[i];
        int index;
        if (v == 0) {
          index = 0;
        } else if (v == lastColor) {
          index = lastIndex;
        } else {
          index = localIndex_.Find(v);
          if (index < 0) {
            index = static_cast<int>(local.size());
            if (index > 255 || !localIndex_.Add(v, index)) return image;
            local.push_back(v);
          }
          lastColor = v;
          lastIndex = index;
        }
        indices_[i] = static_cast<std::uint8_t>(index);
      }
      (void)base;
      highest = static_cast<int>(local.size()) - 1;
      image.transparent = anyTransparent;
    }
    auto& out = image.block;
    out.push_back(0x2C);
    PutLE16(out, r.x0);
    PutLE16(out, r.y0);
    PutLE16(out, w);
    PutLE16(out, h);
    int codeSize;
    if (UsesGlobal()) {
      out.push_back(0);
      codeSize = std::max(2, BitsFor(highest + 1));
    } else {
      const int bits = BitsFor(static_cast<int>(local.size()));
      out.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1)));
      PutColorTable(out, local, bits);
      codeSize = std::max(2, bits);
    }
    EncodeLzwImage(indices_, codeSize, out);
    image.ok = true;
    return image;
  }

  int W_, H_;
  std::vector<std::uint32_t> global_;
  ColorIndex globalIndex_;
  ColorIndex localIndex_;
  std::vector<std::uint32_t> values_;
  std::vector<std::uint8_t> indices_;
};

// A picture of the source: a run of images that show the same screen.
struct Picture {
  int firstImage = 0;
  int images = 0;
  int delayCs = 0;  // as stored for a single image, else the summed effective time
};

void PutControl(std::vector<std::uint8_t>& out, int disposal, int delayCs, bool transparent, int transparentIndex) {
  const std::uint8_t block[] = {0x21, 0xF9, 4,
                                static_cast<std::uint8_t>((disposal << 2) | (transparent ? 1 : 0)),
                                static_cast<std::uint8_t>(delayCs), static_cast<std::uint8_t>(delayCs >> 8),
                                static_cast<std::uint8_t>(transparent ? transparentIndex : 0), 0};
  out.insert(out.end(), block, block + sizeof block);
}

ScreenLimits LimitsForThorough() {
  ScreenLimits limits;
  limits.maxImagePixels = MaxFramePixels();
  return limits;
}

}  // namespace

void EncodeLzwImage(std::span<const std::uint8_t> indices, int codeSize, std::vector<std::uint8_t>& out) {
  static thread_local std::vector<std::uint8_t> data;
  data.clear();
  EncodeCodes(indices, codeSize, data);
  out.push_back(static_cast<std::uint8_t>(codeSize));
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
}

namespace {

struct SourceSurvey {
  ScreenTimeline timeline;
  std::vector<Picture> pictures;
  std::vector<std::uint32_t> colors;  // opaque colours in order of appearance
  bool tooManyColors = false;
};

// First pass over the source: its timeline, its pictures and its colours.
SourceSurvey Survey(std::span<const std::uint8_t> source, const ScreenLimits& limits) {
  SourceSurvey s;
  ColorIndex seen;
  s.timeline.info = ComposeScreens(source, [&](const ScreenFrame& frame) {
    const std::size_t before = s.timeline.entries.size();
    AppendToTimeline(s.timeline, frame);
    if (s.timeline.entries.size() > before) {
      s.pictures.push_back({frame.index, 1, frame.delayCs});
      if (!s.tooManyColors) {
        std::uint32_t last = 0;
        for (std::uint32_t c : frame.screen) {
          if (c == 0 || c == last) continue;
          last = c;
          if (seen.Find(c) >= 0) continue;
          if (s.colors.size() >= 255) {
            s.tooManyColors = true;
            break;
          }
          seen.Add(c, 0);
          s.colors.push_back(c);
        }
      }
    } else {
      Picture& p = s.pictures.back();
      if (p.images == 1) p.delayCs = EffectiveDelayCs(p.delayCs);
      p.images += 1;
      p.delayCs += EffectiveDelayCs(frame.delayCs);
    }
    return true;
  }, limits);
  return s;
}

}  // namespace

ThoroughPlan PlanThoroughGif(std::span<const std::uint8_t> source) {
  ThoroughPlan plan;
  const ScreenLimits limits = LimitsForThorough();
  SourceSurvey survey = Survey(source, limits);
  const ScreenModelInfo& info = survey.timeline.info;
  if (!info.Unambiguous()) {
    plan.why = "the source does not define one animation (" + info.message + ")";
    return plan;
  }
  const int W = info.width, H = info.height;
  if (W <= 0 || H <= 0 || survey.pictures.empty()) {
    plan.why = "the source shows nothing";
    return plan;
  }
  const bool still = survey.pictures.size() == 1;
  for (const Picture& p : survey.pictures)
    if (!still && p.delayCs > 65535) {
      plan.why = "a picture is shown longer than one frame can say";
      return plan;
    }
  // The canvases of the plan (and the composition's two) against the
  // file's memory budget.
  const std::int64_t canvasBytes = std::int64_t{W} * H * 4;
  if (!ReserveDocumentBytes(FileReservedBytes() + 10 * canvasBytes)) {
    plan.why = "the screen is too large for the thorough mode's memory";
    return plan;
  }

  std::span<const std::uint32_t> globalColors;
  if (!survey.tooManyColors) globalColors = survey.colors;
  Planner planner(W, H, globalColors);
  std::vector<std::uint8_t> frames;
  bool anyControl = false;
  bool failed = false;

  // Pending: the last picture, not yet written, since its disposal depends
  // on the next one.
  const std::size_t n = W * static_cast<std::size_t>(H);
  Canvas before(n, 0), target(n, 0), next(n, 0), keepState, clearState;
  Image pendingImage;
  int pendingDelay = 0;
  bool havePending = false;
  std::size_t pictureAt = 0;

  auto writeFrame = [&](const Image& image, int disposal, int delay) {
    if (image.transparent || delay != 0 || disposal != kKeep) {
      PutControl(frames, disposal, delay, image.transparent, image.transparentIndex);
      anyControl = true;
    }
    frames.insert(frames.end(), image.block.begin(), image.block.end());
  };

  const ScreenModelInfo second = ComposeScreens(source, [&](const ScreenFrame& frame) {
    if (pictureAt >= survey.pictures.size() || frame.index != survey.pictures[pictureAt].firstImage) return true;
    const int delay = still ? 0 : survey.pictures[pictureAt].delayCs;
    ++pictureAt;
    std::copy(frame.screen.begin(), frame.screen.end(), next.begin());
    if (!havePending) {
      pendingImage = planner.Encode(before, next, planner.Changes(before, next));
      if (!pendingImage.ok) {
        failed = true;
        return false;
      }
      target.swap(next);
      pendingDelay = delay;
      havePending = true;
      return true;
    }
    // Choose the pending picture's disposal by what the next frame costs.
    struct Option {
      int disposal;
      const Canvas* state;
      Image image;
      Image redrawn;  // the pending image again, for a larger cleared area
      std::size_t cost = 0;
    };
    std::vector<Option> options;
    if (planner.Drawable(target, next)) options.push_back({kKeep, &target, {}, {}});
    {
      // Clear: the pending rectangle, grown over every pixel the next
      // picture shows transparent.
      Rect grow{W, H, 0, 0};
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * W + x;
          if (next[i] == 0 && target[i] != 0) {
            grow.x0 = std::min(grow.x0, x);
            grow.x1 = std::max(grow.x1, x + 1);
            grow.y0 = std::min(grow.y0, y);
            grow.y1 = std::max(grow.y1, y + 1);
          }
        }
      const Rect cleared = Union(pendingImage.rect, grow);
      Option clear{kClear, &clearState, {}, {}};
      if (cleared.x0 != pendingImage.rect.x0 || cleared.y0 != pendingImage.rect.y0 ||
          cleared.x1 != pendingImage.rect.x1 || cleared.y1 != pendingImage.rect.y1) {
        clear.redrawn = planner.Encode(before, target, cleared);
        if (!clear.redrawn.ok) return failed = true, false;
      }
      clearState = target;
      for (int y = cleared.y0; y < cleared.y1; ++y)
        std::fill(clearState.begin() + static_cast<std::ptrdiff_t>(y) * W + cleared.x0,
                  clearState.begin() + static_cast<std::ptrdiff_t>(y) * W + cleared.x1, 0u);
      options.push_back(std::move(clear));
    }
    if (planner.Drawable(before, next)) options.push_back({kRestore, &before, {}, {}});

    Option* best = nullptr;
    for (Option& o : options) {
      o.image = planner.Encode(*o.state, next, planner.Changes(*o.state, next));
      if (!o.image.ok) continue;
      o.cost = o.image.block.size() + (o.redrawn.ok ? o.redrawn.block.size() : pendingImage.block.size());
      if (o.disposal != kKeep && !pendingImage.transparent && pendingDelay == 0) o.cost += 8;
      if (!best || o.cost < best->cost) best = &o;
    }
    if (!best) return failed = true, false;
    writeFrame(best->redrawn.ok ? best->redrawn : pendingImage, best->disposal, pendingDelay);
    // The state the next picture is drawn over.
    if (best->disposal == kKeep) before.swap(target);
    else if (best->disposal == kClear) before.swap(clearState);
    target.swap(next);
    pendingImage = std::move(best->image);
    pendingDelay = delay;
    return true;
  }, limits);
  if (failed || second.failed || !havePending || pictureAt != survey.pictures.size()) {
    plan.why = failed ? "a frame needs more than 256 colours" : "the source could not be composed again";
    return plan;
  }
  writeFrame(pendingImage, kKeep, pendingDelay);

  std::vector<std::uint8_t> out;
  const bool loops = !still && info.loopCount.has_value();
  const bool is89a = anyControl || loops;
  const char* header = is89a ? "GIF89a" : "GIF87a";
  out.insert(out.end(), header, header + 6);
  PutLE16(out, W);
  PutLE16(out, H);
  if (planner.UsesGlobal()) {
    const int bits = planner.GlobalBits();
    out.push_back(static_cast<std::uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1)));
  } else {
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(info.aspectByte);
  if (planner.UsesGlobal()) planner.GlobalTable(out);
  if (loops) {
    const std::uint8_t app[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
    out.insert(out.end(), app, app + sizeof app);
    PutLE16(out, *info.loopCount);
    out.push_back(0);
  }
  out.insert(out.end(), frames.begin(), frames.end());
  out.push_back(0x3B);
  plan.bytes = std::move(out);
  return plan;
}

void SetThoroughFaultForTesting(ThoroughFault fault) { gFault.store(fault); }

ThoroughResult ChooseThoroughResult(std::span<const std::uint8_t> source,
                                    const std::vector<std::uint8_t>* standardResult) {
  ThoroughResult result;
  const ScreenLimits limits = LimitsForThorough();
  const ScreenTimeline shown = BuildScreenTimeline(source, limits);
  auto useSource = [&](std::string note) {
    result.choice = ThoroughChoice::Source;
    result.bytes.assign(source.begin(), source.end());
    result.note = std::move(note);
    return result;
  };
  auto smaller = [&](const std::vector<std::uint8_t>& bytes) { return bytes.size() < source.size(); };

  if (!shown.info.Unambiguous()) {
    // Nothing to check against: the standard result, as without the mode.
    const std::string why = "the source does not define one animation; the standard result is used";
    if (standardResult && smaller(*standardResult)) {
      result.choice = ThoroughChoice::Standard;
      result.bytes = *standardResult;
      result.note = why;
      return result;
    }
    return useSource("nothing smaller than the source was found; the original's bytes are kept");
  }

  ThoroughPlan plan = PlanThoroughGif(source);
  bool planShown = false;
  if (plan.bytes) {
    if (ThoroughFault fault = gFault.load()) fault(*plan.bytes);
    planShown = CompareScreenTimelines(shown, BuildScreenTimeline(*plan.bytes, limits)).empty();
    result.checkFailed = !planShown;
  }
  // The standard result is checked only where it would be chosen.
  const bool standardWins = standardResult && (!planShown || standardResult->size() < plan.bytes->size());
  bool standardShown = false;
  if (standardWins) standardShown = CompareScreenTimelines(shown, BuildScreenTimeline(*standardResult, limits)).empty();

  std::string why;
  if (result.checkFailed) why = "the thorough result did not show the same animation; ";
  else if (!plan.bytes) why = "no thorough plan (" + plan.why + "); ";

  if (standardWins && standardShown) {
    if (!smaller(*standardResult)) return useSource(why + "nothing smaller than the source; the original's bytes are kept");
    result.choice = ThoroughChoice::Standard;
    result.bytes = *standardResult;
    result.note = why.empty() ? "the standard result was smaller" : why + "the standard result is used";
    return result;
  }
  if (planShown) {
    if (!smaller(*plan.bytes)) return useSource("nothing smaller than the source; the original's bytes are kept");
    result.choice = ThoroughChoice::Thorough;
    result.bytes = std::move(*plan.bytes);
    return result;
  }
  return useSource(why + "no checked result; the original's bytes are kept");
}

}  // namespace tv
