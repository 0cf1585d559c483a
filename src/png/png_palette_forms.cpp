/*
 * Rewrites a palette picture's rows as grey or RGB samples, with or without alpha.
 * PaletteAsSamples checks the chunks and marks which indexes the rows use. From those entries
 * alone it chooses grey or colour, and whether one fully transparent key colour can stand in for
 * an alpha channel; the background and sBIT can force colour. It then picks the sample depth,
 * writes each row after a zero filter byte, and rebuilds tRNS, bKGD and sBIT for the new colour
 * type.
 */
#include "png/png_palette_forms.h"

#include <array>
#include <optional>

namespace tv {
namespace {

struct Colour {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool IsGrey() const { return r == g && g == b; }
  bool SameRgb(const Colour& o) const { return r == o.r && g == o.g && b == o.b; }
};

// The smallest grey depth, of at least `atLeast` bits, at which every
// 8-bit value marked in `values` is exact. A sample of d bits stands for
// the 8-bit value sample * 255 / (2^d - 1), so the values must be
// multiples of 255, 85 or 17.
int GreyDepthFor(const std::array<bool, 256>& values, int atLeast) {
  // Only 1, 2 and 4 bits are tried, since 8 bits holds any value. Example: values {0, 85, 170,
  // 255} fail at 1 bit (step 255, 85 % 255 is not 0) and pass at 2 bits (step 85).
  for (int depth : {1, 2, 4}) {
    if (depth < atLeast) continue;
    const int step = 255 / ((1 << depth) - 1);
    bool exact = true;
    for (int v = 0; v < 256 && exact; ++v)
      if (values[static_cast<std::size_t>(v)] && v % step != 0) exact = false;
    if (exact) return depth;
  }
  return 8;
}

// Writes the two-byte, high-byte-first form that PNG chunks use for samples.
void PutBe16(std::vector<std::uint8_t>& out, unsigned value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

}  // namespace

std::int64_t SampleFormBytes(std::uint32_t width, std::uint32_t height) noexcept {
  // Four bytes per pixel plus one filter byte per row is the 8-bit RGBA form, the largest one: 10
  // x 2 gives 41 * 2 = 82.
  return (std::int64_t{width} * 4 + 1) * std::int64_t{height};
}

bool PaletteAsSamples(const PalettePicture& picture, SampleForm& form) {
  const int depth = picture.bitDepth;
  if (!picture.rows || (depth != 1 && depth != 2 && depth != 4 && depth != 8)) return false;
  // PLTE must hold 1 to 256 whole three-byte entries.
  if (picture.plte.empty() || picture.plte.size() % 3 != 0 || picture.plte.size() > 768) return false;
  const std::size_t count = picture.plte.size() / 3;
  if (picture.trns.size() > count) return false;
  std::array<Colour, 256> palette{};
  for (std::size_t i = 0; i < count; ++i)
    palette[i] = {picture.plte[3 * i], picture.plte[3 * i + 1], picture.plte[3 * i + 2],
                  i < picture.trns.size() ? picture.trns[i] : std::uint8_t{255}};

  // Rows round up to whole bytes, so width 5 at depth 2 needs 10 bits, which is 2 bytes. The
  // buffer must hold exactly height rows, each led by its filter byte.
  const std::size_t rowBytes = (std::size_t{picture.width} * static_cast<std::size_t>(depth) + 7) / 8;
  if (picture.rows->size() != (rowBytes + 1) * picture.height) return false;
  const unsigned mask = (1u << depth) - 1;
  auto indexAt = [&](const std::uint8_t* row, std::size_t x) -> unsigned {
    if (depth == 8) return row[x];
    const std::size_t bit = x * static_cast<std::size_t>(depth);
    // The first pixel sits in the high bits. Example: depth 2, x = 5 is bit 10, so byte 1, shifted
    // right by 8 - 2 - 2 = 4.
    return (row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) & mask;
  };
  std::array<bool, 256> used{};
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.rows->data() + std::size_t{y} * (rowBytes + 1) + 1;
    for (std::size_t x = 0; x < picture.width; ++x) used[indexAt(row, x)] = true;
  }

