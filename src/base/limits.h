// How much memory one picture may claim once decoded. A file of a few
// bytes can state a picture of billions of pixels; every decoder asks here
// before it allocates, so such a file is refused with a clear message
// instead of exhausting memory. The limits are process-wide, settable at
// start-up (trimvane-cli --max-megapixels, --max-document-mib) and safe to
// read from any thread.
#pragma once

#include <cstdint>
#include <string>

namespace tv {

inline constexpr std::int64_t kDefaultMaxFramePixels = 400'000'000;        // per frame or picture
inline constexpr std::int64_t kDefaultMaxDocumentBytes = std::int64_t{2} << 30;  // per file, all frames

// Largest width * height of one picture or GIF frame.
std::int64_t MaxFramePixels() noexcept;
// Largest decoded size of one file: all its pixel surfaces together.
std::int64_t MaxDocumentBytes() noexcept;
// Values below 1 are taken as 1.
void SetMaxFramePixels(std::int64_t pixels) noexcept;
void SetMaxDocumentBytes(std::int64_t bytes) noexcept;

// The descriptions the checks raise with, for callers that cannot throw
// (libjpeg's callbacks) and report the text another way.
std::string FrameTooLargeText(std::int64_t width, std::int64_t height);
std::string DocumentTooLargeText(std::int64_t bytes);
bool FrameWithinLimit(std::int64_t width, std::int64_t height) noexcept;
bool DocumentWithinLimit(std::int64_t bytes) noexcept;

// Raise OutOfMemory with the texts above when a limit would be passed.
// Negative sizes are not checked here (the decoders refuse them).
void CheckFramePixels(std::int64_t width, std::int64_t height);
void CheckDocumentBytes(std::int64_t bytes);

// Sets both limits and puts the earlier ones back when it goes out of
// scope (tests, fuzz targets).
class ScopedLimits {
 public:
  ScopedLimits(std::int64_t maxFramePixels, std::int64_t maxDocumentBytes);
  ~ScopedLimits();
  ScopedLimits(const ScopedLimits&) = delete;
  ScopedLimits& operator=(const ScopedLimits&) = delete;

 private:
  std::int64_t oldPixels_;
  std::int64_t oldBytes_;
};

}  // namespace tv
