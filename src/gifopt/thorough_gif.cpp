#include "gifopt/thorough_gif.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/limits.h"
#include "gif/gif_document.h"
#include "gif/sub_blocks.h"
#include "gifopt/lzw_code_stream.h"
#include "gifopt/lzw_flexible.h"
#include "gifopt/screen_model.h"
#include "gifopt/zeroed_pixels.h"

namespace tv {
namespace {

using Canvas = ZeroedPixels;

std::atomic<ThoroughFault> gFault{nullptr};

// ---- LZW ------------------------------------------------------------------

// Strings are found in an open-addressing hash table of (prefix code,
// index) -> code, packed into one word a slot: at most 4096 entries in
// 8192 slots (32 KiB) stay in the first-level cache, where a direct table
// of 4096 x 256 codes missed it on nearly every pixel.
class LzwTable {
 public:
  LzwTable() { Clear(); }
  void Clear() { slots_.fill(0); }
  // The slot of key = prefix << 8 | index: the one holding it when found,
  // else the free one where it belongs.
  std::size_t Find(std::uint32_t key, bool& found) const {
    std::size_t slot = (key * 0x9E3779B1u) >> (32 - kBits);
    for (;;) {
      const std::uint32_t v = slots_[slot];
      if (v == 0) {
        found = false;
        return slot;
      }
      if ((v >> 12) == key) {
        found = true;
        return slot;
      }
      slot = (slot + 1) & (kSlots - 1);
    }
  }
  std::uint16_t Code(std::size_t slot) const { return static_cast<std::uint16_t>(slots_[slot] & 0xFFF); }
  // A slot is never 0 once used: codes of strings start at 6.
  void Put(std::size_t slot, std::uint32_t key, std::uint16_t code) { slots_[slot] = (key << 12) | code; }

 private:
  static constexpr int kBits = 13;
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  std::array<std::uint32_t, kSlots> slots_;
};

// The classic coder: the longest match each time, the table cleared as
// soon as it is full. It measures the planner's candidates; the chosen
// image is coded again by flexible parsing (lzw_flexible.h), which also
// decides by measuring where a full table is cleared.
class LzwCoder {
 public:
  // Codes indices into data (or counts the bits with data null); returns
  // the bit count. With a limit, counting stops (returning UINT64_MAX)
  // once the bits pass it.
  std::uint64_t Encode(std::span<const std::uint8_t> indices, int codeSize, std::vector<std::uint8_t>* data,
                       std::uint64_t limit = UINT64_MAX) {
    table_.Clear();
    LzwCodeStream writer(codeSize, data);
    writer.Clear();
    if (indices.empty()) {
      writer.Finish();
      return writer.bits();
    }
    const int clear = 1 << codeSize;
    int next = clear + 2;
    std::uint32_t prefix = indices[0];
    for (std::size_t i = 1; i < indices.size(); ++i) {
      const std::uint8_t c = indices[i];
      const std::uint32_t key = (prefix << 8) | c;
      bool found = false;
      const std::size_t slot = table_.Find(key, found);
      if (found) {
        prefix = table_.Code(slot);
        continue;
      }
      writer.Data(static_cast<int>(prefix));
      if (writer.bits() > limit) return UINT64_MAX;
      prefix = c;
      if (next < 4096) {
        table_.Put(slot, key, static_cast<std::uint16_t>(next++));
        continue;
      }
      writer.Clear();
      table_.Clear();
      next = clear + 2;
    }
    writer.Data(static_cast<int>(prefix));
    writer.Finish();
    return writer.bits();
  }

