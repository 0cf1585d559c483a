/*
 * Holds process-wide limits on frame pixels, decoded document bytes and JPEG scans, and builds the
 * texts that report a breach. A shared byte budget lets decoding threads reserve memory against
 * the document limit. Each thread's FileMemory makes itself the current file; ReserveDocumentBytes
 * grows that file's share, waiting in ticket order when it does not fit, and the destructor
 * returns the share. ScopedLimits swaps the two size limits for its lifetime.
 */
#include "base/limits.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "base/error.h"

namespace tv {
namespace {

// Relaxed atomics: each limit is read and set on its own, with no ordering needed against other
// memory.
std::atomic<std::int64_t> gMaxFramePixels{kDefaultMaxFramePixels};
std::atomic<std::int64_t> gMaxDocumentBytes{kDefaultMaxDocumentBytes};
std::atomic<int> gMaxJpegScans{kDefaultMaxJpegScans};

// The shared budget. Waiters take tickets and are served in order, so a
// large file is not passed over for ever by small ones.
struct Budget {
  std::mutex mutex;
  std::condition_variable changed;
  // The sum of bytes_ over every live FileMemory.
  std::int64_t inUse = 0;
  std::uint64_t nextTicket = 0;
  // A waiter may pass only when its ticket equals serving, and it advances serving as it leaves.
  std::uint64_t serving = 0;
  // While any thread waits, the fast path refuses growth, so newcomers queue behind the waiters.
  int waiters = 0;
};

Budget& TheBudget() {
  static Budget budget;
  return budget;
}

// The innermost FileMemory on this thread; they nest and restore the previous one when destroyed.
thread_local FileMemory* tCurrentFile = nullptr;

// "400 megapixels" when the limit is whole megapixels, else "1234 pixels".
std::string PixelsText(std::int64_t pixels) {
  // 400000000 gives "400 megapixels", while 1500000 is not whole megapixels and gives "1500000
  // pixels".
  if (pixels >= 1'000'000 && pixels % 1'000'000 == 0) return std::to_string(pixels / 1'000'000) + " megapixels";
  return std::to_string(pixels) + " pixels";
}

std::string BytesText(std::int64_t bytes) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  // Rounds up, so 1572864 bytes (1.5 MiB) shows as 2 MiB and the shown size is never below the
  // real one.
  if (bytes >= kMiB) return std::to_string((bytes + kMiB - 1) / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::int64_t MaxFramePixels() noexcept { return gMaxFramePixels.load(std::memory_order_relaxed); }
std::int64_t MaxDocumentBytes() noexcept { return gMaxDocumentBytes.load(std::memory_order_relaxed); }

void SetMaxFramePixels(std::int64_t pixels) noexcept {
  // Values below 1, zero and negatives included, are stored as 1.
  gMaxFramePixels.store(pixels < 1 ? 1 : pixels, std::memory_order_relaxed);
}
void SetMaxDocumentBytes(std::int64_t bytes) noexcept {
  gMaxDocumentBytes.store(bytes < 1 ? 1 : bytes, std::memory_order_relaxed);
}

int MaxJpegScans() noexcept { return gMaxJpegScans.load(std::memory_order_relaxed); }
void SetMaxJpegScans(int scans) noexcept { gMaxJpegScans.store(scans < 1 ? 1 : scans, std::memory_order_relaxed); }

std::string TooManyScansText() {
  return "Too many scans: the JPEG file has more than " + std::to_string(MaxJpegScans()) +
         " scans, the limit of work for one picture";
}

bool FrameWithinLimit(std::int64_t width, std::int64_t height) noexcept {
  // An empty or negative side is let through here.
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

std::string FileTooLargeText(std::int64_t bytes, std::int64_t limitBytes) {
  return "Image too large: the file has " + BytesText(bytes) + ", more than the limit of " + BytesText(limitBytes);
}

void CheckFramePixels(std::int64_t width, std::int64_t height) {
  if (!FrameWithinLimit(width, height)) Raise(ErrorNumber::OutOfMemory, FrameTooLargeText(width, height));
}

void CheckDocumentBytes(std::int64_t bytes) {
  if (!ReserveDocumentBytes(bytes)) Raise(ErrorNumber::OutOfMemory, DocumentTooLargeText(bytes));
}

FileMemory::FileMemory() : previous_(tCurrentFile) { tCurrentFile = this; }

FileMemory::~FileMemory() {
  tCurrentFile = previous_;
  if (bytes_ == 0) return;
  Budget& b = TheBudget();
  {
    std::lock_guard<std::mutex> lock(b.mutex);
    b.inUse -= bytes_;
    bytes_ = 0;
  }
  b.changed.notify_all();
}

// total is the current file's whole share, not an addition, so a total no larger than what it
// holds succeeds at once. With no current FileMemory only the limit is checked.
bool ReserveDocumentBytes(std::int64_t total) noexcept {
  if (!DocumentWithinLimit(total)) return false;
  FileMemory* file = tCurrentFile;
  if (!file || total <= file->bytes_) return true;
  Budget& b = TheBudget();
  std::unique_lock<std::mutex> lock(b.mutex);
  // Example: limit 100, inUse 70 with this file holding 20, total 40: 70 + 20 = 90 fits, inUse
  // becomes 90 and the file holds 40.
  if (b.waiters == 0 && b.inUse + (total - file->bytes_) <= MaxDocumentBytes()) {
    b.inUse += total - file->bytes_;
    file->bytes_ = total;
    return true;
  }
  // Waiting while holding part of the budget could leave two growing
  // files each waiting for the other's part: give it back first.
  b.inUse -= file->bytes_;
  file->bytes_ = 0;
  const std::uint64_t ticket = b.nextTicket++;
  ++b.waiters;
  // Wakes waiters so one whose turn it is can recheck with the bytes just given back.
  b.changed.notify_all();
  b.changed.wait(lock, [&] {
    // A total over a lowered limit also ends the wait, so that waiter leaves and fails instead of
    // waiting for ever.
    return b.serving == ticket && (b.inUse + total <= MaxDocumentBytes() || !DocumentWithinLimit(total));
  });
  --b.waiters;
  // The turn passes to the next ticket whether or not this one fits; the notify after unlocking
  // wakes that waiter.
  ++b.serving;
  const bool fits = DocumentWithinLimit(total);  // the limit may have been lowered meanwhile
  if (fits) {
    b.inUse += total;
    file->bytes_ = total;
  }
  lock.unlock();
  b.changed.notify_all();
  return fits;
}

std::int64_t FileReservedBytes() noexcept { return tCurrentFile ? tCurrentFile->bytes() : 0; }

std::int64_t ReservedDocumentBytes() noexcept {
  Budget& b = TheBudget();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.inUse;
}

int DocumentMemoryWaiters() noexcept {
  Budget& b = TheBudget();
  std::lock_guard<std::mutex> lock(b.mutex);
  return b.waiters;
}

// The old limits are read before the new ones are set, and the destructor restores them. The
// limits are process-wide, so other threads see the new values while this lives.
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
