/*
 * Decodes BMP files into a StdPicture. ParseHeaders reads the file and information headers into a
 * Layout and checks every stated size, offset, mask and palette count against the file length
 * before anything is allocated; BmpBytesNeeded runs only that step. DecodeBmp then sizes a zeroed
 * surface at the depth LayoutDepth picks, copies the palette and hands the pixel data to DecodeRle
 * or DecodeRows. Both decoders write memory row 0 as the bottom picture row. CheckIndices runs
 * last, so a picture is returned only once every palette index lies inside the stored palette.
 */
#include "imaging/bmp_reader.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/limits.h"
#include "imaging/dib.h"

namespace tv {
namespace {

constexpr std::uint64_t kFileHeaderBytes = 14;

// RLE pictures can leave pixels out (delta and end codes), so their stated
// size is not bounded by the file length the way plain rows are. Real
// encoders spend two bytes per run of up to 255 pixels and a code per row; a
// picture claiming more than this many pixels per byte of RLE data (plus a
// small allowance) is refused rather than allocated.
constexpr std::uint64_t kRlePixelsPerByte = 256;
// With 1000 bytes of RLE data the limit is 2^20 + 256 * 1000 = 1,304,576 pixels.
constexpr std::uint64_t kRleFreePixels = 1u << 20;

enum class Coding { Rgb, Rle8, Rle4, Rle24, Bitfields };

// Never returns: every refusal in this file goes through here and raises InvalidPicture.
[[noreturn]] void Bad(const std::string& why) { Raise(ErrorNumber::InvalidPicture, "Invalid picture: " + why); }

// Little-endian reads with no bounds check; callers first make sure at + 2 (or at + 4) bytes lie
// inside d.
std::uint16_t U16(std::span<const std::uint8_t> d, std::uint64_t at) {
  return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8));
}
std::uint32_t U32(std::span<const std::uint8_t> d, std::uint64_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (static_cast<std::uint32_t>(d[at + 3]) << 24);
}

// One colour channel of a packed pixel: shift is the position of the lowest mask bit and bits the
// number of mask bits, so (v & mask) >> shift is the raw channel value.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;
};

// An empty mask keeps shift and bits at 0, which CheckMasks refuses for bit-field pictures.
Channel MakeChannel(std::uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (mask) {
    c.shift = std::countr_zero(mask);
    c.bits = std::popcount(mask);
  }
  return c;
}

// Everything ParseHeaders learns about a file, already checked against its length; the decoders
// read pixel and palette bytes only through these offsets.
struct Layout {
  std::uint64_t fileSize = 0;
  std::uint32_t offBits = 0;
  std::uint32_t headerBytes = 0;
  bool core = false;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool topDown = false;
  std::int32_t bpp = 0;
  Coding coding = Coding::Rgb;
  Channel red, green, blue;
  std::uint64_t paletteOffset = 0;
  std::uint32_t paletteEntries = 0;  // entries read (at most 2^bpp)
  std::uint32_t entryBytes = 4;
  std::int32_t fileStride = 0;
  // Leading bytes of the file the decoder reads: the whole file for RLE, else the offset plus
  // every stored row.
  std::uint64_t bytesNeeded = 0;
};

bool IsWindowsHeader(std::uint32_t size) {
  return size == 40 || size == 52 || size == 56 || size == 108 || size == 124;
}

// Masks must each be non-empty, fit in the pixel (16 bits for 16-bit pixels), be one contiguous
// run and not share bits. The run test shifts the mask down and compares it with bits ones: 0x07E0
// gives shift 5, bits 6, 0x3F, which passes, while 0x0505 does not.
void CheckMasks(const Layout& l) {
  const Channel* channels[] = {&l.red, &l.green, &l.blue};
  const char* names[] = {"red", "green", "blue"};
  std::uint32_t seen = 0;
  const std::uint64_t limit = l.bpp == 16 ? 0xFFFFu : 0xFFFFFFFFu;
  for (int i = 0; i < 3; ++i) {
    const Channel& c = *channels[i];
    if (c.mask == 0) Bad(std::string("the ") + names[i] + " bit-field mask is empty");
    if (c.mask > limit) Bad(std::string("the ") + names[i] + " bit-field mask lies outside the pixel");
    if ((c.mask >> c.shift) != (0xFFFFFFFFu >> (32 - c.bits)))
      Bad(std::string("the ") + names[i] + " bit-field mask is not one run of bits");
    if (seen & c.mask) Bad("the bit-field masks overlap");
    seen |= c.mask;
  }
}

