/*
 * Copies and converts pixels between PixelView surfaces, with nearest-neighbour scaling and
 * clipping to both surfaces. Memory rows are bottom-up, so MemoryRow turns picture rows into
 * addresses. BlitPixels maps the destination columns once per call and picks one path for every
 * row. Same depth with equal tables copies bytes or indices as they are. Unscaled 24 to 32 bits
 * has its own loop. Anything else passes through a B,G,R,x staging row: ReadRow expands the source
 * into it, and WriteRow packs it back, matching indexed destinations with NearestEntry. FillPixels
 * builds one memory row and copies it to every row.
 */
#include "imaging/pixel_blit.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tv {
namespace {

// Picture row 0 is the last memory row: with height 10 it starts at 9 * strideBytes.
std::uint8_t* MemoryRow(const PixelView& v, std::int32_t pictureRow) {
  return v.bits + static_cast<std::size_t>(v.height - 1 - pictureRow) * static_cast<std::size_t>(v.strideBytes);
}

std::uint8_t GetIndex(const std::uint8_t* row, std::int32_t bpp, std::int32_t x) {
  if (bpp == 8) return row[x];
  // At 4 bits the even pixel is the high nibble. x = 3 is the low nibble of byte 1.
  if (bpp == 4) return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
  // Every depth other than 8 and 4 is read as 1 bit, leftmost pixel in the top bit. x = 9 is bit 6
  // of byte 1.
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}

void SetIndex(std::uint8_t* row, std::int32_t bpp, std::int32_t x, std::uint8_t index) {
  if (bpp == 8) {
    row[x] = index;
  } else if (bpp == 4) {
    std::uint8_t& b = row[x >> 1];
    b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | (index & 0x0F))
                : static_cast<std::uint8_t>((b & 0x0F) | (index << 4));
  } else {
    std::uint8_t& b = row[x >> 3];
    const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
    // At 1 bit only bit 0 of the index is kept; the other bits of the byte are preserved.
    b = (index & 1) ? static_cast<std::uint8_t>(b | bit) : static_cast<std::uint8_t>(b & ~bit);
  }
}

// 5-bit channel to 8 bits by bit replication (31 becomes 255).
inline std::uint8_t Expand5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }

// Reads the mapped source columns of one row into B,G,R,x groups. The
// depth is decided once per row, never per pixel.
void ReadRow(const PixelView& src, const std::uint8_t* row, const std::int32_t* map, std::int32_t n,
             std::uint8_t* out) {
  // The default case covers the indexed depths; 32, 24 and 16 bits carry colours directly.
  switch (src.bpp) {
    case 32:
      for (std::int32_t i = 0; i < n; ++i) std::memcpy(out + 4 * i, row + 4 * static_cast<std::size_t>(map[i]), 4);
      break;
    case 24:
      for (std::int32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(map[i]);
        out[4 * i] = p[0];
        out[4 * i + 1] = p[1];
        out[4 * i + 2] = p[2];
        out[4 * i + 3] = 0;
      }
      break;
    case 16:
      for (std::int32_t i = 0; i < n; ++i) {
        const std::uint8_t* p = row + 2 * static_cast<std::size_t>(map[i]);
        // Little-endian 5-5-5 word with blue in the low bits; bit 15 is ignored. 0x7FFF expands to
        // white.
        const unsigned v = p[0] | (p[1] << 8);
        out[4 * i] = Expand5(v & 31);
        out[4 * i + 1] = Expand5((v >> 5) & 31);
        out[4 * i + 2] = Expand5((v >> 10) & 31);
        out[4 * i + 3] = 0;
      }
      break;
    default:
      for (std::int32_t i = 0; i < n; ++i) {
        const std::uint8_t index = GetIndex(row, src.bpp, map[i]);
        // An index at or past the table's entries reads as black instead of reading past the
        // table.
        if (index < src.entries) {
          std::memcpy(out + 4 * i, src.table + 4 * index, 3);
        } else {
          out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = 0;
        }
        out[4 * i + 3] = 0;
      }
      break;
  }
}