 private:
  LzwTable table_;
};

LzwCoder& ThreadCoder() {
  static thread_local LzwCoder coder;
  return coder;
}

// Bytes of data sub-blocks for a stream of `bits` bits, terminator included.
std::size_t SubBlockBytes(std::uint64_t bits) {
  const std::size_t bytes = static_cast<std::size_t>((bits + 7) / 8);
  return bytes + (bytes + 254) / 255 + 1;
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
  bool operator==(const Rect&) const = default;
};

Rect Union(const Rect& a, const Rect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Where the screen changed since the last picture: the places each image
// changed (where the image before it was disposed of, where it was drawn,
// within the changed rectangle), kept apart while they are few, so that
// two small changes far apart on a large screen are not one large area.
// Past that, their bounding box. The places may overlap.
class Area {
 public:
  void Add(const ScreenFrame& f) {
    const Rect dirty{f.dirtyX0, f.dirtyY0, f.dirtyX1, f.dirtyY1};
    Add(Within(Rect{f.disposedX0, f.disposedY0, f.disposedX1, f.disposedY1}, dirty));
    Add(Within(Rect{f.drawnX0, f.drawnY0, f.drawnX1, f.drawnY1}, dirty));
  }
  void Add(const Rect& r) {
    if (r.Empty()) return;
    if (count_ == kMost) {
      rects_[0] = Union(Bounds(), r);
      count_ = 1;
      return;
    }
    rects_[static_cast<std::size_t>(count_++)] = r;
  }
  Rect Bounds() const {
    Rect b;
    for (const Rect& r : *this) b = Union(b, r);
    return b;
  }
  const Rect* begin() const { return rects_.data(); }
  const Rect* end() const { return rects_.data() + count_; }

 private:
  static constexpr int kMost = 4;
  static Rect Within(const Rect& r, const Rect& bounds) {
    const Rect i{std::max(r.x0, bounds.x0), std::max(r.y0, bounds.y0), std::min(r.x1, bounds.x1),
                 std::min(r.y1, bounds.y1)};
    return i.Empty() ? Rect{} : i;
  }
  std::array<Rect, kMost> rects_{};
  int count_ = 0;
};

// The pixels of two rectangles, each once: a, then the parts of b
// outside it (scanning their bounding box instead would cover the whole
// screen for two small changes far apart).
class Pieces {
 public:
  Pieces(const Rect& a, const Rect& b) { AddPair(a, b); }
  // The places of an area (which may overlap), then b: the parts of b
  // outside the area where it is one place, else all of b.
  Pieces(const Area& a, const Rect& b) {
    if (a.end() - a.begin() == 1) {
      AddPair(*a.begin(), b);
      return;
    }
    for (const Rect& r : a) Add(r);
    Add(b);
  }
  const Rect* begin() const { return rects_.data(); }
  const Rect* end() const { return rects_.data() + count_; }

 private:
  void AddPair(const Rect& a, const Rect& b) {
    Add(a);
    const Rect i{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    if (a.Empty() || i.Empty()) {
      Add(b);
      return;
    }
    Add({b.x0, b.y0, b.x1, i.y0});  // above
    Add({b.x0, i.y1, b.x1, b.y1});  // below
    Add({b.x0, i.y0, i.x0, i.y1});  // left
    Add({i.x1, i.y0, b.x1, i.y1});  // right
  }
  void Add(const Rect& r) {
    if (!r.Empty()) rects_[static_cast<std::size_t>(count_++)] = r;
  }
  std::array<Rect, 8> rects_{};
  int count_ = 0;
};

// How the pixels that need not change (the screen already shows them) are
// written.
enum class FreeFill {
  Transparent,  // transparent index
  Colour,       // their own colour (transparent where there is none)
  Runs,         // the value before them where that shows the same, for longer strings
};
constexpr FreeFill kFills[] = {FreeFill::Transparent, FreeFill::Colour, FreeFill::Runs};

// One image of the plan: its rectangle and what each pixel shows (a colour,
// or 0 for the transparent index), with the estimated size of its block.
struct Image {
  bool ok = false;
  Rect rect;
  bool transparent = false;
  std::vector<std::uint32_t> values;
  std::size_t estimate = 0;
  FreeFill fill = FreeFill::Transparent;
  // The estimate's coding: code size and bits.
  int codedSize = 0;
  std::uint64_t codedBits = 0;
};

enum Disposal { kKeep = 0, kClear = 2, kRestore = 3 };

// Memory of the plan for each screen pixel: its canvases and the
// composition's, and the pixel values of a frame.
constexpr std::int64_t kBytesPerScreenPixel = 48;
// Besides, for the frame writer's helper: the frames' pixel values queued
// and in hand (one screen's worth at most; the planner holds the next
// pending one) and the writer's own indices of a frame; and its thread's
// coders (kWriterThreadBytes).
constexpr std::int64_t kWriterBytesPerScreenPixel = 5;
// The survey's and the checks' lists for an image (timeline entries,
// picture records, colour sets), each grown by doubling; and for a colour
// its use counts and its places in the global palette's sorting.
constexpr std::int64_t kBytesPerImage = 320;
constexpr std::int64_t kBytesPerColour = 128;

// A canvas as a frame would find it: base, with the rectangle zero
// cleared to transparent.
struct View {
  const Canvas* base;
  Rect zero;
  std::uint32_t At(std::size_t i, int x, int y) const {
    return y >= zero.y0 && y < zero.y1 && x >= zero.x0 && x < zero.x1 ? 0u : (*base)[i];
  }
};

void CopyRect(std::span<const std::uint32_t> from, Canvas& to, const Rect& r, int W) {
  for (int y = r.y0; y < r.y1; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * W;
    std::copy(from.begin() + static_cast<std::ptrdiff_t>(row + r.x0),
              from.begin() + static_cast<std::ptrdiff_t>(row + r.x1), to.begin() + static_cast<std::ptrdiff_t>(row + r.x0));
  }
}

void ZeroRect(Canvas& c, const Rect& r, int W) {
  for (int y = r.y0; y < r.y1; ++y)
    std::fill(c.begin() + static_cast<std::ptrdiff_t>(y) * W + r.x0, c.begin() + static_cast<std::ptrdiff_t>(y) * W + r.x1,
              0u);
}

// A frame written out: its block (descriptor, local table, LZW data) and
// the transparent index it uses.
struct Block {
  std::vector<std::uint8_t> bytes;
  bool transparent = false;
  int transparentIndex = 0;
};

class Planner {
 public:
  // global: the global palette's colours in index order; a 0 entry is the
  // transparent one. Empty: no global palette.
  Planner(int width, int height, std::vector<std::uint32_t> global) : W_(width), H_(height), global_(std::move(global)) {
    for (std::size_t i = 0; i < global_.size(); ++i) {
      if (global_[i] == 0) globalTransparent_ = static_cast<int>(i);
      else globalIndex_.Add(global_[i], static_cast<int>(i));
    }
  }
  bool UsesGlobal() const { return !global_.empty(); }
  // The global table as written: only as long as the highest index a
  // frame uses needs, and none when no frame uses it.
  bool WritesGlobal() const { return highestGlobal_ >= 0; }
  int GlobalBits() const { return BitsFor(highestGlobal_ + 1); }
  void GlobalTable(std::vector<std::uint8_t>& out) const { PutColorTable(out, global_, GlobalBits()); }

  // The bounding box of the pixels of the regions where shown differs
  // from target; a 1 x 1 rectangle when none does (a frame must have a
  // pixel).
  Rect Changes(const View& shown, const Canvas& target, const Pieces& regions) const {
    Rect r;
    for (const Rect& region : regions) r = Union(r, ChangesIn(shown, target, region));
    if (r.Empty()) return {0, 0, 1, 1};
    return r;
  }

  // The bounding box of the pixels of region where shown differs from
  // target (empty when none does).
  Rect ChangesIn(const View& shown, const Canvas& target, const Rect& region) const {
    Rect r{W_, H_, 0, 0};
    for (int y = region.y0; y < region.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * W_;
      int x = region.x0;
      while (x < region.x1 && shown.At(row + x, x, y) == target[row + x]) ++x;
      if (x == region.x1) continue;
      int xe = region.x1 - 1;
      while (shown.At(row + xe, xe, y) == target[row + xe]) --xe;
      r.x0 = std::min(r.x0, x);
      r.x1 = std::max(r.x1, xe + 1);
      r.y0 = std::min(r.y0, y);
      r.y1 = y + 1;
    }
    if (r.Empty()) return {};
    return r;
  }

  // The image of target drawn over shown within r whose estimated block is
  // smallest; an estimate past limit is not made (no image then).
  Image Plan(const View& shown, const Canvas& target, const Rect& r, std::size_t limit = SIZE_MAX) {
    Image best;
    for (FreeFill fill : kFills) {
      Fill(shown, target, r, fill);
      const std::size_t estimate = Estimate(best.ok ? std::min(limit, best.estimate) : limit);
      if (estimate != 0 && estimate != SIZE_MAX && (!best.ok || estimate < best.estimate)) {
        best.ok = true;
        best.rect = r;
        std::swap(best.values, values_);
        best.estimate = estimate;
        best.fill = fill;
        best.codedSize = lastCodeSize_;
        best.codedBits = lastBits_;
      }
      // Where every pixel changes, the fills differ only in pixels there
      // are none of: the first one stands for all.
      if (!anyFree_) break;
    }
    if (best.ok)
      best.transparent = std::find(best.values.begin(), best.values.end(), 0u) != best.values.end();
    return best;
  }

  // The smallest block for an image: the global palette's indices or a
  // palette of its own; coded by flexible parsing where that is smaller.
  Block Write(const Image& image) {
    // Renumbering the colours does not change the strings the coder finds,
    // only the code size: the bits of each code size are measured once,
    // and only the chosen way is written.
    struct Measured {
      int codeSize = 0;
      std::uint64_t bits = 0;
    };
    std::vector<Measured> measured;
    auto bitsFor = [&](int codeSize) -> const Measured& {
      for (const Measured& m : measured)
        if (m.codeSize == codeSize) return m;
      // The estimate coded the same strings at its code size.
      const std::uint64_t bits =
          codeSize == image.codedSize ? image.codedBits : ThreadCoder().Encode(indices_, codeSize, nullptr);
      measured.push_back({codeSize, bits});
      return measured.back();
    };

    int bestWay = -1;
    std::size_t bestSize = SIZE_MAX;
    Measured bestMeasure;
    std::vector<std::uint32_t> local;
    for (int way = 0; way < 2; ++way) {
      int transparentIndex = 0;
      if (way == 0 ? !GlobalIndices(image.values, transparentIndex) : !LocalIndices(image.values, local)) continue;
      const int highest = way == 0 ? *std::max_element(indices_.begin(), indices_.end())
                                   : static_cast<int>(local.size()) - 1;
      const int codeSize = std::max(2, BitsFor(highest + 1));
      const std::size_t table = way == 0 ? 0 : 3u << BitsFor(static_cast<int>(local.size()));
      const Measured& m = bitsFor(codeSize);
      const std::size_t size = 11 + table + SubBlockBytes(m.bits);
      if (size < bestSize) {
        bestSize = size;
        bestWay = way;
        bestMeasure = m;
      }
    }
    Block best;
    if (bestWay < 0) return best;
    int transparentIndex = 0;
    if (bestWay == 0) GlobalIndices(image.values, transparentIndex);
    else LocalIndices(image.values, local);
    auto& out = best.bytes;
    const Rect& r = image.rect;
    out.push_back(0x2C);
    PutLE16(out, r.x0);
    PutLE16(out, r.y0);
    PutLE16(out, r.Width());
    PutLE16(out, r.Height());
    if (bestWay == 0) {
      out.push_back(0);
      highestGlobal_ = std::max<int>(highestGlobal_, *std::max_element(indices_.begin(), indices_.end()));
    } else {
      const int bits = BitsFor(static_cast<int>(local.size()));
      out.push_back(static_cast<std::uint8_t>(0x80 | (bits - 1)));
      PutColorTable(out, local, bits);
    }
    out.push_back(static_cast<std::uint8_t>(bestMeasure.codeSize));
    data_.clear();
    // Flexible parsing where it codes in fewer bits than the way measured.
    if (EncodeLzwFlexible(indices_, bestMeasure.codeSize, &data_, bestMeasure.bits) == UINT64_MAX)
      ThreadCoder().Encode(indices_, bestMeasure.codeSize, &data_);
    PutSubBlocks(data_, out);
    best.transparent = image.transparent;
    best.transparentIndex = bestWay == 0 ? transparentIndex : 0;
    return best;
  }

 private:
  void Fill(const View& shown, const Canvas& target, const Rect& r, FreeFill fill) {
    switch (fill) {
      case FreeFill::Transparent: return FillWith<FreeFill::Transparent>(shown, target, r);
      case FreeFill::Colour: return FillWith<FreeFill::Colour>(shown, target, r);
      case FreeFill::Runs: return FillWith<FreeFill::Runs>(shown, target, r);
    }
  }

  // Row by row: the part of a row inside the view's cleared rectangle
  // shows transparency, the rest the view's canvas.
  template <FreeFill fill>
  void FillWith(const View& shown, const Canvas& target, const Rect& r) {
    values_.resize(static_cast<std::size_t>(r.Width()) * r.Height());
    std::uint32_t* out = values_.data();
    std::uint32_t previous = 0;
    bool free = false;
    for (int y = r.y0; y < r.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * W_;
      const std::uint32_t* t = &target[row];
      const std::uint32_t* s = &(*shown.base)[row];
      int z0 = r.x1, z1 = r.x1;  // the cleared columns of this row
      if (y >= shown.zero.y0 && y < shown.zero.y1) {
        z0 = std::clamp(shown.zero.x0, r.x0, r.x1);
        z1 = std::clamp(shown.zero.x1, r.x0, r.x1);
      }
      for (int x = r.x0; x < r.x1; ++x) {
        const std::uint32_t sx = (x >= z0 && x < z1) ? 0u : s[x];
        std::uint32_t v;
        if (sx != t[x]) {
          v = t[x];  // opaque: the plan never asks to draw transparency
        } else {
          free = true;
          if constexpr (fill == FreeFill::Transparent) v = 0;
          else if constexpr (fill == FreeFill::Colour) v = t[x];
          else v = (previous == 0 || previous == t[x]) ? previous : t[x];
        }
        *out++ = v;
        previous = v;
      }
    }
    anyFree_ = free;
  }

  // Global indices of values into indices_; false when a colour (or the
  // transparent index) is not in the global palette.
  bool GlobalIndices(const std::vector<std::uint32_t>& values, int& transparentIndex) {
    if (!UsesGlobal()) return false;
    indices_.resize(values.size());
    std::uint32_t lastColor = 0;
    int lastIndex = -1;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::uint32_t v = values[i];
      int index;
      if (v == 0) index = globalTransparent_;
      else if (v == lastColor) index = lastIndex;
      else {
        index = globalIndex_.Find(v);
        lastColor = v;
        lastIndex = index;
      }
      if (index < 0) return false;
      indices_[i] = static_cast<std::uint8_t>(index);
    }
    transparentIndex = std::max(globalTransparent_, 0);
    return true;
  }

  // A palette of the image's own (transparent first, then colours in order
  // of appearance) and the indices into it; false past 256 entries.
  bool LocalIndices(const std::vector<std::uint32_t>& values, std::vector<std::uint32_t>& local) {
    local.clear();
    localIndex_.Reset();
    indices_.resize(values.size());
    if (std::find(values.begin(), values.end(), 0u) != values.end()) local.push_back(0);
    std::uint32_t lastColor = 0;
    int lastIndex = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::uint32_t v = values[i];
      int index;
      if (v == 0) {
        index = 0;
      } else if (v == lastColor) {
        index = lastIndex;
      } else {
        index = localIndex_.Find(v);
        if (index < 0) {
          index = static_cast<int>(local.size());
          if (index > 255 || !localIndex_.Add(v, index)) return false;
          local.push_back(v);
        }
        lastColor = v;
        lastIndex = index;
      }
      indices_[i] = static_cast<std::uint8_t>(index);
    }
    return true;
  }

  // Estimated block size of values_ (0: it cannot be written; SIZE_MAX:
  // past limit): global indices where they serve, else a palette of its
  // own; the classic coder.
  std::size_t Estimate(std::size_t limit) {
    int transparentIndex = 0;
    std::size_t table = 0;
    int highest;
    if (GlobalIndices(values_, transparentIndex)) {
      highest = *std::max_element(indices_.begin(), indices_.end());
    } else {
      if (!LocalIndices(values_, scratchLocal_)) return 0;
      highest = static_cast<int>(scratchLocal_.size()) - 1;
      table = 3u << BitsFor(static_cast<int>(scratchLocal_.size()));
    }
    const int codeSize = std::max(2, BitsFor(highest + 1));
    const std::size_t fixed = 11 + table;
    if (fixed >= limit) return SIZE_MAX;
    const std::uint64_t limitBits = limit == SIZE_MAX ? UINT64_MAX : 8 * static_cast<std::uint64_t>(limit - fixed);
    const std::uint64_t bits =
        ThreadCoder().Encode(indices_, codeSize, nullptr, limitBits);
    if (bits == UINT64_MAX) return SIZE_MAX;
    lastCodeSize_ = codeSize;
    lastBits_ = bits;
    return fixed + SubBlockBytes(bits);
  }

  int W_, H_;
  int lastCodeSize_ = 0;
  std::uint64_t lastBits_ = 0;
  bool anyFree_ = false;  // the last fill had pixels that need not change
  std::vector<std::uint32_t> global_;
  int globalTransparent_ = -1;
  int highestGlobal_ = -1;
  ColorIndex globalIndex_;
  ColorIndex localIndex_;
  std::vector<std::uint32_t> values_;
  std::vector<std::uint8_t> indices_;
  std::vector<std::uint32_t> scratchLocal_;
  std::vector<std::uint8_t> data_;
};

// A picture of the source: a run of images that show the same screen and
// are written as one frame. Images are merged only where every player
// reads the same time for the sum: each delay at least 2 (0 and 1 are
// shown as 10 by browsers and as written by others, so a merged frame of
// such delays would play differently in one of them).
struct Picture {
  int firstImage = 0;
  int images = 0;
  int delayCs = 0;  // the summed delays
  bool Takes(int nextDelayCs) const { return delayCs >= 2 && nextDelayCs >= 2; }
};

void PutControl(std::vector<std::uint8_t>& out, int disposal, int delayCs, bool transparent, int transparentIndex) {
  const std::uint8_t block[] = {0x21, 0xF9, 4,
                                static_cast<std::uint8_t>((disposal << 2) | (transparent ? 1 : 0)),
                                static_cast<std::uint8_t>(delayCs), static_cast<std::uint8_t>(delayCs >> 8),
                                static_cast<std::uint8_t>(transparent ? transparentIndex : 0), 0};
  out.insert(out.end(), block, block + sizeof block);
}

// Writes the planned frames in order into one buffer, given up once it
// reaches the source's size. The final coding (flexible parsing) runs on a
// helper thread while the caller plans the next pictures: frames wait in
// a queue whose pixel values stay within one screen. A file of a few small
// frames is written at once, as a thread would cost more than it saves.
// The writer has a planner of its own (the same palette, its own scratch
// buffers and the highest global index written).
class FrameWriter {
 public:
  FrameWriter(Planner planner, std::size_t sourceSize, std::size_t screenPixels, std::vector<std::uint8_t>& frames)
      : planner_(std::move(planner)), sourceSize_(sourceSize), queueLimit_(screenPixels), frames_(frames) {}
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;
  ~FrameWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  // False once a frame could not be written or the frames reached the
  // source's size (possibly found only for a frame before).
  bool Add(Image image, int disposal, int delay) {
    seenPixels_ += image.values.size();
    ++seenFrames_;
    const bool worthAThread = seenPixels_ >= kThreadPixels || seenFrames_ > kThreadFrames;
    if (!thread_.joinable() && !(worthAThread && Started())) {
      if (!ok_) return false;
      return ok_ = WriteNow(image, disposal, delay);
    }
    const std::size_t pixels = image.values.capacity();
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !ok_ || inFlight_ == 0 || inFlight_ + pixels <= queueLimit_; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    if (!ok_) return false;
    inFlight_ += pixels;
    queued_.push_back(Task{std::move(image), disposal, delay, pixels});
    lock.unlock();
    changed_.notify_all();
    return true;
  }
  // Waits for the frames in hand; whether every frame was written.
  bool Finish() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queued_.empty() && !busy_; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
    return ok_;
  }
  bool notSmaller() const { return notSmaller_; }
  bool anyControl() const { return anyControl_; }
  const Planner& planner() const { return planner_; }