  bool grey = true;
  bool opaque = true;
  for (std::size_t i = 0; i < 256; ++i) {
    if (!used[i]) continue;
    // A used index past the palette makes the whole conversion fail.
    if (i >= count) return false;
    grey = grey && palette[i].IsGrey();
    opaque = opaque && palette[i].a == 255;
  }
  // Where the only see-through colour is fully transparent and no opaque
  // pixel has its RGB, a key colour (tRNS) does without an alpha channel.
  std::optional<Colour> key;
  // Keying needs every used see-through entry to have alpha 0 and the same RGB. Unused entries are
  // ignored.
  bool keyed = !opaque;
  for (std::size_t i = 0; i < count && keyed; ++i) {
    if (!used[i] || palette[i].a == 255) continue;
    if (palette[i].a != 0 || (key && !key->SameRgb(palette[i]))) keyed = false;
    key = palette[i];
  }
  for (std::size_t i = 0; i < count && keyed; ++i)
    if (used[i] && palette[i].a == 255 && key->SameRgb(palette[i])) keyed = false;
  const bool alpha = !opaque && !keyed;

  std::optional<Colour> background;
  if (!picture.bkgd.empty()) {
    if (picture.bkgd.size() != 1 || picture.bkgd[0] >= count) return false;
    background = palette[picture.bkgd[0]];
    // In a grey form the background has to be a grey as well.
    grey = grey && background->IsGrey();
  }
  // A palette's sBIT gives the significant bits of red, green and blue.
  const std::vector<std::uint8_t>& bits = picture.sbit;
  if (!bits.empty() && bits.size() != 3) return false;
  // A grey form keeps only one sBIT value, so all three must agree.
  if (!bits.empty()) grey = grey && bits[0] == bits[1] && bits[1] == bits[2];

  if (grey) {
    std::array<bool, 256> values{};
    for (std::size_t i = 0; i < count; ++i)
      if (used[i]) values[palette[i].r] = true;
    if (background) values[background->r] = true;
    form.colourType = alpha ? 4 : 0;
    // Grey with alpha stays at 8 bits. Otherwise the depth never falls below sBIT's significant
    // bits.
    form.bitDepth = alpha ? 8 : GreyDepthFor(values, bits.empty() ? 1 : bits[0]);
  } else {
    form.colourType = alpha ? 6 : 2;
    form.bitDepth = 8;
  }
  const int outDepth = form.bitDepth;
  // The divisor turns an 8-bit grey into a sample: at 2 bits the step is 85, so 170 becomes 2.
  const unsigned step = 255u / ((1u << outDepth) - 1);  // 1 at 8 bits
  const std::size_t channels = form.colourType == 0 ? 1 : form.colourType == 4 ? 2 : form.colourType == 2 ? 3 : 4;
  const std::size_t outRowBytes = (std::size_t{picture.width} * channels * static_cast<std::size_t>(outDepth) + 7) / 8;

  // Zero-filling lets sub-byte pixels be ORed in and leaves every filter byte 0.
  form.rows.assign((outRowBytes + 1) * picture.height, 0);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.rows->data() + std::size_t{y} * (rowBytes + 1) + 1;
    std::uint8_t* out = form.rows.data() + std::size_t{y} * (outRowBytes + 1) + 1;
    for (std::size_t x = 0; x < picture.width; ++x) {
      const Colour& c = palette[indexAt(row, x)];
      if (outDepth < 8) {
        const std::size_t bit = x * static_cast<std::size_t>(outDepth);
        out[bit / 8] =
            static_cast<std::uint8_t>(out[bit / 8] | (c.r / step) << (8 - outDepth - static_cast<int>(bit % 8)));
        continue;
      }
      switch (form.colourType) {
        case 0: *out++ = c.r; break;
        case 4: *out++ = c.r, *out++ = c.a; break;
        case 2: *out++ = c.r, *out++ = c.g, *out++ = c.b; break;
        default: *out++ = c.r, *out++ = c.g, *out++ = c.b, *out++ = c.a; break;
      }
    }
  }

  const bool greyForm = form.colourType == 0 || form.colourType == 4;
  auto put = [&](std::vector<std::uint8_t>& out, const Colour& c) {
    // A grey form stores the key and background as one scaled sample. RGB stores each 8-bit
    // channel in a 16-bit field.
    if (greyForm) return PutBe16(out, c.r / step);
    PutBe16(out, c.r);
    PutBe16(out, c.g);
    PutBe16(out, c.b);
  };
  form.trns.clear();
  form.bkgd.clear();
  form.sbit.clear();
  if (keyed) put(form.trns, *key);
  if (background) put(form.bkgd, *background);
  if (!bits.empty()) {
    if (greyForm) form.sbit.push_back(bits[0]);
    else form.sbit = bits;
    // Palette alpha is 8-bit, so the new alpha channel has 8 significant bits.
    if (alpha) form.sbit.push_back(8);
  }
  return true;
}

}  // namespace tv