// d may hold only the start of a file of fileSize bytes; every read from d is checked against both
// lengths.
Layout ParseHeaders(std::span<const std::uint8_t> d, std::uint64_t fileSize) {
  Layout l;
  l.fileSize = fileSize;
  if (fileSize < 2 || d.size() < 2 || d[0] != 'B' || d[1] != 'M') Bad("not a BMP file");
  if (fileSize < kFileHeaderBytes + 4 || d.size() < kFileHeaderBytes + 4) Bad("the file is truncated in its header");
  l.offBits = U32(d, 10);
  l.headerBytes = U32(d, 14);
  const std::uint32_t hs = l.headerBytes;
  const bool windows = IsWindowsHeader(hs);
  // OS/2 2.x headers come in any multiple of 4 from 16 to 64 bytes; sizes claimed by the Windows
  // list above are taken as Windows headers.
  const bool os2v2 = !windows && hs >= 16 && hs <= 64 && hs % 4 == 0;
  l.core = hs == 12;
  if (!windows && !os2v2 && !l.core) Bad("unknown header size " + std::to_string(hs));
  // The whole information header must be present before any field of it is read.
  if (kFileHeaderBytes + hs > fileSize || kFileHeaderBytes + hs > d.size()) Bad("the file is truncated in its header");

  std::uint32_t planes = 0, compression = 0, colorsUsed = 0;
  std::int64_t width = 0, height = 0;
  if (l.core) {
    width = U16(d, 18);
    height = U16(d, 20);
    planes = U16(d, 22);
    l.bpp = U16(d, 24);
  } else {
    width = static_cast<std::int32_t>(U32(d, 18));
    height = static_cast<std::int32_t>(U32(d, 22));
    planes = U16(d, 26);
    l.bpp = U16(d, 28);
    // Short OS/2 2.x headers end before these fields, which then stay 0 (no compression, full
    // palette).
    if (hs >= 20) compression = U32(d, 30);
    if (hs >= 36) colorsUsed = U32(d, 46);
  }
  if (planes != 1) Bad("the plane count is " + std::to_string(planes) + ", not 1");
  if (width <= 0) Bad("the width is " + std::to_string(width));
  if (height == 0) Bad("the height is 0");
  // INT32_MIN has no positive 32-bit counterpart, so it is refused before the negation below.
  if (height == std::numeric_limits<std::int32_t>::min()) Bad("the height is out of range");
  l.topDown = height < 0;
  l.width = static_cast<std::int32_t>(width);
  l.height = static_cast<std::int32_t>(height < 0 ? -height : height);
  const int bpp = l.bpp;
  if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
    Bad("unsupported bit count " + std::to_string(bpp));

  std::uint64_t masksAt = 0;
  int maskCount = 0;
  // Values 3 and 4 mean different things in OS/2 2.x headers (Huffman 1D, RLE24) and in Windows
  // headers (bit fields, JPEG).
  switch (compression) {
    case 0:
      l.coding = Coding::Rgb;
      break;
    case 1:
      if (bpp != 8) Bad("RLE8 compression needs 8 bits per pixel");
      l.coding = Coding::Rle8;
      break;
    case 2:
      if (bpp != 4) Bad("RLE4 compression needs 4 bits per pixel");
      l.coding = Coding::Rle4;
      break;
    case 3:
      if (os2v2) Bad("Huffman 1D compression is not supported");
      [[fallthrough]];
    case 6:
      if (bpp != 16 && bpp != 32) Bad("bit-field masks need 16 or 32 bits per pixel");
      l.coding = Coding::Bitfields;
      // Value 6 also states an alpha mask; only the red, green and blue masks are read.
      maskCount = compression == 6 ? 4 : 3;
      // The masks always sit right after the first 40 bytes of the information header, whatever
      // its size.
      masksAt = kFileHeaderBytes + 40;
      break;
    case 4:
      if (!os2v2) Bad("embedded JPEG data is not supported");
      if (bpp != 24) Bad("RLE24 compression needs 24 bits per pixel");
      l.coding = Coding::Rle24;
      break;
    case 5:
      Bad("embedded PNG data is not supported");
    default:
      Bad("unknown compression " + std::to_string(compression));
  }
  const bool rle = l.coding == Coding::Rle8 || l.coding == Coding::Rle4 || l.coding == Coding::Rle24;
  // RLE streams are laid out bottom-up, so a negative height together with RLE is refused.
  if (rle && l.topDown) Bad("RLE pictures cannot be stored top-down");

  // Masks follow a 40-byte header; longer headers hold them inside.
  std::uint64_t afterHeader = kFileHeaderBytes + hs;
  if (l.coding == Coding::Bitfields) {
    // Only a 40-byte header leaves its masks outside, so only then does the palette or pixel data
    // start after them.
    if (hs == 40) afterHeader += 4u * maskCount;
    if (masksAt + 12 > fileSize || masksAt + 12 > d.size()) Bad("the file is truncated in its bit-field masks");
    l.red = MakeChannel(U32(d, masksAt));
    l.green = MakeChannel(U32(d, masksAt + 4));
    l.blue = MakeChannel(U32(d, masksAt + 8));
    CheckMasks(l);
  } else if (bpp == 16) {
    // Without masks, 16 bits mean 5-5-5 with the top bit unused, and 32 bits mean B,G,R,x bytes.
    l.red = MakeChannel(0x7C00);
    l.green = MakeChannel(0x03E0);
    l.blue = MakeChannel(0x001F);
  } else if (bpp == 32) {
    l.red = MakeChannel(0xFF0000);
    l.green = MakeChannel(0xFF00);
    l.blue = MakeChannel(0xFF);
  }

  // This also keeps offBits - paletteOffset below from going negative.
  if (l.offBits < afterHeader) Bad("the pixel data offset points into the header");
  if (l.offBits > fileSize) Bad("the pixel data offset lies past the end of the file");

  if (bpp <= 8) {
    l.entryBytes = l.core ? 3 : 4;
    l.paletteOffset = afterHeader;
    const std::uint64_t maxEntries = 1u << bpp;
    // Core headers have no colour count; a count of 0 means the full 2^bpp entries. A stated count
    // larger than 2^bpp still has to fit in the file.
    const std::uint64_t stated = (colorsUsed == 0 || l.core) ? maxEntries : colorsUsed;
    if (l.paletteOffset + stated * l.entryBytes > fileSize)
      Bad("the palette of " + std::to_string(stated) + " colours runs past the end of the file");
    std::uint64_t entries = std::min(stated, maxEntries);
    // Some writers store fewer entries than the depth allows and start the
    // pixels right after them.
    entries = std::min<std::uint64_t>(entries, (l.offBits - l.paletteOffset) / l.entryBytes);
    // Reached when the pixel data starts directly after the header.
    if (entries == 0) Bad("the palette is empty");
    l.paletteEntries = static_cast<std::uint32_t>(entries);
  }

  // Raises before any stride or size arithmetic, so a huge stated size costs nothing.
  cDIB::CheckPixelLimit(l.width, l.height);
  l.fileStride = cDIB::StrideFor(l.width, bpp);
  const std::uint64_t pixels = static_cast<std::uint64_t>(l.width) * static_cast<std::uint64_t>(l.height);
  if (rle) {
    const std::uint64_t coded = fileSize - l.offBits;
    if (pixels > kRleFreePixels + kRlePixelsPerByte * coded)
      Bad("the RLE data is far too short for " + std::to_string(l.width) + " x " + std::to_string(l.height) +
          " pixels");
    // The end of the RLE stream is not known from the headers, so the decoder needs every byte up
    // to the end of the file.
    l.bytesNeeded = fileSize;
  } else {
    // For example width 3 at 24 bits gives a stride of 12 bytes, and height 10 needs 120 bytes
    // after offBits.
    const std::uint64_t dataBytes = static_cast<std::uint64_t>(l.fileStride) * static_cast<std::uint64_t>(l.height);
    if (l.offBits + dataBytes > fileSize)
      Bad("the file is truncated: " + std::to_string(dataBytes) + " bytes of pixels stated, " +
          std::to_string(fileSize - l.offBits) + " present");
    l.bytesNeeded = l.offBits + dataBytes;
  }
  return l;
}

