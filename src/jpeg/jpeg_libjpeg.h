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
  // The quantisation tables of the first (luma or grey) and second
  // component, as far as the headers define them, in natural order.
  bool hasLumaTable = false;
  bool hasChromaTable = false;
  std::uint16_t lumaTable[64] = {};
  std::uint16_t chromaTable[64] = {};
  // The file is 8-bit YCbCr or greyscale, so its coefficients can be
  // written again as they are (Transcode) and give the colours decoding
  // gives; and what reading them whole takes (every component's blocks,
  // 128 bytes each), whatever the number of scans.
  bool transcodable = false;
  std::uint64_t transcodeCoefficientBytes = 0;
  // With saveMetadata: the bytes of the APP1, APP13 and COM markers the
  // sink will be offered (KeepMarker) once Begin has accepted.
  std::uint64_t metadataBytes = 0;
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
  // With saveMetadata, after Begin: each saved APP1, APP13 and COM marker
  // in file order (code 0xE1, 0xED or 0xFE); the data is valid during the
  // call only.
  virtual void KeepMarker(int code, const std::uint8_t* data, std::size_t size) noexcept {
    (void)code;
    (void)data;
    (void)size;
  }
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
// saveMetadata also saves the APP13 and COM markers (APP1 always is) and
// offers them to the sink.
Outcome Decode(const std::uint8_t* data, std::size_t size, DecodeSink& sink, int maxScans = 0,
               bool saveMetadata = false) noexcept;

// A marker to write: its code (0xE0 + n for APPn, 0xFE for COM) and payload.
struct MarkerView {
  int code = 0;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;  // at most 65533
};

struct EncodeRequest {
  const std::uint8_t* pixels = nullptr;  // top-down rows
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int components = 0;  // 1 grey or 3 RGB
  int quality = 75;    // 1..100
  bool progressive = false;
  const std::uint8_t* icc = nullptr;
  std::size_t iccSize = 0;
  // Written after the JFIF header: the APP markers in order, then the ICC
  // profile, then the comments.
  const MarkerView* markers = nullptr;
  std::size_t markerCount = 0;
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

// Writes a JPEG file's own quantised coefficients again, with optimised
// Huffman tables, sequential or progressive (libjpeg's standard scan
// script): the same pixels, no new loss. The source's quantisation tables
// and sampling are kept, its markers are not; the ICC profile and markers
// asked for are written as Encode writes them.
struct TranscodeRequest {
  const std::uint8_t* data = nullptr;  // a whole JPEG file
  std::size_t size = 0;
  bool progressive = false;
  const std::uint8_t* icc = nullptr;
  std::size_t iccSize = 0;
  const MarkerView* markers = nullptr;
  std::size_t markerCount = 0;
  int maxScans = 0;  // as for Decode
  // What the caller has counted for it (TranscodeWorkBytes): a file whose
  // coefficient arrays and output buffer need more fails with TooLarge
  // before they are allocated.
  std::uint64_t allowedBytes = 0;
};

Outcome Transcode(const TranscodeRequest& request, EncodedBytes& out) noexcept;

// What Transcode takes besides its input: the coefficient arrays
// (HeaderInfo::transcodeCoefficientBytes) and the output buffer, which
// starts a little larger than the input and may double once.
std::uint64_t TranscodeWorkBytes(std::uint64_t coefficientBytes, std::size_t inputSize) noexcept;

// The coefficient arrays of a picture this program encodes (4:2:0 colour
// or grey): what transcoding its own result takes.
std::uint64_t EncodedCoefficientBytes(std::uint32_t width, std::uint32_t height, int components) noexcept;

}  // namespace tv::jpegio
