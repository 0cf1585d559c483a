// The rows of a PNG picture as its image data holds them: their layout
// (per Adam7 pass when interlaced), the filters undone and chosen anew,
// and interlaced rows put back together. The thorough mode's Zopfli step
// works on these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tv {

// The layout of a picture's filtered rows, as IHDR gives it: one reduced
// image per Adam7 pass when interlaced, else one.
struct PngLayout {
  struct Pass {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t rowBytes = 0;  // without the filter byte
  };
  std::vector<Pass> passes;    // the non-empty ones
  std::size_t filterStep = 1;  // bytes between a byte and the one it is predicted from
  int colourType = 0;
  int bitDepth = 0;
  std::int64_t totalBytes = 0;  // the inflated image data: rows with their filter bytes
};

// False for a header no valid file has (the file passed libpng, so this
// only guards against misuse).
bool PngLayoutOf(std::uint32_t width, std::uint32_t height, int bitDepth, int colourType, int interlace,
                 PngLayout& layout);

// Undoes the filters in place: each row's bytes become the picture's, the
// filter bytes stay. False for an unknown filter type.
bool UnfilterPngRows(const PngLayout& layout, std::vector<std::uint8_t>& data);

// The passes of an interlaced picture (unfiltered, as UnfilterPngRows leaves
// them) put back together into the rows of the whole picture, laid out as
// `flat` says (the same picture without interlacing), each row's filter
// byte 0. Sub-byte pixels are moved bit by bit, first pixel in the high
// bits, as both layouts pack them.
void DeinterlacePngRows(const PngLayout& interlaced, const std::vector<std::uint8_t>& passes, const PngLayout& flat,
                        std::vector<std::uint8_t>& out);

// How rows are filtered. Own stands for the filters a file already has
// (its caller keeps those rows); Sub, Up, Average and Paeth follow None,
// as PNG numbers them.
enum class PngFilterChoice {
  Own,
  None,
  Sub,
  Up,
  Average,
  Paeth,
  MinimumSum,
  MinimumSumPlain,
  LeastEntropy,
  SmallestRow
};

// The picture's rows filtered anew: one filter for every row; or per row
// the filter whose output has the least sum of absolute values (bytes
// taken as signed; MinimumSumPlain takes unfiltered bytes as they are),
// the usual adaptive choice; or per row the filter whose output bytes
// have the least entropy, which suits photographs; or per row the filter
// whose output compresses smallest by itself.
void RefilterPngRows(const PngLayout& layout, const std::vector<std::uint8_t>& picture, PngFilterChoice choice,
                     std::vector<std::uint8_t>& out);

}  // namespace tv