// Scales an n-bit channel value to 0..255 with rounding (31 -> 255 for 5
// bits, 63 -> 255 for 6).
std::uint8_t Scale(std::uint64_t v, int bits) {
  if (bits <= 0) return 0;
  const std::uint64_t max = (bits >= 32) ? 0xFFFFFFFFull : ((1ull << bits) - 1);
  // Five bits give max 31, so 16 becomes (4080 + 15) / 31 = 132 and 31 becomes 255.
  return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
}

// c points into the Layout, which has to outlive the table.
struct ChannelTable {
  const Channel* c = nullptr;
  std::vector<std::uint8_t> table;  // for masks up to 16 bits
  std::uint8_t operator()(std::uint32_t v) const {
    // raw stays below 2^bits because the masks are contiguous runs, so it always indexes inside
    // the table.
    const std::uint32_t raw = (v & c->mask) >> c->shift;
    return table.empty() ? Scale(raw, c->bits) : table[raw];
  }
};

ChannelTable MakeTable(const Channel& c) {
  ChannelTable t;
  t.c = &c;
  // Up to 65536 precomputed values; wider channels are scaled for each pixel instead.
  if (c.bits <= 16) {
    t.table.resize(std::size_t{1} << c.bits);
    for (std::size_t v = 0; v < t.table.size(); ++v) t.table[v] = Scale(v, c.bits);
  }
  return t;
}

