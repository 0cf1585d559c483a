/*
 * Builds PNG fixtures for the tests and encodes them with libpng into a byte vector. PatternPng
 * sets the shape and, for palette images, a palette, then fills pixels through PatternPixels,
 * which packs a deterministic pattern the way PNG rows are laid out. EncodePng fills empty pixels,
 * checks their size against the shape, prepares row pointers and libpng's palette and transparency
 * structures, and hands them to WriteWithLibpng. libpng writes through OnWrite, which appends to
 * the output vector, and reports errors through OnError, which records the message and longjmps
 * back into WriteWithLibpng.
 */
#include "support/png_fixtures.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "support/test_support.h"

namespace tvtest {

namespace {

bool HasAlpha(PngColor color) { return color == PngColor::GrayAlpha || color == PngColor::Rgba; }

// One sample of the pattern on a 0..255 scale: ramps across and down,
// their sum, a little texture, and for alpha a ramp from opaque to clear.
int PatternSample(const PngFixture& png, int x, int y, int channel) {
  // At least 1, so a one-pixel-wide or tall image does not divide by zero; the ramps reach their
  // top at the last column and row.
  const int w = std::max(1, png.width - 1), h = std::max(1, png.height - 1);
  // A small texture value from 0 to 15.
  const int texture = ((x * 5) ^ (y * 3)) & 15;
  // Alpha is the last channel: 255 at the top left and 255 - (128 + 127) = 0 at the bottom right.
  if (HasAlpha(png.color) && channel == PngChannels(png.color) - 1)
    return 255 - (x * 128 / w + y * 127 / h);
  switch (channel) {
    case 0: return std::min(255, x * 240 / w + texture);
    case 1: return std::min(255, y * 240 / h + texture);
    // The diagonal ramp runs 0 to 240 before the texture is added.
    default: return std::min(255, (x + y) * 120 / (w + h) * 2 + texture);
  }
}

struct WriteState {
  std::vector<std::uint8_t>* out;
  char error[256];
};

// The message is cut to 255 characters; the longjmp returns to the setjmp in WriteWithLibpng.
void OnError(png_structp png, png_const_charp message) {
  auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
  std::snprintf(state->error, sizeof state->error, "%s", message);
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  state->out->insert(state->out->end(), data, data + length);
}

void OnFlush(png_structp) {}

// libpng reports errors by longjmp: everything with a destructor is made
// by the caller, and nothing here is changed after setjmp.
bool WriteWithLibpng(const PngFixture& f, png_bytepp rows, png_colorp palette, png_bytep paletteAlpha,
                     png_color_16p transparent, WriteState* state) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnError, OnWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // setjmp returns non-zero when OnError jumps back; then the structures are freed and the write
  // reports failure.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_set_write_fn(png, state, OnWrite, OnFlush);
  png_set_compression_level(png, f.compressionLevel);
  png_set_IHDR(png, info, static_cast<png_uint_32>(f.width), static_cast<png_uint_32>(f.height), f.bitDepth,
               static_cast<int>(f.color), f.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!f.palette.empty()) png_set_PLTE(png, info, palette, static_cast<int>(f.palette.size()));
  // Both tRNS forms are passed; for palette images libpng takes the alpha list, for other colour
  // types the single colour.
  if (!f.paletteAlpha.empty() || f.transparentColor)
    png_set_tRNS(png, info, paletteAlpha, static_cast<int>(f.paletteAlpha.size()), transparent);
  if (f.gamma) png_set_gAMA(png, info, *f.gamma);
  if (f.srgbIntent) png_set_sRGB(png, info, *f.srgbIntent);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Values outside the enum fall through to 1.
int PngChannels(PngColor color) {
  switch (color) {
    case PngColor::Gray:
    case PngColor::Palette: return 1;
    case PngColor::GrayAlpha: return 2;
    case PngColor::Rgb: return 3;
    case PngColor::Rgba: return 4;
  }
  return 1;
}

// Bits are rounded up to whole bytes: width 5, grey, depth 2 is 10 bits, so 2 bytes.
std::size_t PngRowBytes(const PngFixture& png) {
  const std::size_t bits = static_cast<std::size_t>(png.width) * PngChannels(png.color) * png.bitDepth;
  return (bits + 7) / 8;
}

std::vector<std::uint8_t> PatternPixels(const PngFixture& png) {
  const int channels = PngChannels(png.color);
  const int depth = png.bitDepth;
  const std::size_t rowBytes = PngRowBytes(png);
  // Zero-filled because sub-byte samples are ORed into place.
  std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(png.height), 0);
  for (int y = 0; y < png.height; ++y) {
    std::uint8_t* row = pixels.data() + rowBytes * static_cast<std::size_t>(y);
    std::size_t bit = 0;  // position in the row, for depths below 8
    for (int x = 0; x < png.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        int v8 = PatternSample(png, x, y, c);
        // Indices wrap at 2^depth: depth 2, x 1, y 1 gives 4 % 4 = 0.
        if (png.color == PngColor::Palette) v8 = (x + 3 * y) % (1 << depth);  // an index, every one in turn
        if (depth == 16) {
          // v8 * 257 maps 255 to 65535; the XOR term is below 256, so it changes only the low
          // byte.
          const int v16 = (v8 * 257) ^ ((x * 37 + y * 11) & 0xff);  // the low byte varies too
          const std::size_t at = (static_cast<std::size_t>(x) * channels + c) * 2;
          row[at] = static_cast<std::uint8_t>(v16 >> 8);
          row[at + 1] = static_cast<std::uint8_t>(v16);
        } else if (depth == 8) {
          row[static_cast<std::size_t>(x) * channels + c] = static_cast<std::uint8_t>(v8);
        } else {
          // Grey samples keep their top bits; palette indices are already in range.
          const int v = png.color == PngColor::Palette ? v8 : v8 >> (8 - depth);
          // The bit position runs across the whole row; at depth 4, bit 0 is shifted by 4 into the
          // high nibble and bit 4 by 0.
          row[bit / 8] |= static_cast<std::uint8_t>(v << (8 - depth - bit % 8));
          bit += static_cast<std::size_t>(depth);
        }
      }
    }
  }
  return pixels;
}

