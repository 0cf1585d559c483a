// GIF LZW decoding: turns one image's data into palette indices.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gif/map_bytes8.h"
#include "imaging/dib.h"

namespace tv {

// Takes the decoded indices of an image in stored order, in runs that may
// end anywhere (within a row or across rows).
class LzwPixelSink {
 public:
  virtual void Pixels(const std::uint8_t* indices, std::int64_t n) = 0;

 protected:
  ~LzwPixelSink() = default;
};

// The code table and a staging buffer, kept across the images of a file
// (about 60 KiB; no allocation). A code's string is stored as its tail, its
// last 1 to 8 bytes, after the string of the code `jump` whose length is a
// multiple of 8: a string is written backwards 8 bytes per table step.
class LzwDecoder {
 public:
  // Decodes data (the image's sub-blocks joined, without their size bytes)
  // of an image of `pixels` pixels into out, which gets at most that many
  // indices. codeSize: the minimum code size byte (1..11; else nothing is
  // decoded; with 9..11 a pixel code above 255 is corrupt data).
  //
  // Returns whether the data gave every pixel before an invalid code (above
  // the next free one), an end code or the end of the data. A stream need
  // not begin with a Clear code, and a Clear code directly after another
  // is a Clear code. Pixels decoded before such a stop are handed on too.
  bool Decode(int codeSize, std::span<const std::uint8_t> data, std::int64_t pixels, LzwPixelSink& out);

 private:
  static constexpr int kCodes = 4096;
  // Staged strings are handed on once this many bytes wait: room for one
  // more string (at most kCodes bytes) and the 8 bytes a write may overrun.
  static constexpr std::size_t kHandOnAt = 4096;
  void Write(int code, std::uint8_t* out) const;
  void Add(int code, int prev, std::uint8_t byte);

  std::array<std::array<std::uint8_t, 8>, kCodes> tail_;
  std::array<std::uint16_t, kCodes> jump_, length_;
  std::array<std::uint8_t, kCodes> first_;
  std::array<std::uint8_t, kHandOnAt + kCodes + 8> staged_;
};

// Decodes the LZW codes in Data into the 8-bit surface DIBXOR in stored
// row order (gif/interlace.h) with LzwDecoder::Decode. Lenient by design:
// where decoding stops early, pixels written so far stay and the rest of
// the surface keeps its content. Pixels beyond the last row are ignored.
// Nothing is allocated. Returns the number of pixels written.
std::int64_t GIFLZWDecode(cDIB& DIBXOR, bool Interlaced, std::uint8_t CodeSize, std::span<const std::uint8_t> Data);

}  // namespace tv