// Depth of the decoded surface: 2-bit pictures widen to 4 bits, 16-bit and bit-field pictures
// widen to 32 bits, and RLE pictures keep their coded depth.
std::int32_t LayoutDepth(const Layout& l) {
  switch (l.coding) {
    case Coding::Rle8: return 8;
    case Coding::Rle4: return 4;
    case Coding::Rle24: return 24;
    case Coding::Bitfields: return 32;
    case Coding::Rgb: break;
  }
  if (l.bpp == 2) return 4;
  if (l.bpp == 16) return 32;
  return l.bpp;
}

// Even x is the high nibble: x = 3 writes the low nibble of byte 1, leaving the other nibble as it
// was.
void SetNibble(std::uint8_t* row, std::int32_t x, std::uint8_t v) {
  std::uint8_t& b = row[x >> 1];
  b = (x & 1) ? static_cast<std::uint8_t>((b & 0xF0) | v) : static_cast<std::uint8_t>((b & 0x0F) | (v << 4));
}

void DecodeRows(const Layout& l, std::span<const std::uint8_t> d, StdPicture& pic) {
  const ChannelTable r = MakeTable(l.red), g = MakeTable(l.green), b = MakeTable(l.blue);
  for (std::int32_t i = 0; i < l.height; ++i) {
    // offBits + height * fileStride lies within d, since ParseHeaders and the length check in
    // DecodeBmp guarantee it.
    const std::uint8_t* in = d.data() + l.offBits + static_cast<std::size_t>(i) * l.fileStride;
    // File rows are bottom-up unless the height was negative.
    const std::int32_t memRow = l.topDown ? l.height - 1 - i : i;
    std::uint8_t* out = pic.bits.data() + static_cast<std::size_t>(memRow) * pic.strideBytes;
    if (l.bpp == 2) {
      for (std::int32_t x = 0; x < l.width; ++x)
        SetNibble(out, x, static_cast<std::uint8_t>((in[x >> 2] >> (6 - 2 * (x & 3))) & 3));
    } else if (l.bpp == 16) {
      for (std::int32_t x = 0; x < l.width; ++x) {
        const std::uint32_t v = in[2 * x] | (in[2 * x + 1] << 8);
        // Output is B, G, R; the fourth byte keeps the zero the surface starts with.
        out[4 * x] = b(v);
        out[4 * x + 1] = g(v);
        out[4 * x + 2] = r(v);
      }
    } else if (l.bpp == 32 && l.coding == Coding::Bitfields) {
      for (std::int32_t x = 0; x < l.width; ++x) {
        const std::uint32_t v = in[4 * x] | (in[4 * x + 1] << 8) | (in[4 * x + 2] << 16) |
                                (static_cast<std::uint32_t>(in[4 * x + 3]) << 24);
        out[4 * x] = b(v);
        out[4 * x + 1] = g(v);
        out[4 * x + 2] = r(v);
      }
    } else {
      // 1, 4, 8, 24 bits and plain 32 bits: the file row is the surface row.
      std::memcpy(out, in, static_cast<std::size_t>(pic.strideBytes));
    }
  }
}