// Writes n B,G,R,x groups to the destination row from column x0 on.
void WriteRow(const PixelView& dst, std::uint8_t* row, std::int32_t x0, std::int32_t n, const std::uint8_t* in) {
  switch (dst.bpp) {
    case 32:
      for (std::int32_t i = 0; i < n; ++i) {
        std::uint8_t* p = row + 4 * static_cast<std::size_t>(x0 + i);
        p[0] = in[4 * i];
        p[1] = in[4 * i + 1];
        p[2] = in[4 * i + 2];
        p[3] = 0;
      }
      break;
    case 24:
      for (std::int32_t i = 0; i < n; ++i) std::memcpy(row + 3 * static_cast<std::size_t>(x0 + i), in + 4 * i, 3);
      break;
    case 16:
      for (std::int32_t i = 0; i < n; ++i) {
        // Dropping the low three bits narrows to 5 bits: 255 becomes 31, which Expand5 turns back
        // into 255.
        const unsigned v = (in[4 * i] >> 3) | ((in[4 * i + 1] >> 3) << 5) | ((in[4 * i + 2] >> 3) << 10);
        std::uint8_t* p = row + 2 * static_cast<std::size_t>(x0 + i);
        p[0] = static_cast<std::uint8_t>(v);
        p[1] = static_cast<std::uint8_t>(v >> 8);
      }
      break;
    default: {
      // Neighbouring pixels often share a colour: remember the last answer.
      std::uint32_t lastColour = 0xFFFFFFFFu;
      std::uint8_t lastIndex = 0;
      for (std::int32_t i = 0; i < n; ++i) {
        const std::uint32_t colour = in[4 * i] | (in[4 * i + 1] << 8) | (in[4 * i + 2] << 16);
        if (colour != lastColour) {
          lastColour = colour;
          lastIndex = static_cast<std::uint8_t>(
              NearestEntry(dst.table, dst.entries, in[4 * i + 2], in[4 * i + 1], in[4 * i]));
        }
        SetIndex(row, dst.bpp, x0 + i, lastIndex);
      }
      break;
    }
  }
}

// Source position of each destination position in [from, to) of a
// rectangle starting at d of length dl mapped onto s..s+sl.
std::int32_t MapPosition(std::int32_t i, std::int32_t s, std::int32_t sl, std::int32_t dl) {
  // Integer floor in 64 bits, so i * sl cannot overflow. With sl 3 and dl 6, i = 0..5 map to s +
  // 0, 0, 1, 1, 2, 2.
  return s + static_cast<std::int32_t>(static_cast<std::int64_t>(i) * sl / dl);
}

bool SameTables(const PixelView& a, const PixelView& b) {
  if (a.entries != b.entries) return false;
  // Two tables with no entries count as equal.
  if (a.entries == 0) return true;
  return std::memcmp(a.table, b.table, 4 * static_cast<std::size_t>(a.entries)) == 0;
}

}  // namespace

std::int32_t NearestEntry(const std::uint8_t* table, std::int32_t entries, std::uint8_t r, std::uint8_t g,
                          std::uint8_t b) {
  // With no entries the result is 0.
  std::int32_t best = 0;
  std::int32_t bestDistance = 0x7FFFFFFF;
  for (std::int32_t i = 0; i < entries; ++i) {
    const std::int32_t db = table[4 * i] - b;
    const std::int32_t dg = table[4 * i + 1] - g;
    const std::int32_t dr = table[4 * i + 2] - r;
    const std::int32_t d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      // The strict < keeps the first of equally near entries, and an exact match ends the search
      // early.
      if (d == 0) break;
    }
  }
  return best;
}

