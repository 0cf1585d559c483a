#include "gifopt/thorough/frame_coder.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "gif/gif_blocks.h"
#include "gif/lzw_encoder.h"
#include "gif/lzw_flexible.h"

namespace tv::thorough {
namespace {

constexpr FreeFill kFills[] = {FreeFill::Transparent, FreeFill::Colour, FreeFill::Runs};

// Image descriptor (10 bytes) and code size byte.
constexpr std::size_t kImageFixedBytes = 11;

// Bytes of data sub-blocks for a stream of `bits` bits, terminator included.
std::size_t SubBlockBytes(std::uint64_t bits) { return SubBlocksBytes(static_cast<std::size_t>((bits + 7) / 8)); }

}  // namespace

int BitsFor(int count) {
  int bits = 1;
  while ((1 << bits) < count) ++bits;
  return bits;
}

FrameCoder::FrameCoder(int width, int height, std::vector<std::uint32_t> global)
    : W_(width), H_(height), global_(std::move(global)) {
  for (std::size_t i = 0; i < global_.size(); ++i) {
    if (global_[i] == 0) globalTransparent_ = static_cast<int>(i);
    else globalIndex_.Add(global_[i], static_cast<int>(i));
  }
}

int FrameCoder::GlobalBits() const { return BitsFor(highestGlobal_ + 1); }

void FrameCoder::GlobalTable(std::vector<std::uint8_t>& out) const {
  PutColorTable(out, GlobalBits(), static_cast<int>(global_.size()),
                [&](int i) { return global_[static_cast<std::size_t>(i)]; });
}

Rect FrameCoder::Changes(const View& shown, const Canvas& target, const Pieces& regions) const {
  Rect r;
  for (const Rect& region : regions) r = Union(r, ChangesIn(shown, target, region));
  if (r.Empty()) return {0, 0, 1, 1};
  return r;
}

Rect FrameCoder::ChangesIn(const View& shown, const Canvas& target, const Rect& region) const {
  Rect r{W_, H_, 0, 0};
  for (int y = region.top; y < region.bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * W_;
    int x = region.left;
    while (x < region.right && shown.At(row + x, x, y) == target[row + x]) ++x;
    if (x == region.right) continue;
    int xe = region.right - 1;
    while (shown.At(row + xe, xe, y) == target[row + xe]) --xe;
    r.left = std::min(r.left, x);
    r.right = std::max(r.right, xe + 1);
    r.top = std::min(r.top, y);
    r.bottom = y + 1;
  }
  if (r.Empty()) return {};
  return r;
}

Image FrameCoder::Plan(const View& shown, const Canvas& target, const Rect& r, std::size_t limit) {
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
  if (best.ok) best.transparent = std::find(best.values.begin(), best.values.end(), 0u) != best.values.end();
  return best;
}

// The smaller way of writing an image (the global palette's indices first,
// then a palette of its own); false when neither can hold its colours.
bool FrameCoder::ChooseWay(const Image& image, Way& best, std::vector<std::uint32_t>& local) {
  // Renumbering the colours does not change the strings the coder finds,
  // only the code size: the bits of each code size are measured once (the
  // estimate's are known), and only the chosen way is written.
  std::array<std::optional<std::uint64_t>, 9> measured;
  measured[static_cast<std::size_t>(image.codedSize)] = image.codedBits;
  std::size_t bestSize = SIZE_MAX;
  for (const bool global : {true, false}) {
    int transparentIndex = 0;
    if (global ? !GlobalIndices(image.values, transparentIndex) : !LocalIndices(image.values, local)) continue;
    const int highest =
        global ? *std::max_element(indices_.begin(), indices_.end()) : static_cast<int>(local.size()) - 1;
    const int codeSize = std::max(2, BitsFor(highest + 1));
    const std::size_t table = global ? 0 : 3u << BitsFor(static_cast<int>(local.size()));
    std::optional<std::uint64_t>& bits = measured[static_cast<std::size_t>(codeSize)];
    if (!bits) bits = EncodeLzwGreedy(indices_, codeSize, nullptr);
    const std::size_t size = kImageFixedBytes + table + SubBlockBytes(*bits);
    if (size < bestSize) {
      bestSize = size;
      best = {global, codeSize, *bits};
    }
  }
  return bestSize != SIZE_MAX;
}

Block FrameCoder::Write(const Image& image) {
  Block block;
  Way way;
  std::vector<std::uint32_t> local;
  if (!ChooseWay(image, way, local)) return block;
  int transparentIndex = 0;
  if (way.global) GlobalIndices(image.values, transparentIndex);
  else LocalIndices(image.values, local);
  auto& out = block.bytes;
  const Rect& r = image.rect;
  const int localBits = way.global ? 0 : BitsFor(static_cast<int>(local.size()));
  PutImageDescriptor(out, static_cast<std::uint16_t>(r.left), static_cast<std::uint16_t>(r.top),
                     static_cast<std::uint16_t>(r.Width()), static_cast<std::uint16_t>(r.Height()),
                     ImageDescriptorFlags(!way.global, false, false, localBits));
  if (way.global) {
    highestGlobal_ = std::max<int>(highestGlobal_, *std::max_element(indices_.begin(), indices_.end()));
  } else {
    PutColorTable(out, localBits, static_cast<int>(local.size()),
                  [&](int i) { return local[static_cast<std::size_t>(i)]; });
  }
  data_.clear();
  // Flexible parsing where it codes in fewer bits than the way measured.
  if (EncodeLzwFlexible(indices_, way.codeSize, &data_, way.bits) == UINT64_MAX)
    EncodeLzwGreedy(indices_, way.codeSize, &data_);
  PutImageData(out, way.codeSize, data_);
  block.transparent = image.transparent;
  block.transparentIndex = way.global ? transparentIndex : 0;
  return block;
}

void FrameCoder::Fill(const View& shown, const Canvas& target, const Rect& r, FreeFill fill) {
  switch (fill) {
    case FreeFill::Transparent: return FillWith<FreeFill::Transparent>(shown, target, r);
    case FreeFill::Colour: return FillWith<FreeFill::Colour>(shown, target, r);
    case FreeFill::Runs: return FillWith<FreeFill::Runs>(shown, target, r);
  }
}

// Row by row: the part of a row inside the view's cleared rectangle
// shows transparency, the rest the view's canvas.
template <FreeFill fill>
void FrameCoder::FillWith(const View& shown, const Canvas& target, const Rect& r) {
  values_.resize(static_cast<std::size_t>(r.Width()) * r.Height());
  std::uint32_t* out = values_.data();
  std::uint32_t previous = 0;
  bool free = false;
  for (int y = r.top; y < r.bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * W_;
    const std::uint32_t* t = &target[row];
    const std::uint32_t* s = &(*shown.base)[row];
    int z0 = r.right, z1 = r.right;  // the cleared columns of this row
    if (y >= shown.zero.top && y < shown.zero.bottom) {
      z0 = std::clamp(shown.zero.left, r.left, r.right);
      z1 = std::clamp(shown.zero.right, r.left, r.right);
    }
    for (int x = r.left; x < r.right; ++x) {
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
bool FrameCoder::GlobalIndices(const std::vector<std::uint32_t>& values, int& transparentIndex) {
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
bool FrameCoder::LocalIndices(const std::vector<std::uint32_t>& values, std::vector<std::uint32_t>& local) {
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
// own; the greedy coder.
std::size_t FrameCoder::Estimate(std::size_t limit) {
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
  const std::size_t fixed = kImageFixedBytes + table;
  if (fixed >= limit) return SIZE_MAX;
  const std::uint64_t limitBits = limit == SIZE_MAX ? UINT64_MAX : 8 * static_cast<std::uint64_t>(limit - fixed);
  const std::uint64_t bits = EncodeLzwGreedy(indices_, codeSize, nullptr, limitBits);
  if (bits == UINT64_MAX) return SIZE_MAX;
  lastCodeSize_ = codeSize;
  lastBits_ = bits;
  return fixed + SubBlockBytes(bits);
}

}  // namespace tv::thorough