// RLE8, RLE4 and RLE24 (runs of one colour, absolute runs, end of line,
// end of bitmap, delta). Pixels the codes skip stay zero (palette entry 0,
// or black for RLE24). A run that reaches past the end of its row is cut
// there: some writers pad odd-width rows with a run into the padding, and
// other readers take such files the same way. Every code consumes input,
// so a bad stream ends.
void DecodeRle(const Layout& l, std::span<const std::uint8_t> d, StdPicture& pic) {
  // y counts memory rows from the bottom picture row, which is why top-down RLE is refused.
  const int bytesPerPixel = l.coding == Coding::Rle24 ? 3 : 1;
  std::uint64_t p = l.offBits;
  // DecodeBmp has made sure that data holds the whole file, so the stream may run up to fileSize.
  const std::uint64_t end = l.fileSize;
  std::int64_t x = 0, y = 0;
  // Checks that n more bytes exist before any of them is read.
  auto need = [&](std::uint64_t n) {
    if (p + n > end) Bad("the RLE data ends before the end-of-bitmap code");
  };
  auto put = [&](std::int64_t px, const std::uint8_t* value) {
    std::uint8_t* row = pic.bits.data() + static_cast<std::size_t>(y) * pic.strideBytes;
    if (l.coding == Coding::Rle8) row[px] = value[0];
    else if (l.coding == Coding::Rle4) SetNibble(row, static_cast<std::int32_t>(px), value[0]);
    else std::memcpy(row + 3 * px, value, 3);
  };
  // How many of a run's n pixels fall inside the current row.
  auto fitRun = [&](std::int64_t n) -> std::int64_t {
    if (y >= l.height) Bad("the RLE data runs past the last row");
    // x never exceeds width (runs are cut, deltas are checked), so the result is never negative; a
    // run at x == width draws nothing.
    return std::min<std::int64_t>(n, l.width - x);
  };
  for (;;) {
    need(2);
    const std::uint8_t count = d[p], code = d[p + 1];
    p += 2;
    if (count > 0) {
      std::uint8_t value[3] = {code, 0, 0};
      // RLE24 runs carry the full B, G, R colour, so an encoded run takes four bytes.
      if (bytesPerPixel == 3) {
        need(2);
        value[1] = d[p];
        value[2] = d[p + 1];
        p += 2;
      }
      const std::int64_t shown = fitRun(count);
      for (std::int64_t i = 0; i < shown; ++i) {
        std::uint8_t v[3] = {value[0], value[1], value[2]};
        // RLE4 runs alternate the two nibbles of code, high nibble first.
        if (l.coding == Coding::Rle4) v[0] = (i & 1) ? (code & 0x0F) : (code >> 4);
        put(x + i, v);
      }
      x += shown;
    } else if (code == 0) {
      x = 0;
      ++y;
    } else if (code == 1) {
      return;
    } else if (code == 2) {
      need(2);
      x += d[p];
      y += d[p + 1];
      p += 2;
      // Landing exactly on width or height is allowed; a later run on a row past the last then
      // raises in fitRun.
      if (x > l.width || y > l.height) Bad("an RLE delta moves outside the picture");
    } else {
      const std::uint64_t n = code;
      // RLE4 packs two pixels per byte: n = 5 takes 3 bytes, padded to 4. RLE24 with n = 3 takes
      // 9, padded to 10.
      std::uint64_t bytes = l.coding == Coding::Rle4 ? (n + 1) / 2 : n * bytesPerPixel;
      bytes += bytes & 1;  // absolute runs are padded to a 16-bit boundary
      // The whole padded run must be present even when fitRun cuts part of it off.
      need(bytes);
      const std::uint64_t shown = static_cast<std::uint64_t>(fitRun(static_cast<std::int64_t>(n)));
      for (std::uint64_t i = 0; i < shown; ++i) {
        std::uint8_t v[3];
        if (l.coding == Coding::Rle4) {
          const std::uint8_t packed = d[p + i / 2];
          v[0] = (i & 1) ? (packed & 0x0F) : (packed >> 4);
        } else {
          std::memcpy(v, &d[p + i * bytesPerPixel], static_cast<std::size_t>(bytesPerPixel));
        }
        put(x + static_cast<std::int64_t>(i), v);
      }
      x += static_cast<std::int64_t>(shown);
      // The input advances by the full padded run, not by the pixels shown.
      p += bytes;
    }
  }
}

