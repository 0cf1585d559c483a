/*
 * Writes a GIF byte stream from a GifBuild description. It emits the header and logical screen, an
 * optional global table and an optional looping extension. Each frame then gets its comments,
 * graphic control extension, image descriptor, optional local table and LZW data, followed at the
 * end by trailing comments and the optional trailer. Put16 writes every integer little-endian,
 * PutTable pads the colour tables, and PutSubBlocks frames all variable data. The image data comes
 * from PlainLzw, whose codes stay at codeSize + 1 bits.
 */
#include "support/gif_builder.h"

namespace tvtest {

namespace {

// Low byte first, as GIF stores all 16-bit fields; bits above 16 are dropped.
void Put16(std::vector<std::uint8_t>& out, int v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void PutTable(std::vector<std::uint8_t>& out, const std::vector<Rgb>& table) {
  // Pads the table with black to the power of two its header field can describe. For example, 5
  // entries give 3 bits and 8 rows, the last three black.
  const std::size_t n = std::size_t{1} << TableBits(table.size());
  for (std::size_t i = 0; i < n; ++i) {
    Rgb c = i < table.size() ? table[i] : Rgb{};
    out.push_back(c.r);
    out.push_back(c.g);
    out.push_back(c.b);
  }
}

void PutSubBlocks(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& data) {
  // Each block holds at most 255 bytes behind its length byte, so 300 bytes give a 255-byte and a
  // 45-byte block. Empty data writes only the zero terminator.
  for (std::size_t i = 0; i < data.size(); i += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - i);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
               data.begin() + static_cast<std::ptrdiff_t>(i + n));
  }
  out.push_back(0);
}

// LZW with fixed-width codes: codeSize + 1 bits, a Clear code before the
// table would need a wider code.
std::vector<std::uint8_t> PlainLzw(const std::vector<std::uint8_t>& indices, int codeSize) {
  std::vector<std::uint8_t> out;
  // Bits not yet written wait in acc, lowest first, as GIF packs codes.
  std::uint32_t acc = 0;
  int bits = 0;
  const int width = codeSize + 1;
  const int clear = 1 << codeSize;
  auto emit = [&](int code) {
    acc |= static_cast<std::uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      out.push_back(static_cast<std::uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  // Codes that add table entries before the decoder would widen its codes.
  const int perClear = (1 << codeSize) - 3;
  // Starting at perClear forces a Clear code before the first index.
  int sinceClear = perClear;
  for (std::uint8_t index : indices) {
    // For codeSize 2 (Clear 4, three-bit codes) perClear is 1, so the stream runs Clear, a, b,
    // Clear, c, d and so on. Only b adds an entry, taking the next free code to 7, one short of 8,
    // where a decoder would switch to four bits.
    if (sinceClear >= perClear) {
      emit(clear);
      sinceClear = -1;  // the first code after Clear adds no entry
    }
    // Masking keeps an index inside the code space: with codeSize 2, index 5 is written as 1.
    emit(index & ((1 << codeSize) - 1));
    ++sinceClear;
  }
  // The End of Information code, then any leftover bits padded into a last byte.
  emit(clear + 1);
  if (bits > 0) out.push_back(static_cast<std::uint8_t>(acc & 0xFF));
  return out;
}

}  // namespace

// Starts at 1 and stops at 8, so zero or one entry still gives 2 rows, and anything over 256 gives
// 8, of which PutTable writes only the first 256.
int TableBits(std::size_t entries) {
  int bits = 1;
  while ((std::size_t{1} << bits) < entries && bits < 8) ++bits;
  return bits;
}

std::vector<std::uint8_t> EncodeGif(const GifBuild& gif) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  Put16(out, gif.width);
  Put16(out, gif.height);
  // With no global table, gbits is still 1, which then matters only as the fallback code size.
  const bool global = !gif.globalPalette.empty();
  const int gbits = TableBits(gif.globalPalette.size());
  // Packed screen byte: the table flag, the colour resolution in bits 4 to 6 and the table size in
  // bits 0 to 2, both set to gbits - 1.
  out.push_back(static_cast<std::uint8_t>(global ? 0x80 | ((gbits - 1) << 4) | (gbits - 1) : 0));
  out.push_back(static_cast<std::uint8_t>(gif.background));
  out.push_back(0);
  if (global) PutTable(out, gif.globalPalette);
  if (gif.loops) {
    // Application extension with its 11-byte identifier, then a 3-byte sub-block starting with 1.
    // The loop count and the terminator follow.
    const std::uint8_t app[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
    out.insert(out.end(), std::begin(app), std::end(app));
    Put16(out, *gif.loops);
    out.push_back(0);
  }
  for (const GifBuildFrame& f : gif.frames) {
    for (const std::string& c : f.comments) {
      out.push_back(0x21);
      out.push_back(0xFE);
      PutSubBlocks(out, std::vector<std::uint8_t>(c.begin(), c.end()));
    }
    if (f.controlBlock) {
      const std::uint8_t gce[] = {0x21, 0xF9, 4,
                                  static_cast<std::uint8_t>((f.disposal << 2) | (f.transparent ? 1 : 0))};
      out.insert(out.end(), std::begin(gce), std::end(gce));
      Put16(out, f.delayCs);
      out.push_back(static_cast<std::uint8_t>(f.transparentIndex));
      out.push_back(0);
    }
    out.push_back(0x2C);
    Put16(out, f.left);
    Put16(out, f.top);
    Put16(out, f.width);
    Put16(out, f.height);
    const bool local = !f.localPalette.empty();
    const int lbits = TableBits(f.localPalette.size());
    // The local table flag and size share this byte with the interlace flag.
    out.push_back(static_cast<std::uint8_t>((local ? 0x80 | (lbits - 1) : 0) | (f.interlaced ? 0x40 : 0)));
    if (local) PutTable(out, f.localPalette);
    int codeSize = f.codeSize;
    // Falls back to the bits of the table in use, but never below 2.
    if (codeSize == 0) codeSize = std::max(2, local ? lbits : gbits);
    out.push_back(static_cast<std::uint8_t>(codeSize));
    // Rows in stored order.
    std::vector<std::uint8_t> stored;
    stored.reserve(f.pixels.size());
    // Copies row y; pixels must hold at least width * height entries.
    auto row = [&](int y) {
      stored.insert(stored.end(), f.pixels.begin() + static_cast<std::ptrdiff_t>(y) * f.width,
                    f.pixels.begin() + static_cast<std::ptrdiff_t>(y + 1) * f.width);
    };
    if (f.interlaced) {
      // Interlaced rows are stored in four passes; height 5 stores rows 0, 4, 2, 1, 3.
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < f.height; y += step[p]) row(y);
    } else {
      for (int y = 0; y < f.height; ++y) row(y);
    }
    std::vector<std::uint8_t> data = PlainLzw(stored, codeSize);
    // Cutting the LZW bytes before sub-blocking still leaves a terminated block sequence, so only
    // the image data is short.
    if (f.truncateDataAfter >= 0 && static_cast<std::size_t>(f.truncateDataAfter) < data.size())
      data.resize(static_cast<std::size_t>(f.truncateDataAfter));
    PutSubBlocks(out, data);
  }
  for (const std::string& c : gif.trailingComments) {
    out.push_back(0x21);
    out.push_back(0xFE);
    PutSubBlocks(out, std::vector<std::uint8_t>(c.begin(), c.end()));
  }
  if (gif.trailer) out.push_back(0x3B);
  return out;
}

}  // namespace tvtest
