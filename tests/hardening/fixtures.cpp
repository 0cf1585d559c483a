/*
 * Builds small image files in memory for the tests and returns each whole file as bytes, with no
 * state kept between calls. A PNG holds uncompressed zlib data in CRC-checked chunks, a BMP is
 * 24-bit with rows padded to four bytes, and a GIF89a has a four-entry global palette and LZW
 * frames. The byte-order writers, CRC and chunk helper serve only these builders.
 */
#include "fixtures.h"

#include <algorithm>

namespace tvtest {
namespace {

void Le16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}
void Le32(std::vector<std::uint8_t>& out, unsigned v) {
  Le16(out, v & 0xFFFF);
  Le16(out, v >> 16);
}

// LZW data with code size 2 that never lets the code width grow: a clear
// code before every second pixel keeps every code at 3 bits, which any
// decoder reads the same way.
std::vector<std::uint8_t> LzwOfPixels(long long count, std::uint8_t seed) {
  std::vector<std::uint8_t> bytes;
  unsigned acc = 0;
  int bits = 0;
  // Codes are packed least significant bit first, as GIF expects; acc never holds more than 7 + 3
  // = 10 bits before it is drained.
  auto put = [&](unsigned code) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  // With code size 2, clear is 4, end is 5 and the first new entry is 6. The width would grow only
  // at entry 8, and a clear before each pair allows at most entry 6. Example: count 3, seed 0
  // gives codes 4,0,1,4,2,5: 18 bits, so 3 bytes.
  for (long long i = 0; i < count; ++i) {
    if (i % 2 == 0) put(4);  // clear
    put(static_cast<unsigned>((i + seed) % 4));
  }
  put(5);  // end of information
  // The last partial byte is padded with zero bits.
  if (bits > 0) bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
  return bytes;
}

void Be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    // 0u - (c & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // XORed in only on a set bit, without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

void Chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body) {
  Be32(out, static_cast<std::uint32_t>(body.size()));
  // The CRC covers the type and body but not the length.
  std::vector<std::uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  Be32(out, Crc32(typed.data(), typed.size()));
}

}  // namespace

std::vector<std::uint8_t> MakePng(int width, int height) {
  std::vector<std::uint8_t> raw;
  for (int y = 0; y < height; ++y) {
    // Each row is one filter byte then RGB triples: 64x48 gives 193 * 48 = 9264 bytes.
    raw.push_back(0);  // filter: none
    for (int x = 0; x < width; ++x) {
      raw.push_back(static_cast<std::uint8_t>(x * 7));
      raw.push_back(static_cast<std::uint8_t>(y * 5));
      raw.push_back(static_cast<std::uint8_t>((x / 8 + y / 8) % 2 ? 200 : 40));
    }
  }
  // zlib stream of stored blocks.
  std::vector<std::uint8_t> z = {0x78, 0x01};
  // Stored blocks carry at most 65535 bytes each. The at == 0 test, with the break below, still
  // emits one empty final block when height is 0 and raw is empty.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    // The first byte sets BFINAL on the last block only; its type bits 00 mean stored.
    z.push_back(at + n >= raw.size() ? 1 : 0);
    z.push_back(static_cast<std::uint8_t>(n & 0xFF));
    z.push_back(static_cast<std::uint8_t>(n >> 8));
    // NLEN is the ones' complement of LEN, which decoders check.
    z.push_back(static_cast<std::uint8_t>(~n & 0xFF));
    z.push_back(static_cast<std::uint8_t>((~n >> 8) & 0xFF));
    z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
    if (raw.empty()) break;
  }
  // Adler-32 of the uncompressed rows, written big-endian after the last block.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t v : raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Be32(z, (b << 16) | a);

  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> ihdr;
  Be32(ihdr, static_cast<std::uint32_t>(width));
  Be32(ihdr, static_cast<std::uint32_t>(height));
  // Bit depth 8 and colour type 2 (RGB), then compression, filter and interlace all 0.
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  Chunk(out, "IDAT", z);
  Chunk(out, "IEND", {});
  return out;
}