// Indices past the stored palette would show colours the file never gave.
void CheckIndices(const Layout& l, const StdPicture& pic) {
  const std::uint32_t entries = l.paletteEntries;
  // A full palette cannot be overrun. A 2-bit source decoded to 4 bits always has fewer than 16
  // entries, so it is always scanned.
  if (pic.bpp > 8 || entries >= (1u << pic.bpp)) return;
  for (std::int32_t y = 0; y < pic.height; ++y) {
    const std::uint8_t* row = pic.bits.data() + static_cast<std::size_t>(y) * pic.strideBytes;
    for (std::int32_t x = 0; x < pic.width; ++x) {
      std::uint32_t v;
      if (pic.bpp == 8) v = row[x];
      else if (pic.bpp == 4) v = (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
      else v = (row[x >> 3] >> (7 - (x & 7))) & 1;
      if (v >= entries)
        Bad("a pixel uses colour " + std::to_string(v) + " of a palette of " + std::to_string(entries) + " colours");
    }
  }
}

}  // namespace

bool LooksLikeBmp(std::span<const std::uint8_t> head) { return head.size() >= 2 && head[0] == 'B' && head[1] == 'M'; }

std::uint64_t BmpBytesNeeded(std::span<const std::uint8_t> head, std::uint64_t fileSize) {
  // Parses and checks all headers, raising as DecodeBmp would; no pixel data is read.
  return ParseHeaders(head, fileSize).bytesNeeded;
}

// The span is taken to be the whole file.
StdPicture DecodeBmp(std::span<const std::uint8_t> file) { return DecodeBmp(file, file.size()); }

StdPicture DecodeBmp(std::span<const std::uint8_t> data, std::uint64_t fileSize) {
  const Layout l = ParseHeaders(data, fileSize);
  // A caller may pass fewer bytes than the headers require.
  if (data.size() < l.bytesNeeded) Bad("the file is truncated");
  StdPicture pic;
  pic.width = l.width;
  pic.height = l.height;
  pic.bpp = LayoutDepth(l);
  pic.sourceBpp = l.bpp;
  pic.strideBytes = cDIB::StrideFor(l.width, pic.bpp);
  // The surface byte count goes through CheckDocumentBytes before the allocation below.
  CheckDocumentBytes(static_cast<std::int64_t>(pic.strideBytes) * pic.height);
  pic.bits.assign(static_cast<std::size_t>(pic.strideBytes) * static_cast<std::size_t>(pic.height), 0);
  if (pic.bpp <= 8) {
    // Always 2^bpp entries of 4 bytes; entries past those stored in the file stay zero (black).
    pic.colorTable.assign(std::size_t{4} << pic.bpp, 0);
    for (std::uint32_t i = 0; i < l.paletteEntries; ++i) {
      const std::uint64_t at = l.paletteOffset + static_cast<std::uint64_t>(i) * l.entryBytes;
      // Core entries are 3 bytes and others 4, so only the B, G, R bytes are copied.
      std::memcpy(&pic.colorTable[4 * i], &data[at], 3);  // B, G, R; the fourth byte stays 0
    }
  }
  if (l.coding == Coding::Rle8 || l.coding == Coding::Rle4 || l.coding == Coding::Rle24) DecodeRle(l, data, pic);
  else DecodeRows(l, data, pic);
  // Runs after decoding, so a bad index raises and no picture is returned.
  CheckIndices(l, pic);
  return pic;
}

}  // namespace tv
