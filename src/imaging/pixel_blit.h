// Copies between pixel memories of the cDIB layout: nearest-neighbour
// stretching (rows and columns dropped or repeated, never blended) with
// conversion between depths, and solid fills. This is what stands in for
// the platform's blits on surfaces and pictures.
#pragma once

#include <cstdint>

namespace tv {

// A borrowed view of pixel memory in the cDIB layout (rows bottom-up,
// padded to 4 bytes). table holds `entries` B,G,R,0 entries for depths up
// to 8, nullptr otherwise.
struct PixelView {
  std::uint8_t* bits = nullptr;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t bpp = 0;
  std::int32_t strideBytes = 0;
  const std::uint8_t* table = nullptr;
  std::int32_t entries = 0;
};

// Stretches the source rectangle (sx, sy, sw, sh) onto the destination
// rectangle (dx, dy, dw, dh); coordinates are picture coordinates (y = 0
// is the top row). Destination pixel i of the rectangle takes source pixel
// floor(i * sw / dw), so equal sizes copy 1:1. Parts outside either
// surface are left alone. Depths that differ are converted through the
// colour: to 8 bits or fewer by the nearest colour-table entry, to 16 bits
// as 5-5-5, to 32 bits with a zero fourth byte. Returns false when the
// rectangles are empty or have negative sizes (nothing is drawn).
bool BlitPixels(const PixelView& src, std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh,
                const PixelView& dst, std::int32_t dx, std::int32_t dy, std::int32_t dw, std::int32_t dh);

// Fills every pixel with one colour; on depths up to 8 with the nearest
// colour-table entry.
void FillPixels(const PixelView& dst, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Index of the table entry nearest to (r, g, b) by squared RGB distance;
// the first of equally near entries wins. 0 for an empty table.
std::int32_t NearestEntry(const std::uint8_t* table, std::int32_t entries, std::uint8_t r, std::uint8_t g,
                          std::uint8_t b);

}  // namespace tv
