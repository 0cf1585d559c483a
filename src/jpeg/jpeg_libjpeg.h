// The thin layer over libjpeg-turbo. Everything that uses libjpeg's
// setjmp/longjmp error handling lives in jpeg_libjpeg.cpp and nowhere else;
// these functions never throw and never let a longjmp escape. Callers turn
// the outcome into tv::Error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv::jpegio {

// What the headers say, handed to the sink before any pixel memory is
// allocated. Pointers are valid only during DecodeSink::Begin.
struct HeaderInfo {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;       // of each decoded row: 1 grey, 3 RGB, 4 CMYK
  bool cmyk = false;        // rows are CMYK (source was CMYK or YCCK)
  bool invertedCmyk = false;  // Adobe convention: 0 means full ink
  const std::uint8_t* exif = nullptr;  // payload of the first "Exif" APP1
  std::size_t exifSize = 0;
  const std::uint8_t* icc = nullptr;  // the reassembled ICC profile
  std::size_t iccSize = 0;
  // What libjpeg will allocate for the whole picture besides the rows:
  // the coefficient buffers of a progressive or multi-scan file
  // (components x blocks x 128 bytes), 0 for a single-scan file. The
  // decoder is held to it (plus a small allowance for its row buffers).
  std::uint64_t coefficientBytes = 0;
};

// Receives the decoded rows. All methods are noexcept: they run between
// libjpeg calls and must not unwind through them.
class DecodeSink {
 public:
  virtual ~DecodeSink() = default;
  // Checks limits and allocates. On false, `why` (up to whySize bytes, NUL
  // terminated) says why and decoding stops.
  virtual bool Begin(const HeaderInfo& header, char* why, std::size_t whySize) noexcept = 0;
  // Where libjpeg writes row y (header.width * header.components bytes).
  virtual std::uint8_t* RowBuffer(std::uint32_t y) noexcept = 0;
  // Row y is complete in the buffer RowBuffer(y) returned.
  virtual void RowDone(std::uint32_t y) noexcept = 0;
};

enum class Failure {
  None,
  Corrupt,               // libjpeg error or a warning about damaged data
  UnsupportedPrecision,  // 12-bit (or other non 8-bit) samples
  UnsupportedColour,     // a colour space with no RGB or grey meaning
  Refused,               // the sink refused (size limit, memory)
  TooManyScans,          // more scans than DecodeLimits::maxScans
  TooLarge,              // libjpeg needed more memory than was counted
  OutOfMemory,
  InvalidArgument,
};

struct Outcome {
  Failure failure = Failure::None;
  char message[256] = {};  // libjpeg's text or the sink's reason
  bool ok() const { return failure == Failure::None; }
};

// Decodes a whole JPEG held in memory. Headers whose damage libjpeg repairs
// without touching pixels (junk bytes between header markers, unknown
// JFIF/Adobe versions, a malformed ICC chunk) are accepted, and so are stray
// bytes after the data of the last scan; any other warning while decoding
// the scans (premature end, corrupt entropy data) fails.
// maxScans > 0 stops decoding, with TooManyScans, at scan maxScans + 1.
Outcome Decode(const std::uint8_t* data, std::size_t size, DecodeSink& sink, int maxScans = 0) noexcept;

struct EncodeRequest {
  const std::uint8_t* pixels = nullptr;  // top-down rows
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;  // 1 grey or 3 RGB
  int quality = 75;    // 1..100
  bool progressive = false;
  const std::uint8_t* icc = nullptr;
  std::size_t iccSize = 0;
};

// A malloc'd buffer holding the encoded file; release with std::free.
struct EncodedBytes {
  std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

// Encodes at the quality with optimised Huffman tables, 4:2:0 chroma for
// colour, baseline-compatible quantisation tables.
Outcome Encode(const EncodeRequest& request, EncodedBytes& out) noexcept;

// The memory Encode takes for a picture besides its pixels: the
// whole-picture coefficient buffer that optimised Huffman tables need, and
// the output buffer up to one doubling of its first size (a quarter of a
// byte per sample; photos at usual qualities need far less). Small row
// buffers are not counted.
std::uint64_t EncodeWorkBytes(std::uint32_t width, std::uint32_t height, int components) noexcept;

}  // namespace tv::jpegio