std::vector<std::uint8_t> MakeBmp24(int width, int height) {
  // Rows round up to four bytes: width 5 gives 15, padded to 16; width 64 gives 192 with no
  // padding.
  const unsigned stride = (static_cast<unsigned>(width) * 3 + 3) / 4 * 4;
  const unsigned dataSize = stride * static_cast<unsigned>(height);
  std::vector<std::uint8_t> out = {'B', 'M'};
  // 54 is the 14-byte file header plus the 40-byte info header.
  Le32(out, 54 + dataSize);
  Le32(out, 0);
  Le32(out, 54);
  Le32(out, 40);
  Le32(out, static_cast<unsigned>(width));
  Le32(out, static_cast<unsigned>(height));
  Le16(out, 1);
  Le16(out, 24);
  Le32(out, 0);
  Le32(out, dataSize);
  Le32(out, 2835);
  Le32(out, 2835);
  Le32(out, 0);
  Le32(out, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // BMP stores each pixel as blue, green, red. The divisor is kept at 1 when width or height
      // is 1.
      out.push_back(static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1)));
      out.push_back(static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1)));
      out.push_back(static_cast<std::uint8_t>((x ^ y) & 0xFF));
    }
    for (unsigned pad = static_cast<unsigned>(width) * 3; pad < stride; ++pad) out.push_back(0);
  }
  return out;
}

std::vector<std::uint8_t> MakeGif(int screenWidth, int screenHeight, const std::vector<GifFrameSpec>& frames) {
  std::vector<std::uint8_t> out = {'G', 'I', 'F', '8', '9', 'a'};
  Le16(out, static_cast<unsigned>(screenWidth));
  Le16(out, static_cast<unsigned>(screenHeight));
  // 0x81 sets the global-table flag with size field 1, so 2^(1+1) = 4 entries, the 12 bytes below.
  out.push_back(0x81);  // global table of 4 entries
  out.push_back(0);
  out.push_back(0);
  const std::uint8_t palette[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255};
  out.insert(out.end(), palette, palette + 12);
  // A loop count of 0 in the NETSCAPE block makes the animation repeat forever; it is written only
  // for more than one frame.
  if (frames.size() > 1) {
    const char app[] = "NETSCAPE2.0";
    out.push_back(0x21);
    out.push_back(0xFF);
    out.push_back(11);
    out.insert(out.end(), app, app + 11);
    out.push_back(3);
    out.push_back(1);
    Le16(out, 0);
    out.push_back(0);
  }
  for (const GifFrameSpec& f : frames) {
    out.push_back(0x21);
    out.push_back(0xF9);
    out.push_back(4);
    out.push_back(0x04);  // disposal 1 (keep)
    Le16(out, static_cast<unsigned>(f.delay));
    out.push_back(0);
    out.push_back(0);
    out.push_back(0x2C);
    Le16(out, static_cast<unsigned>(f.left));
    Le16(out, static_cast<unsigned>(f.top));
    Le16(out, static_cast<unsigned>(f.width));
    Le16(out, static_cast<unsigned>(f.height));
    out.push_back(0);
    out.push_back(2);  // LZW minimum code size
    // A pixelsGiven of zero or more overrides width * height, so a frame can carry more or fewer
    // pixels than its rectangle.
    const long long pixels =
        f.pixelsGiven >= 0 ? f.pixelsGiven : static_cast<long long>(f.width) * static_cast<long long>(f.height);
    const std::vector<std::uint8_t> data = LzwOfPixels(pixels, f.colorSeed);
    // Data goes out in length-prefixed sub-blocks of at most 255 bytes, ended by the zero byte
    // below.
    for (std::size_t at = 0; at < data.size(); at += 255) {
      const std::size_t n = std::min<std::size_t>(255, data.size() - at);
      out.push_back(static_cast<std::uint8_t>(n));
      out.insert(out.end(), data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
    }
    out.push_back(0);
  }
  out.push_back(0x3B);
  return out;
}

}  // namespace tvtest