PngFixture PatternPng(int width, int height, PngColor color, int bitDepth) {
  PngFixture png;
  png.width = width;
  png.height = height;
  png.color = color;
  png.bitDepth = bitDepth;
  if (color == PngColor::Palette) {
    // Red ramps 0 to 255 across the entries and blue falls from 255.
    const int entries = 1 << std::min(bitDepth, 8);
    for (int i = 0; i < entries; ++i)
      png.palette.push_back({static_cast<std::uint8_t>(i * 255 / std::max(1, entries - 1)),
                             static_cast<std::uint8_t>((i * 97) & 0xff), static_cast<std::uint8_t>(255 - i)});
  }
  png.pixels = PatternPixels(png);
  return png;
}

std::vector<std::uint8_t> EncodePng(const PngFixture& f) {
  // Works on a copy so the caller's fixture keeps empty pixels.
  PngFixture filled = f;
  if (filled.pixels.empty()) filled.pixels = PatternPixels(filled);
  const std::size_t rowBytes = PngRowBytes(filled);
  // Checked after the pattern fill, so caller-given pixels must match rows of PngRowBytes times
  // height.
  if (filled.width < 1 || filled.height < 1 || filled.pixels.size() != rowBytes * static_cast<std::size_t>(filled.height))
    throw std::runtime_error("PNG fixture: pixel data does not match the size");

  // Row pointers point into filled.pixels, which must stay unchanged until libpng is done.
  std::vector<png_bytep> rows;
  for (int y = 0; y < filled.height; ++y) rows.push_back(filled.pixels.data() + rowBytes * static_cast<std::size_t>(y));
  std::vector<png_color> palette;
  for (const auto& e : filled.palette) palette.push_back(png_color{e[0], e[1], e[2]});
  std::vector<png_byte> alpha(filled.paletteAlpha.begin(), filled.paletteAlpha.end());
  png_color_16 transparent{};
  if (filled.transparentColor) {
    const auto& t = *filled.transparentColor;
    // The first value serves as the grey level and as red.
    transparent.gray = t[0];
    transparent.red = t[0];
    transparent.green = t[1];
    transparent.blue = t[2];
  }

  std::vector<std::uint8_t> out;
  // The error text stays empty when failure comes from png_create_write_struct rather than from
  // OnError.
  WriteState state{&out, {}};
  // Null pointers stand for no alpha list and no transparent colour; the palette pointer is used
  // only when the fixture has a palette.
  if (!WriteWithLibpng(filled, rows.data(), palette.data(), alpha.empty() ? nullptr : alpha.data(),
                       filled.transparentColor ? &transparent : nullptr, &state))
    throw std::runtime_error(std::string("PNG fixture refused by libpng: ") + state.error);
  return out;
}

void WritePng(const std::filesystem::path& path, const PngFixture& png) { WriteAll(path, EncodePng(png)); }

}  // namespace tvtest
