#include "base/limits.h"

#include <atomic>

#include "base/error.h"

namespace tv {
namespace {

std::atomic<std::int64_t> gMaxFramePixels{kDefaultMaxFramePixels};
std::atomic<std::int64_t> gMaxDocumentBytes{kDefaultMaxDocumentBytes};

// "400 megapixels" when the limit is whole megapixels, else "1234 pixels".
std::string PixelsText(std::int64_t pixels) {
  if (pixels >= 1'000'000 && pixels % 1'000'000 == 0) return std::to_string(pixels / 1'000'000) + " megapixels";
  return std::to_string(pixels) + " pixels";
}

std::string BytesText(std::int64_t bytes) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  if (bytes >= kMiB) return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::int64_t MaxFramePixels() noexcept { return gMaxFramePixels.load(std::memory_order_relaxed); }
std::int64_t MaxDocumentBytes() noexcept { return gMaxDocumentBytes.load(std::memory_order_relaxed); }

void SetMaxFramePixels(std::int64_t pixels) noexcept {
  gMaxFramePixels.store(pixels < 1 ? 1 : pixels, std::memory_order_relaxed);
}
void SetMaxDocumentBytes(std::int64_t bytes) noexcept {
  gMaxDocumentBytes.store(bytes < 1 ? 1 : bytes, std::memory_order_relaxed);
}

bool FrameWithinLimit(std::int64_t width, std::int64_t height) noexcept {
  if (width <= 0 || height <= 0) return true;
  // Both sides fit 32 bits in every caller; guard anyway against a wrap.
  if (width > (std::int64_t{1} << 31) || height > (std::int64_t{1} << 31)) return false;
  return width * height <= MaxFramePixels();
}

bool DocumentWithinLimit(std::int64_t bytes) noexcept { return bytes <= MaxDocumentBytes(); }

std::string FrameTooLargeText(std::int64_t width, std::int64_t height) {
  return "Image too large: " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels is more than the limit of " + PixelsText(MaxFramePixels());
}

std::string DocumentTooLargeText(std::int64_t bytes) {
  return "Image too large: the decoded picture would take " + BytesText(bytes) + ", more than the limit of " +
         BytesText(MaxDocumentBytes());
}

void CheckFramePixels(std::int64_t width, std::int64_t height) {
  if (!FrameWithinLimit(width, height)) Raise(ErrorNumber::OutOfMemory, FrameTooLargeText(width, height));
}

void CheckDocumentBytes(std::int64_t bytes) {
  if (!DocumentWithinLimit(bytes)) Raise(ErrorNumber::OutOfMemory, DocumentTooLargeText(bytes));
}

ScopedLimits::ScopedLimits(std::int64_t maxFramePixels, std::int64_t maxDocumentBytes)
    : oldPixels_(MaxFramePixels()), oldBytes_(MaxDocumentBytes()) {
  SetMaxFramePixels(maxFramePixels);
  SetMaxDocumentBytes(maxDocumentBytes);
}

ScopedLimits::~ScopedLimits() {
  SetMaxFramePixels(oldPixels_);
  SetMaxDocumentBytes(oldBytes_);
}

}  // namespace tv
