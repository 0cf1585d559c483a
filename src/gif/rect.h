// Rectangles on a GIF's logical screen or in a frame: (left, top, right,
// bottom), right and bottom exclusive. Positions and sizes fit in 32 bits
// (at most 65535 + 65535).
#pragma once

#include <algorithm>
#include <cstdint>

namespace tv {

struct Rect {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Empty() const { return right <= left || bottom <= top; }
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  bool operator==(const Rect&) const = default;
};

// The common part of a and b; an empty Rect{} when they do not meet.
inline Rect Intersect(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
               std::min(a.bottom, b.bottom)};
  return r.Empty() ? Rect{} : r;
}

// The bounding box of a and b; an empty one stands for no pixels.
inline Rect Union(const Rect& a, const Rect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace tv
