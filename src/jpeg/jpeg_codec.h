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
};

// Decodes the whole file upright (EXIF orientation applied). Raises
// tv::Error for a missing, unreadable, corrupt or truncated file.
JpegPicture LoadJpegPicture(const std::string& path);

// Encodes the picture at quality 1..100 to FileName through the safe-write
// helper. Raises error 5 "Cannot save the image. GDI+ Error:<status>" with a
// non-zero status on failure; an existing file is then left unchanged.
void SavePictureAsJPG(const JpegPicture& picture, const std::string& FileName, std::uint8_t quality);

}  // namespace tv
