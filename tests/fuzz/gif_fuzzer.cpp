// libFuzzer target: any bytes through the GIF reader, then the writer, then
// the reader again. Besides memory errors (address and undefined-behaviour
// sanitizers) it checks the round trip: what we write reads back to the
// same frames and pixels.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gif/gif_document.h"

namespace {

// Small limits keep each run fast: the point is the logic, not the size.
// Frames of up to 16K pixels (a 128 x 128 frame), 16 KiB of surfaces per
// document: enough to fill the 4096-entry code table several times.
constexpr std::int64_t kFuzzFramePixels = 1 << 14;
constexpr std::int64_t kFuzzSurfaceBytes = 16 << 10;

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tv::cGIF gif;
  gif.SetLoadLimits(kFuzzFramePixels, kFuzzSurfaceBytes);
  if (!gif.LoadFromStream(std::span<const std::uint8_t>(data, size))) return 0;
  std::vector<std::uint8_t> out;
  if (!gif.SaveToStream(out)) return 0;
  tv::cGIF back;
  back.SetLoadLimits(kFuzzFramePixels, kFuzzSurfaceBytes);
  Check(back.LoadFromStream(out));
  Check(back.FramesCount() == gif.FramesCount());
  for (int n = 1; n <= gif.FramesCount(); ++n) {
    const tv::cDIB& a = gif.FrameDIBXOR(n);
    const tv::cDIB& b = back.FrameDIBXOR(n);
    Check(a.Width() == b.Width() && a.Height() == b.Height());
    Check(std::memcmp(a.lpBits(), b.lpBits(), static_cast<std::size_t>(a.Size())) == 0);
    Check(back.FrameDelay(n) == gif.FrameDelay(n));
    Check(back.FrameLeft(n) == gif.FrameLeft(n) && back.FrameTop(n) == gif.FrameTop(n));
  }
  return 0;
}