 private:
  static constexpr std::size_t kThreadPixels = std::size_t{1} << 16;
  static constexpr int kThreadFrames = 8;
  struct Task {
    Image image;
    int disposal = 0, delay = 0;
    std::size_t pixels = 0;
  };

  bool WriteNow(const Image& image, int disposal, int delay) {
    const Block block = planner_.Write(image);
    if (block.bytes.empty()) return false;
    if (block.transparent || delay != 0 || disposal != kKeep) {
      PutControl(frames_, disposal, delay, block.transparent, block.transparentIndex);
      anyControl_ = true;
    }
    frames_.insert(frames_.end(), block.bytes.begin(), block.bytes.end());
    if (frames_.size() >= sourceSize_) return notSmaller_ = true, false;
    return true;
  }
  // The helper; without one (no thread could be made) frames are written
  // at once.
  bool Started() {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }
  void Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return stop_ || !queued_.empty(); });
      if (queued_.empty()) return;
      Task task = std::move(queued_.front());
      queued_.pop_front();
      busy_ = true;
      const bool go = ok_;
      lock.unlock();
      bool written = false;
      std::exception_ptr error;
      if (go) {
        try {
          written = WriteNow(task.image, task.disposal, task.delay);
        } catch (...) {
          error = std::current_exception();
        }
      }
      const std::size_t pixels = task.pixels;
      task = {};
      lock.lock();
      inFlight_ -= pixels;
      ok_ = ok_ && written;
      if (error && !error_) error_ = error;
      busy_ = false;
      changed_.notify_all();
    }
  }

  Planner planner_;
  std::size_t sourceSize_;
  std::size_t queueLimit_;  // pixel values queued and in hand, at most
  std::vector<std::uint8_t>& frames_;
  bool anyControl_ = false, notSmaller_ = false;
  std::size_t seenPixels_ = 0;
  int seenFrames_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> queued_;
  std::size_t inFlight_ = 0;
  bool ok_ = true, busy_ = false, stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

