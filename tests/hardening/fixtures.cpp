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
  auto put = [&](unsigned code) {
    acc |= code << bits;
    bits += 3;
    while (bits >= 8) {
      bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
      acc >>= 8;
      bits -= 8;
    }
  };
  for (long long i = 0; i < count; ++i) {
    if (i % 2 == 0) put(4);  // clear
    put(static_cast<unsigned>((i + seed) % 4));
  }
  put(5);  // end of information
  if (bits > 0) bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> MakeBmp24(int width, int height) {
  const unsigned stride = (static_cast<unsigned>(width) * 3 + 3) / 4 * 4;
  const unsigned dataSize = stride * static_cast<unsigned>(height);
  std::vector<std::uint8_t> out = {'B', 'M'};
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
  out.push_back(0x81);  // global table of 4 entries
  out.push_back(0);
  out.push_back(0);
  const std::uint8_t palette[12] = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255};
  out.insert(out.end(), palette, palette + 12);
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
    const long long pixels =
        f.pixelsGiven >= 0 ? f.pixelsGiven : static_cast<long long>(f.width) * static_cast<long long>(f.height);
    const std::vector<std::uint8_t> data = LzwOfPixels(pixels, f.colorSeed);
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
