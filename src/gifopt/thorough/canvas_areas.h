// The thorough planner's canvases and the places on them it works on: the
// changes of the screen since the last picture, kept apart while they are
// few, so that two small changes far apart on a large screen are never
// scanned as one large area.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "gif/rect.h"
#include "gif/screen_model.h"
#include "gif/zeroed_pixels.h"

namespace tv::thorough {

using Canvas = ZeroedPixels;

// Where the screen changed since the last picture: the places each image
// changed (where the image before it was disposed of, where it was drawn,
// within the changed rectangle), kept apart while they are few. Past that,
// their bounding box. The places may overlap.
class Area {
 public:
  void Add(const ScreenFrame& f) {
    Add(Intersect(f.disposed, f.dirty));
    Add(Intersect(f.drawn, f.dirty));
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
    const Rect i = Intersect(a, b);
    if (a.Empty() || i.Empty()) {
      Add(b);
      return;
    }
    Add({b.left, b.top, b.right, i.top});        // above
    Add({b.left, i.bottom, b.right, b.bottom});  // below
    Add({b.left, i.top, i.left, i.bottom});      // left
    Add({i.right, i.top, b.right, i.bottom});    // right
  }
  void Add(const Rect& r) {
    if (!r.Empty()) rects_[static_cast<std::size_t>(count_++)] = r;
  }
  std::array<Rect, 8> rects_{};
  int count_ = 0;
};

// A canvas as a frame would find it: base, with the rectangle zero
// cleared to transparent.
struct View {
  const Canvas* base;
  Rect zero;
  std::uint32_t At(std::size_t i, int x, int y) const {
    return y >= zero.top && y < zero.bottom && x >= zero.left && x < zero.right ? 0u : (*base)[i];
  }
};

inline void CopyRect(std::span<const std::uint32_t> from, Canvas& to, const Rect& r, int W) {
  for (int y = r.top; y < r.bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(y) * W;
    std::copy(from.begin() + static_cast<std::ptrdiff_t>(row + r.left),
              from.begin() + static_cast<std::ptrdiff_t>(row + r.right),
              to.begin() + static_cast<std::ptrdiff_t>(row + r.left));
  }
}

inline void ZeroRect(Canvas& c, const Rect& r, int W) {
  for (int y = r.top; y < r.bottom; ++y)
    std::fill(c.begin() + static_cast<std::ptrdiff_t>(y) * W + r.left,
              c.begin() + static_cast<std::ptrdiff_t>(y) * W + r.right, 0u);
}

}  // namespace tv::thorough