bool BlitPixels(const PixelView& src, std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh,
                const PixelView& dst, std::int32_t dx, std::int32_t dy, std::int32_t dw, std::int32_t dh) {
  // False only for missing pixels or an empty rectangle. A rectangle clipped away entirely still
  // returns true.
  if (!src.bits || !dst.bits || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return false;

  // Destination columns inside the destination whose source column lies
  // inside the source; the mapping is monotonic, so they form one run.
  const std::int64_t colFrom = std::max<std::int64_t>(0, -static_cast<std::int64_t>(dx));
  // 64-bit limits keep dst.width - dx and -dx from overflowing for extreme offsets.
  const std::int64_t colTo = std::min<std::int64_t>(dw, static_cast<std::int64_t>(dst.width) - dx);
  std::vector<std::int32_t> map;
  std::int32_t firstCol = -1;
  for (std::int64_t i = colFrom; i < colTo; ++i) {
    const std::int32_t s = MapPosition(static_cast<std::int32_t>(i), sx, sw, dw);
    if (s < 0 || s >= src.width) {
      // The mapping never decreases, so once the run has begun the first column outside the source
      // ends it.
      if (firstCol >= 0) break;
      continue;
    }
    if (firstCol < 0) firstCol = static_cast<std::int32_t>(i);
    map.push_back(s);
  }
  if (map.empty()) return true;
  const std::int32_t n = static_cast<std::int32_t>(map.size());
  const std::int32_t x0 = dx + firstCol;

  // Equal indexed tables mean equal indices stand for equal colours, so pixels can be copied
  // without matching.
  const bool raw = src.bpp == dst.bpp && (src.bpp > 8 || SameTables(src, dst));
  // With sw == dw, MapPosition gives map[i] = sx + i, so checking one step proves the whole run is
  // contiguous.
  const bool identity = sw == dw && (n < 2 || map[1] == map[0] + 1);
  // 0 for 1- and 4-bit surfaces, which sends their raw copies to the per-index loop below.
  const std::int32_t bytesPerPixel = src.bpp / 8;
  std::vector<std::uint8_t> buffer;
  if (!raw) buffer.resize(4 * static_cast<std::size_t>(n));

  const std::int64_t rowFrom = std::max<std::int64_t>(0, -static_cast<std::int64_t>(dy));
  const std::int64_t rowTo = std::min<std::int64_t>(dh, static_cast<std::int64_t>(dst.height) - dy);
  for (std::int64_t j = rowFrom; j < rowTo; ++j) {
    const std::int32_t srcY = MapPosition(static_cast<std::int32_t>(j), sy, sh, dh);
    // A destination row whose source row lies outside the source is left as it was.
    if (srcY < 0 || srcY >= src.height) continue;
    const std::uint8_t* in = MemoryRow(src, srcY);
    std::uint8_t* out = MemoryRow(dst, dy + static_cast<std::int32_t>(j));
    if (raw && bytesPerPixel > 0) {
      if (identity) {
        // memmove, unlike memcpy, is defined when the two byte ranges overlap.
        std::memmove(out + static_cast<std::size_t>(x0) * bytesPerPixel,
                     in + static_cast<std::size_t>(map[0]) * bytesPerPixel,
                     static_cast<std::size_t>(n) * bytesPerPixel);
      } else {
        for (std::int32_t i = 0; i < n; ++i)
          std::memcpy(out + static_cast<std::size_t>(x0 + i) * bytesPerPixel,
                      in + static_cast<std::size_t>(map[i]) * bytesPerPixel, bytesPerPixel);
      }
    } else if (raw) {
      for (std::int32_t i = 0; i < n; ++i) SetIndex(out, dst.bpp, x0 + i, GetIndex(in, src.bpp, map[i]));
    } else if (identity && src.bpp == 24 && dst.bpp == 32) {
      // The loader's common case (24-bit file to the 32-bit source
      // surface): one pass, no staging row.
      const std::uint8_t* s = in + 3 * static_cast<std::size_t>(map[0]);
      std::uint8_t* d = out + 4 * static_cast<std::size_t>(x0);
      for (std::int32_t i = 0; i < n; ++i, s += 3, d += 4) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = 0;
      }
    } else {
      ReadRow(src, in, map.data(), n, buffer.data());
      WriteRow(dst, out, x0, n, buffer.data());
    }
  }
  return true;
}

void FillPixels(const PixelView& dst, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  if (!dst.bits) return;
  std::vector<std::uint8_t> pattern(4 * static_cast<std::size_t>(dst.width));
  for (std::int32_t i = 0; i < dst.width; ++i) {
    pattern[4 * i] = b;
    pattern[4 * i + 1] = g;
    pattern[4 * i + 2] = r;
    pattern[4 * i + 3] = 0;
  }
  // The row is zero-filled and stride-sized, so the padding bytes past the pixels are copied as
  // zeros too.
  std::vector<std::uint8_t> first(static_cast<std::size_t>(dst.strideBytes));
  if (dst.bpp <= 8) {
    // An indexed fill searches the table once, for the one colour.
    const std::uint8_t index = static_cast<std::uint8_t>(NearestEntry(dst.table, dst.entries, r, g, b));
    for (std::int32_t x = 0; x < dst.width; ++x) SetIndex(first.data(), dst.bpp, x, index);
  } else {
    WriteRow(dst, first.data(), 0, dst.width, pattern.data());
  }
  for (std::int32_t y = 0; y < dst.height; ++y)
    std::memcpy(dst.bits + static_cast<std::size_t>(y) * dst.strideBytes, first.data(), first.size());
}

}  // namespace tv