// The screen model's limits follow the file limits: the plan keeps about
// a dozen screens of 4 bytes a pixel within the document's memory, and
// composes no more than 16 frames of the largest size.
ScreenLimits LimitsForThorough() {
  ScreenLimits limits;
  limits.maxImagePixels = MaxFramePixels();
  limits.maxScreenPixels = std::min<std::int64_t>(limits.maxScreenPixels, MaxDocumentBytes() / kBytesPerScreenPixel);
  limits.maxComposedPixels = std::min<std::int64_t>(limits.maxComposedPixels, MaxFramePixels() * 16);
  return limits;
}

}  // namespace

void EncodeLzwImage(std::span<const std::uint8_t> indices, int codeSize, std::vector<std::uint8_t>& out) {
  static thread_local std::vector<std::uint8_t> data;
  data.clear();
  ThreadCoder().Encode(indices, codeSize, &data);
  out.push_back(static_cast<std::uint8_t>(codeSize));
  PutSubBlocks(data, out);
}

namespace {

// How often a colour is drawn: in how many pictures it is among the pixels
// that changed from the picture before, and on how many such pixels.
struct ColorUse {
  int pictures = 0;
  std::int64_t pixels = 0;
  int lastPicture = -1;
};

struct SourceSurvey {
  ScreenTimeline timeline;
  std::vector<Picture> pictures;
  std::unordered_map<std::uint32_t, ColorUse> colors;
  bool firstHasTransparency = false;
  // The colours on the screen of each picture, sorted (empty for more than
  // 256), while their total stays below kMaxKeptSetColors.
  std::vector<std::vector<std::uint32_t>> pictureSets;
  std::size_t keptSetColors = 0;
};

constexpr std::size_t kMaxCountedColors = 1 << 16;
constexpr std::size_t kMaxKeptSetColors = 1 << 20;
constexpr std::size_t kMaxScreenSet = 4096;

// First pass over the source: its timeline, its pictures and how its
// colours are used.
SourceSurvey Survey(std::span<const std::uint8_t> source, const ScreenLimits& limits) {
  SourceSurvey s;
  Canvas previous;
  // How many pixels of each colour the screen shows (counted while there
  // are few enough colours to matter; past that the counts are only
  // approximate, and no set of 256 is read from them).
  std::unordered_map<std::uint32_t, std::int64_t> onScreen;
  bool countsLost = false;
  Area changed;  // since the last picture
  s.timeline.info = ComposeScreens(source, [&](const ScreenFrame& frame) {
    changed.Add(frame);
    const std::size_t before = s.timeline.entries.size();
    AppendToTimeline(s.timeline, frame);
    // The same screen again: part of the picture where the times allow it,
    // else a picture of its own that repeats the one before.
    if (s.timeline.entries.size() == before && s.pictures.back().Takes(frame.delayCs)) {
      Picture& p = s.pictures.back();
      p.images += 1;
      p.delayCs += frame.delayCs;
      return true;
    }
    const int picture = static_cast<int>(s.pictures.size());
    s.pictures.push_back({frame.index, 1, frame.delayCs});
    if (previous.empty()) {
      previous = Canvas(frame.screen.size());
      s.firstHasTransparency = frame.opaquePixels < static_cast<std::int64_t>(frame.screen.size());
    }
    const Area places = std::exchange(changed, Area{});
    const int W = frame.width;
    std::uint32_t last = 0;
    ColorUse* use = nullptr;
    // A pixel in two places is counted once: the second finds it unchanged.
    for (const Rect& d : places)
    for (int y = d.y0; y < d.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * W;
      for (int x = d.x0; x < d.x1; ++x) {
        const std::size_t i = row + x;
        const std::uint32_t c = frame.screen[i];
        if (c == previous[i]) continue;
        if (previous[i] != 0) {
          auto gone = onScreen.find(previous[i]);
          if (gone != onScreen.end() && --gone->second == 0) onScreen.erase(gone);
        }
        if (c != 0) {
          if (onScreen.size() < kMaxScreenSet) ++onScreen[c];
          else countsLost = true;
        }
        previous[i] = c;
        if (c == 0) continue;
        if (c != last || !use) {
          auto it = s.colors.find(c);
          if (it == s.colors.end()) {
            if (s.colors.size() >= kMaxCountedColors) continue;
            it = s.colors.emplace(c, ColorUse{}).first;
          }
          use = &it->second;
          last = c;
        }
        use->pixels += 1;
        if (use->lastPicture != picture) {
          use->lastPicture = picture;
          use->pictures += 1;
        }
      }
    }
    // The colours on the screen: what a frame may have to draw.
    if (!countsLost && onScreen.size() <= 256 && s.keptSetColors + onScreen.size() <= kMaxKeptSetColors) {
      std::vector<std::uint32_t> set;
      set.reserve(onScreen.size());
      for (const auto& [colour, count] : onScreen) set.push_back(colour);
      std::sort(set.begin(), set.end());
      s.keptSetColors += set.size();
      s.pictureSets.push_back(std::move(set));
    } else {
      s.pictureSets.emplace_back();
    }
    return true;
  }, limits);
  return s;
}

// The global palette: the transparent entry first where the animation may
// need one, then the colours. Where all fit, all of them, the most used
// (in the most pictures) first. Where they do not, the colours of the
// picture whose colours hold those of the most other pictures (so that as
// many frames as possible need no palette of their own; an animation that
// alternates between two palettes gets one of them), then the most used
// others while there is room.
std::vector<std::uint32_t> GlobalPalette(const SourceSurvey& s) {
  std::vector<std::pair<std::uint32_t, ColorUse>> colors(s.colors.begin(), s.colors.end());
  std::sort(colors.begin(), colors.end(), [](const auto& a, const auto& b) {
    if (a.second.pictures != b.second.pictures) return a.second.pictures > b.second.pictures;
    if (a.second.pixels != b.second.pixels) return a.second.pixels > b.second.pixels;
    return a.first < b.first;
  });
  std::vector<std::uint32_t> global;
  if (s.pictures.size() > 1 || s.firstHasTransparency) global.push_back(0);
  const std::size_t room = 256 - global.size();
  if (colors.size() > room) {
    // The distinct colour sets, most frequent first; the first 64 are tried.
    std::vector<std::pair<const std::vector<std::uint32_t>*, int>> sets;
    {
      std::vector<const std::vector<std::uint32_t>*> all;
      for (const auto& set : s.pictureSets)
        if (!set.empty()) all.push_back(&set);
      std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return *a < *b; });
      for (auto* set : all) {
        if (!sets.empty() && *sets.back().first == *set) ++sets.back().second;
        else sets.push_back({set, 1});
      }
      std::stable_sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    }
    const std::vector<std::uint32_t>* chosen = nullptr;
    int bestCovered = 0;
    for (std::size_t c = 0; c < sets.size() && c < 64; ++c) {
      const auto& candidate = *sets[c].first;
      if (candidate.size() > room) continue;
      int covered = 0;
      for (const auto& [set, count] : sets)
        if (std::includes(candidate.begin(), candidate.end(), set->begin(), set->end())) covered += count;
      if (covered > bestCovered) {
        bestCovered = covered;
        chosen = &candidate;
      }
    }
    if (chosen) {
      // The chosen set in order of use, then the others.
      std::vector<std::pair<std::uint32_t, ColorUse>> first, rest;
      for (const auto& c : colors)
        (std::binary_search(chosen->begin(), chosen->end(), c.first) ? first : rest).push_back(c);
      colors = std::move(first);
      colors.insert(colors.end(), rest.begin(), rest.end());
    }
  }
  for (const auto& c : colors) {
    if (global.size() >= 256) break;
    global.push_back(c.first);
  }
  return global;
}

}  // namespace

