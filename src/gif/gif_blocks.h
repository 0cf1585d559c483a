// Writing the blocks of a GIF file: the header, the logical screen
// descriptor, colour tables, extensions, image descriptors and data
// sub-blocks. The file writer (gif_writer.cpp) and the thorough planner
// both write through these; what goes into each field is theirs to choose.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "gif/gif_reader.h"

namespace tv {

using GifBytes = std::vector<std::uint8_t>;

inline void PutLE16(GifBytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

inline void PutHeader(GifBytes& out, bool gif89a) {
  for (const char c : std::string_view(gif89a ? "GIF89a" : "GIF87a")) out.push_back(static_cast<std::uint8_t>(c));
}

// The packed byte of the screen descriptor for a global table of 2^bits
// entries (0: none); the colour resolution is taken as bits too.
inline std::uint8_t ScreenDescriptorFlags(int globalBits, bool sorted) {
  if (globalBits <= 0) return 0;
  return static_cast<std::uint8_t>(0x80 | ((globalBits - 1) << 4) | (sorted ? 0x08 : 0) | (globalBits - 1));
}

inline void PutScreenDescriptor(GifBytes& out, std::uint16_t width, std::uint16_t height, std::uint8_t flags,
                                std::uint8_t backgroundIndex, std::uint8_t aspectByte) {
  PutLE16(out, width);
  PutLE16(out, height);
  out.push_back(flags);
  out.push_back(backgroundIndex);
  out.push_back(aspectByte);
}

// 2^bits entries as R,G,B: rgbAt(i) (R | G << 8 | B << 16) for the first
// count, black after them.
template <class RgbAt>
void PutColorTable(GifBytes& out, int bits, int count, RgbAt&& rgbAt) {
  for (int i = 0; i < (1 << bits); ++i) {
    const std::uint32_t c = i < count ? static_cast<std::uint32_t>(rgbAt(i)) : 0u;
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
    out.push_back(static_cast<std::uint8_t>(c >> 16));
  }
}

// Runs of up to 255 bytes, each after its length, ended by an empty block.
// Comments and image data are framed alike.
inline void PutSubBlocks(std::span<const std::uint8_t> data, GifBytes& out) {
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
}

// What PutSubBlocks writes for dataBytes bytes, terminator included.
inline std::size_t SubBlocksBytes(std::size_t dataBytes) { return dataBytes + (dataBytes + 254) / 255 + 1; }

// The looping application extension ("NETSCAPE2.0", sub-block 1).
inline void PutLoopExtension(GifBytes& out, std::uint16_t loops) {
  using namespace gif_format;
  const std::uint8_t app[] = {
      kExtensionIntroducer, kApplicationLabel, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1};
  out.insert(out.end(), app, app + sizeof app);
  PutLE16(out, loops);
  out.push_back(0);
}

inline void PutComment(GifBytes& out, std::string_view text) {
  out.push_back(gif_format::kExtensionIntroducer);
  out.push_back(gif_format::kCommentLabel);
  PutSubBlocks({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, out);
}

// A graphic control extension; disposal 0..7. The transparent index is
// written as 0 when there is no transparency.
inline void PutGraphicControl(GifBytes& out, int disposal, bool userInput, bool transparent, std::uint16_t delayCs,
                              std::uint8_t transparentIndex) {
  using namespace gif_format;
  const std::uint8_t block[] = {
      kExtensionIntroducer,
      kGraphicControlLabel,
      4,
      static_cast<std::uint8_t>((disposal << 2) | (userInput ? 2 : 0) | (transparent ? 1 : 0)),
      static_cast<std::uint8_t>(delayCs),
      static_cast<std::uint8_t>(delayCs >> 8),
      static_cast<std::uint8_t>(transparent ? transparentIndex : 0),
      0};
  out.insert(out.end(), block, block + sizeof block);
}

// The packed byte of an image descriptor; tableBits (1..8) goes in the size
// field also without a local table, 0 leaves it 0.
inline std::uint8_t ImageDescriptorFlags(bool localTable, bool interlaced, bool sorted, int tableBits) {
  return static_cast<std::uint8_t>((localTable ? 0x80 : 0) | (interlaced ? 0x40 : 0) | (sorted ? 0x20 : 0) |
                                   (tableBits > 0 ? tableBits - 1 : 0));
}

inline void PutImageDescriptor(GifBytes& out, std::uint16_t left, std::uint16_t top, std::uint16_t width,
                               std::uint16_t height, std::uint8_t flags) {
  out.push_back(gif_format::kImageSeparator);
  PutLE16(out, left);
  PutLE16(out, top);
  PutLE16(out, width);
  PutLE16(out, height);
  out.push_back(flags);
}

// An image's data: the code size byte, then the codes as sub-blocks.
inline void PutImageData(GifBytes& out, int codeSize, std::span<const std::uint8_t> codes) {
  out.push_back(static_cast<std::uint8_t>(codeSize));
  PutSubBlocks(codes, out);
}

inline void PutTrailer(GifBytes& out) { out.push_back(gif_format::kTrailer); }

}  // namespace tv
