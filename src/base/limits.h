// How much memory one picture may claim once decoded. A file of a few
// bytes can state a picture of billions of pixels; every decoder asks here
// before it allocates, so such a file is refused with a clear message
// instead of exhausting memory. The limits are process-wide, settable at
// start-up (trimvane-cli --max-megapixels, --max-document-mib) and safe to
// read from any thread.
//
// Threads that reduce files at the same time (trimvane-cli -j N) share one
// budget of MaxDocumentBytes(): each file's thread reserves what the file
// will hold before allocating it (FileMemory, ReserveDocumentBytes) and
// gives it back when the file is done, so the workers together stay within
// the limit that one file alone may use.
#pragma once

#include <cstdint>
#include <string>

namespace tv {

inline constexpr std::int64_t kDefaultMaxFramePixels = 400'000'000;        // per frame or picture
inline constexpr std::int64_t kDefaultMaxDocumentBytes = std::int64_t{2} << 30;  // per file, all frames
// Scans of one JPEG file. A progressive file decodes every scan over the
// whole picture, so the work per pixel grows with the scan count: encoders
// write 1 to about 20 scans; a file with hundreds takes minutes.
inline constexpr int kDefaultMaxJpegScans = 100;

// Largest width * height of one picture or GIF frame.
std::int64_t MaxFramePixels() noexcept;
// Largest decoded size of one file: all its pixel surfaces together.
std::int64_t MaxDocumentBytes() noexcept;
// Values below 1 are taken as 1.
void SetMaxFramePixels(std::int64_t pixels) noexcept;
void SetMaxDocumentBytes(std::int64_t bytes) noexcept;
// Largest number of scans in one JPEG file; values below 1 are taken as 1.
int MaxJpegScans() noexcept;
void SetMaxJpegScans(int scans) noexcept;
std::string TooManyScansText();

// The descriptions the checks raise with, for callers that cannot throw
// (libjpeg's callbacks) and report the text another way.
std::string FrameTooLargeText(std::int64_t width, std::int64_t height);
std::string DocumentTooLargeText(std::int64_t bytes);
// A file too large to be read into memory whole (a picture file is never
// larger than what it decodes to, save for padding and junk).
std::string FileTooLargeText(std::int64_t bytes, std::int64_t limitBytes);
bool FrameWithinLimit(std::int64_t width, std::int64_t height) noexcept;
bool DocumentWithinLimit(std::int64_t bytes) noexcept;

// Raise OutOfMemory with the texts above when a limit would be passed.
// Negative sizes are not checked here (the decoders refuse them).
// CheckDocumentBytes also reserves the bytes, as ReserveDocumentBytes.
void CheckFramePixels(std::int64_t width, std::int64_t height);
void CheckDocumentBytes(std::int64_t bytes);

// The memory one file holds, reserved from the process-wide budget for as
// long as the object lives. The engine makes one per file on the thread
// that reduces it (one at a time per thread); the decoders reserve into it.
class FileMemory {
 public:
  FileMemory();   // becomes the calling thread's reservation, holding nothing
  ~FileMemory();  // gives everything back
  FileMemory(const FileMemory&) = delete;
  FileMemory& operator=(const FileMemory&) = delete;
  std::int64_t bytes() const noexcept { return bytes_; }

 private:
  friend bool ReserveDocumentBytes(std::int64_t total) noexcept;
  FileMemory* previous_;
  std::int64_t bytes_ = 0;
};

// Makes the calling thread's file reservation `total` bytes (the file's
// whole need so far, not an increment; a smaller total keeps what is held).
// False, reserving nothing more, when total passes MaxDocumentBytes(): the
// file must be refused. Otherwise waits while the other threads'
// reservations leave too little room. A reservation that has to wait
// gives back what it holds meanwhile, and waiters are served in turn, so
// waiting always ends. Without a FileMemory on the thread it only checks.
bool ReserveDocumentBytes(std::int64_t total) noexcept;
// What the calling thread's file holds reserved now (0 without one).
std::int64_t FileReservedBytes() noexcept;

// Bytes reserved by all threads, and threads waiting for room (tests).
std::int64_t ReservedDocumentBytes() noexcept;
int DocumentMemoryWaiters() noexcept;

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