std::int64_t ThoroughWorkBytes(std::int64_t sourceBytes, const GifLoadMeasure& measure) {
  const std::int64_t screenPixels = std::int64_t{measure.screenWidth} * measure.screenHeight;
  const std::int64_t block = GifBlockBytesBound(screenPixels);
  // Every colour shown is in a colour table, or the black of an index
  // beyond one; a picture's set holds at most 256.
  const std::int64_t colours =
      std::min(static_cast<std::int64_t>(kMaxCountedColors), measure.colourEntries + 1);
  const std::int64_t setColours = std::min(static_cast<std::int64_t>(kMaxKeptSetColors),
                                           std::min<std::int64_t>(colours, 256) * measure.images);
  // The writer's thread codes with coders of its own (a new thread each file).
  const std::int64_t writerThread = static_cast<std::int64_t>(kFlexibleLzwThreadBytes + sizeof(LzwCoder));
  return (kBytesPerScreenPixel + kWriterBytesPerScreenPixel) * screenPixels + writerThread +
         measure.images * kBytesPerImage +
         colours * kBytesPerColour + setColours * 4 +
         4 * block +                  // the coded data and the block, each grown by doubling
         2 * (sourceBytes + block) +  // the plan and the file made of it
         sourceBytes + block +        // the composition's copy of an image's data
         sourceBytes;                 // the chosen bytes
}

