// A palette picture written with samples instead of indexes: grey when
// every colour used is a grey, else RGB, with alpha only where the
// palette's transparency needs it. Small pictures and pictures of a few
// greys often compress smaller that way, since no palette is stored and
// grey samples pack as tightly as indexes.
#pragma once

#include <cstdint>
#include <vector>

namespace tv {

struct PalettePicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 8;  // of the indexes: 1, 2, 4 or 8
  // Unfiltered rows without interlacing, each led by its filter byte.
  const std::vector<std::uint8_t>* rows = nullptr;
  // The chunks' data; empty where the file has none.
  std::vector<std::uint8_t> plte, trns, bkgd, sbit;
};

struct SampleForm {
  int colourType = 0;  // 0 grey, 2 RGB, 4 grey and alpha, 6 RGBA
  int bitDepth = 8;    // grey may take 1, 2 or 4 bits; the others 8
  // Unfiltered rows, each led by a filter byte of 0.
  std::vector<std::uint8_t> rows;
  // The new data of the chunks that depend on the colour type; empty
  // where the form has none (PLTE and hIST always go).
  std::vector<std::uint8_t> trns, bkgd, sbit;
};

// Bytes the rows of the largest form of a width x height picture take.
std::int64_t SampleFormBytes(std::uint32_t width, std::uint32_t height) noexcept;

// The picture as samples. False when the chunks do not hold together (an
// index or background past the palette, an sBIT of the wrong size): the
// picture is then left as it is.
bool PaletteAsSamples(const PalettePicture& picture, SampleForm& form);

}  // namespace tv
