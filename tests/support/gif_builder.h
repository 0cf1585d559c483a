// Builds GIF files byte by byte for the tests, independent of our writer
// and LZW encoder. The image data is written with a plain LZW stream that
// never lets the code table grow (a Clear code every few codes), so any
// index up to 2^codeSize - 1 can be stored, also indices beyond the colour
// table, and the stream can be cut short on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tvtest {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

struct GifBuildFrame {
  int left = 0, top = 0, width = 1, height = 1;
  std::vector<std::uint8_t> pixels;  // width * height indices, top row first
  std::vector<Rgb> localPalette;     // empty: no local table
  bool controlBlock = true;          // write a graphic control extension
  int delayCs = 10;
  int disposal = 0;
  bool transparent = false;
  int transparentIndex = 0;
  bool interlaced = false;
  int codeSize = 0;                   // 0: from the table size (at least 2)
  int truncateDataAfter = -1;         // >= 0: keep only that many LZW bytes
  std::vector<std::string> comments;  // comment extensions before the image
};

struct GifBuild {
  int width = 1, height = 1;
  std::vector<Rgb> globalPalette;  // empty: no global table
  int background = 0;
  std::optional<int> loops;  // NETSCAPE2.0 extension when set
  std::vector<GifBuildFrame> frames;
  std::vector<std::string> trailingComments;
  bool trailer = true;
};

// Table entries as stored: padded with black to a power of two (>= 2).
int TableBits(std::size_t entries);

std::vector<std::uint8_t> EncodeGif(const GifBuild& gif);

// Convenience: a frame filled from a function of (x, y).
template <typename F>
GifBuildFrame MakeFrame(int left, int top, int width, int height, F pixelAt) {
  GifBuildFrame f;
  f.left = left;
  f.top = top;
  f.width = width;
  f.height = height;
  f.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) f.pixels[static_cast<std::size_t>(y) * width + x] = pixelAt(x, y);
  return f;
}

}  // namespace tvtest