ThoroughPlan PlanThoroughGif(std::span<const std::uint8_t> source, std::int64_t heldBytes) {
  ThoroughPlan plan;
  const ScreenLimits limits = LimitsForThorough();
  // The canvases of the plan and of the composition, the pixel values of
  // the images and the rest of ThoroughWorkBytes, against the file's memory
  // budget, before any is made.
  if (source.size() >= 10) {
    const std::int64_t sourceBytes = static_cast<std::int64_t>(source.size());
    const GifLoadMeasure measure = cGIF().MeasureLoad(source);
    if (!ReserveDocumentBytes(sourceBytes + heldBytes + ThoroughWorkBytes(sourceBytes, measure))) {
      plan.why = "the screen is too large for the thorough mode's memory";
      plan.source.info.failed = true;
      plan.source.info.message = plan.why;
      return plan;
    }
  }
  SourceSurvey survey = Survey(source, limits);
  plan.source = survey.timeline;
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
  // One screen throughout is a still: one frame, its time does not show.
  const bool still = survey.timeline.entries.size() == 1;
  if (still) {
    survey.pictures.resize(1);
    survey.pictureSets.resize(std::min<std::size_t>(survey.pictureSets.size(), 1));
  }
  for (const Picture& p : survey.pictures)
    if (!still && p.delayCs > 65535) {
      plan.why = "a picture is shown longer than one frame can say";
      return plan;
    }

  Planner planner(W, H, GlobalPalette(survey));
  survey.colors = {};
  // The plan is given up once it is as large as the source (it could not
  // be chosen): so it never holds more than the source and one frame.
  std::vector<std::uint8_t> frames;
  frames.reserve(source.size() + static_cast<std::size_t>(GifBlockBytesBound(std::int64_t{W} * H)));
  bool failed = false;
  FrameWriter writer(planner, source.size(), W * static_cast<std::size_t>(H), frames);

  // Pending: the last picture, not yet written, since its disposal depends
  // on the next one. Canvases: before = the screen the pending frame is
  // drawn over, target = what it shows, next = the picture after it. Work
  // is done only where pictures change: next differs from target only in
  // the source's changed rectangle, target from before only in the pending
  // frame's rectangle.
  const std::size_t n = W * static_cast<std::size_t>(H);
  Canvas before(n), target(n), next(n);
  Image pendingImage;
  int pendingDelay = 0;
  bool havePending = false;
  std::size_t pictureAt = 0;
  Area changed;  // where next may differ from target


  // Composed again without hashes: the pictures are known by their first
  // image.
  ScreenLimits planLimits = limits;
  planLimits.hashes = false;
  const ScreenModelInfo second = ComposeScreens(source, [&](const ScreenFrame& frame) {
    changed.Add(frame);
    if (pictureAt >= survey.pictures.size() || frame.index != survey.pictures[pictureAt].firstImage) return true;
    const int delay = still ? 0 : survey.pictures[pictureAt].delayCs;
    ++pictureAt;
    const Area d = std::exchange(changed, Area{});
    for (const Rect& r : d) CopyRect(frame.screen, next, r, W);
    if (!havePending) {
      // Everything outside d is still transparent in next, as in before.
      const View empty{&before, {}};
      pendingImage = planner.Plan(empty, next, planner.Changes(empty, next, Pieces(d, {})));
      if (!pendingImage.ok) return failed = true, false;
      for (const Rect& r : d) CopyRect(next, target, r, W);
      pendingDelay = delay;
      havePending = true;
      return true;
    }
    const Rect rp = pendingImage.rect;
    // Pixels the next picture shows transparent over an opaque one: keeping
    // the pending frame cannot show them; clearing must reach them; the
    // screen before it must already have them. They can only lie where the
    // next picture changed or the pending frame drew (each scanned on its
    // own: the two may be far apart on a large screen).
    Rect grow{W, H, 0, 0};
    bool restorable = true;
    for (const Rect& area : Pieces(d, rp)) {
      for (int y = area.y0; y < area.y1; ++y) {
        const std::size_t row = static_cast<std::size_t>(y) * W;
        const std::uint32_t* n = next.data() + row;
        // Only transparent pixels of next matter: found by a plain search,
        // as most screens have few.
        for (int x = area.x0; x < area.x1; ++x) {
          x = static_cast<int>(std::find(n + x, n + area.x1, 0u) - n);
          if (x == area.x1) break;
          const std::size_t i = row + x;
          if (target[i] != 0) {
            grow.x0 = std::min(grow.x0, x);
            grow.x1 = std::max(grow.x1, x + 1);
            grow.y0 = std::min(grow.y0, y);
            grow.y1 = std::max(grow.y1, y + 1);
          }
          if (before[i] != 0) restorable = false;
        }
      }
    }
    const bool keepable = grow.Empty();
    const Rect cleared = Union(rp, grow);

    // Choose the pending picture's disposal by what the next frame costs.
    struct Option {
      int disposal;
      View state;
      Area region;   // where the state may differ from next, with
      Rect region2;  // this besides
      Image image;
      Image redrawn;  // the pending image again, for a larger cleared area
      std::size_t cost = 0;
      Rect rect;  // what the next frame must cover
    };
    std::vector<Option> options;
    if (keepable) options.push_back({kKeep, View{&target, {}}, d, {}, {}, {}, 0, {}});
    {
      Option clear{kClear, View{&target, cleared}, d, cleared, {}, {}, 0, {}};
      if (!(cleared == rp)) {
        clear.redrawn = planner.Plan(View{&before, {}}, target, cleared);
        if (!clear.redrawn.ok) return failed = true, false;
      }
      options.push_back(std::move(clear));
    }
    if (restorable) options.push_back({kRestore, View{&before, {}}, d, rp, {}, {}, 0, {}});

    Option* best = nullptr;
    // Where the frame can be kept, clearing or restoring is measured only
    // when it leaves the next frame less to cover.
    std::int64_t keptArea = INT64_MAX;
    for (Option& o : options) {
      o.rect = planner.Changes(o.state, next, Pieces(o.region, o.region2));
      if (o.disposal == kKeep) keptArea = std::int64_t{o.rect.Width()} * o.rect.Height();
    }
    for (Option& o : options) {
      if (o.disposal != kKeep && std::int64_t{o.rect.Width()} * o.rect.Height() >= keptArea) continue;
      std::size_t other = o.redrawn.ok ? o.redrawn.estimate : pendingImage.estimate;
      if (o.disposal != kKeep && !pendingImage.transparent && pendingDelay == 0) other += 8;
      // An option already dearer than the best is not measured to the end.
      const std::size_t limit = best ? (best->cost > other ? best->cost - other : 0) : SIZE_MAX;
      if (limit == 0) continue;
      o.image = planner.Plan(o.state, next, o.rect, limit);
      if (!o.image.ok) continue;
      o.cost = o.image.estimate + other;
      if (!best || o.cost < best->cost) best = &o;
    }
    if (!best) return failed = true, false;
    if (!writer.Add(std::move(best->redrawn.ok ? best->redrawn : pendingImage), best->disposal, pendingDelay))
      return failed = true, false;
    // The screen the next picture is drawn over, then the next picture.
    if (best->disposal == kKeep) {
      CopyRect(target, before, rp, W);
    } else if (best->disposal == kClear) {
      CopyRect(target, before, cleared, W);
      ZeroRect(before, cleared, W);
    }
    for (const Rect& r : d) CopyRect(next, target, r, W);
    pendingImage = std::move(best->image);
    pendingDelay = delay;
    return true;
  }, planLimits);
  bool complete = !failed && !second.failed && havePending && pictureAt == survey.pictures.size() &&
                        writer.Add(std::move(pendingImage), kKeep, pendingDelay);
  complete = writer.Finish() && complete;
  if (writer.notSmaller()) {
    plan.notSmaller = true;
    plan.why = "the plan was not smaller than the source";
    return plan;
  }
  if (!complete) {
    plan.why = failed ? "a frame needs more than 256 colours" : "the source could not be composed again";
    return plan;
  }

  std::vector<std::uint8_t> out;
  out.reserve(frames.size() + 1024);  // the header and tables, the frames, the trailer
  const bool loops = !still && info.loopCount.has_value();
  const bool is89a = writer.anyControl() || loops;
  const char* header = is89a ? "GIF89a" : "GIF87a";
  out.insert(out.end(), header, header + 6);
  PutLE16(out, W);
  PutLE16(out, H);
  if (writer.planner().WritesGlobal()) {
    const int bits = writer.planner().GlobalBits();
    out.push_back(static_cast<std::uint8_t>(0x80 | ((bits - 1) << 4) | (bits - 1)));
  } else {
    out.push_back(0);
  }
  out.push_back(0);
  out.push_back(info.aspectByte);
  if (writer.planner().WritesGlobal()) writer.planner().GlobalTable(out);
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
                                    const std::vector<std::uint8_t>* standardResult, bool standardNotSmaller) {
  return ChooseThoroughResult(
      source, [&] { return StandardResult{standardResult, standardNotSmaller}; },
      standardResult ? static_cast<std::int64_t>(standardResult->size()) : 0);
}

