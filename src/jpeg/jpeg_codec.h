// JPEG re-encoding: the picture is decoded whole and encoded again at the
// chosen quality.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "jpeg/jpeg_metadata.h"

namespace tv {

// Leaves bytes uninitialised on resize: the decoder writes every pixel, so
// zero-filling a large picture first would only cost time, and a file that
// claims a huge size but fails early never touches most of its pages.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PixelBuffer = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// A decoded picture, held between the run's load and encode statements.
struct JpegPicture {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t components = 0;         // 1 (greyscale) or 3 (RGB)
  PixelBuffer pixels;                  // top-down rows of width * components bytes
  std::vector<std::uint8_t> iccProfile;  // embedded colour profile, empty if none
  // The source's details to write into the result (keepMetadata only).
  JpegMetadata metadata;
  // For the thorough save (thorough only): the source file's bytes, when
  // its own coefficients may be written again (8-bit YCbCr or grey,
  // upright as stored, saved at no better than the chosen quality and
  // within the memory limit), and the quality it was saved at (0 when its
  // tables do not say).
  std::vector<std::uint8_t> source;
  int sourceQuality = 0;
  std::uint64_t sourceCoefficientBytes = 0;
};

struct JpegLoadOptions {
  bool keepMetadata = false;  // collect EXIF, XMP, IPTC and comments
  bool thorough = false;      // keep what SaveThoroughJPG may use
  int quality = 75;           // the quality the result will be saved at
};

// Decodes the whole file upright (EXIF orientation applied). Raises
// tv::Error for a missing, unreadable, corrupt or truncated file.
JpegPicture LoadJpegPicture(const std::string& path);
JpegPicture LoadJpegPicture(const std::string& path, const JpegLoadOptions& options);

// Encodes the picture at quality 1..100 to FileName through the safe-write
// helper. Raises error 5 "Cannot save the image. GDI+ Error:<status>" with a
// non-zero status on failure; an existing file is then left unchanged.
// The picture's metadata, when it has any, is written into the file.
void SavePictureAsJPG(const JpegPicture& picture, const std::string& FileName, std::uint8_t quality);

// Which candidate the thorough save wrote.
enum class JpegThoroughChoice {
  Baseline,           // what SavePictureAsJPG writes
  Progressive,        // the same coefficients, progressive
  SourceSequential,   // the source's own coefficients, Huffman tables optimised
  SourceProgressive,  // the same, progressive
};

struct JpegThoroughResult {
  JpegThoroughChoice choice = JpegThoroughChoice::Baseline;
  std::string note;  // for the report; empty for the baseline result
};

// Writes the smallest of: the baseline result at the quality, the same
// progressive, and (when picture.source is set and was saved at no better
// than the quality) the source's own coefficients, sequential or
// progressive. The candidates beyond the baseline are tried as far as the
// file's memory reservation can grow; those that do not fit are passed
// over (the note says so). Raises as SavePictureAsJPG.
JpegThoroughResult SaveThoroughJPG(const JpegPicture& picture, const std::string& FileName, std::uint8_t quality);

}  // namespace tv
