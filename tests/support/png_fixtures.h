// PNG files made in code for the tests, written by libpng (not by anything
// of ours), so the PNG path can be tested without the public corpus and
// every colour type, depth and colour chunk can be asked for.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tvtest {

// PNG colour types as the format numbers them.
enum class PngColor : int { Gray = 0, Rgb = 2, Palette = 3, GrayAlpha = 4, Rgba = 6 };

struct PngFixture {
  int width = 1, height = 1;
  PngColor color = PngColor::Rgb;
  int bitDepth = 8;  // 1, 2, 4, 8 or 16, as the colour type allows
  bool interlaced = false;  // Adam7
  int compressionLevel = 6;  // zlib level 0..9; 0 stores the data uncompressed
  // Rows from the top, as PNG stores them before filtering: width samples
  // of every channel, depths below 8 packed from the high bits, 16-bit
  // samples big-endian. Empty: PatternPixels fills them.
  std::vector<std::uint8_t> pixels;
  // PLTE (palette images; other types may carry one as a suggestion).
  std::vector<std::array<std::uint8_t, 3>> palette;
  // tRNS: alpha per palette entry, or the one transparent grey (first
  // value) or RGB colour.
  std::vector<std::uint8_t> paletteAlpha;
  std::optional<std::array<std::uint16_t, 3>> transparentColor;
  // Colour chunks: gAMA (e.g. 1/2.2) and sRGB (rendering intent 0..3).
  std::optional<double> gamma;
  std::optional<int> srgbIntent;
};

// Samples per pixel of the colour type (1 to 4).
int PngChannels(PngColor color);

// Bytes of one row of the fixture.
std::size_t PngRowBytes(const PngFixture& png);

// A deterministic picture in every sample (smooth ramps with some detail,
// alpha from opaque to clear, every palette index in use).
std::vector<std::uint8_t> PatternPixels(const PngFixture& png);

// A fixture of the given shape with its pattern (and a palette of
// 2^bitDepth entries for palette images), ready to encode.
PngFixture PatternPng(int width, int height, PngColor color = PngColor::Rgb, int bitDepth = 8);

// The PNG file; throws std::runtime_error when libpng refuses the fixture.
std::vector<std::uint8_t> EncodePng(const PngFixture& png);
void WritePng(const std::filesystem::path& path, const PngFixture& png);

}  // namespace tvtest