ThoroughResult ChooseThoroughResult(std::span<const std::uint8_t> source,
                                    const std::function<StandardResult()>& standard, std::int64_t heldBytes) {
  ThoroughResult result;
  const ScreenLimits limits = LimitsForThorough();
  // The plan composes the source first; its timeline is what every
  // result is checked against.
  ThoroughPlan plan = PlanThoroughGif(source, heldBytes);
  const StandardResult made = standard();
  const std::vector<std::uint8_t>* standardResult = made.bytes;
  const bool standardNotSmaller = made.notSmaller;
  const ScreenTimeline& shown = plan.source;
  auto useSource = [&](std::string note) {
    result.choice = ThoroughChoice::Source;
    result.bytes.assign(source.begin(), source.end());
    result.note = std::move(note);
    result.checked = true;
    return result;
  };
  auto smaller = [&](const std::vector<std::uint8_t>& bytes) { return bytes.size() < source.size(); };

  if (!shown.info.Unambiguous()) {
    // Nothing to check against: the standard result, as without the mode.
    const std::string why = (plan.why.empty() ? std::string("the source does not define one animation") : plan.why) +
                            "; the standard result is used";
    if (standardResult && smaller(*standardResult)) {
      result.choice = ThoroughChoice::Standard;
      result.bytes = *standardResult;
      result.note = why;
      return result;
    }
    return useSource("nothing smaller than the source was found; the original's bytes are kept");
  }

  bool planShown = false;
  if (plan.bytes) {
    if (ThoroughFault fault = gFault.load()) fault(*plan.bytes);
    planShown = CompareScreenTimelines(shown, BuildScreenTimeline(*plan.bytes, limits)).empty();
    result.checkFailed = !planShown;
  }
  // A plan given up at the source's size is larger than anything else
  // that could be chosen: it stands as a plan that is not smaller.
  const bool planStands = planShown || plan.notSmaller;
  const std::size_t planSize = plan.bytes ? plan.bytes->size() : SIZE_MAX;
  // The standard result is checked only where it would be chosen.
  const bool standardWins = standardResult && (!planStands || standardResult->size() < planSize);
  bool standardShown = false;
  if (standardWins) standardShown = CompareScreenTimelines(shown, BuildScreenTimeline(*standardResult, limits)).empty();

  std::string why;
  if (result.checkFailed) why = "the thorough result did not show the same animation; ";
  else if (!plan.bytes && !plan.notSmaller) why = "no thorough plan (" + plan.why + "); ";

  if (standardWins && standardShown) {
    if (!smaller(*standardResult)) return useSource(why + "nothing smaller than the source; the original's bytes are kept");
    result.choice = ThoroughChoice::Standard;
    result.bytes = *standardResult;
    result.note = why.empty() ? "the standard result was smaller" : why + "the standard result is used";
    result.checked = true;
    return result;
  }
  if (planStands) {
    if (!plan.bytes || !smaller(*plan.bytes))
      return useSource("nothing smaller than the source; the original's bytes are kept");
    result.choice = ThoroughChoice::Thorough;
    result.bytes = std::move(*plan.bytes);
    result.checked = true;
    return result;
  }
  if (standardNotSmaller) return useSource(why + "nothing smaller than the source; the original's bytes are kept");
  return useSource(why + "no checked result; the original's bytes are kept");
}

}  // namespace tv
