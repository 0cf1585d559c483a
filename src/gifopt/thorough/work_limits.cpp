#include "gifopt/thorough/work_limits.h"

#include <algorithm>

#include "base/limits.h"
#include "gif/gif_document.h"
#include "gif/lzw_encoder.h"
#include "gif/lzw_flexible.h"
#include "gifopt/thorough/survey.h"
#include "gifopt/thorough/thorough_gif.h"

namespace tv {
namespace {

// Besides, for the frame writer's helper: the frames' pixel values queued
// and in hand (one screen's worth at most; the planner holds the next
// pending one) and the writer's own indices of a frame; and its thread's
// coders (kWriterThreadBytes).
constexpr std::int64_t kWriterBytesPerScreenPixel = 5;
// The survey's and the checks' lists for an image (timeline entries,
// picture records, colour sets), each grown by doubling; and for a colour
// its use counts and its places in the global palette's sorting.
constexpr std::int64_t kBytesPerImage = 320;
constexpr std::int64_t kBytesPerColour = 128;

}  // namespace

ScreenLimits thorough::LimitsForThorough() {
  ScreenLimits limits;
  limits.maxImagePixels = MaxFramePixels();
  limits.maxScreenPixels = std::min<std::int64_t>(limits.maxScreenPixels, MaxDocumentBytes() / kBytesPerScreenPixel);
  limits.maxComposedPixels = std::min<std::int64_t>(limits.maxComposedPixels, MaxFramePixels() * 16);
  return limits;
}

std::int64_t ThoroughWorkBytes(std::int64_t sourceBytes, const GifLoadMeasure& measure) {
  using namespace thorough;
  const std::int64_t screenPixels = std::int64_t{measure.screenWidth} * measure.screenHeight;
  const std::int64_t block = GifBlockBytesBound(screenPixels);
  // Every colour shown is in a colour table, or the black of an index
  // beyond one; a picture's set holds at most 256.
  const std::int64_t colours = std::min(static_cast<std::int64_t>(kMaxCountedColors), measure.colourEntries + 1);
  const std::int64_t setColours =
      std::min(static_cast<std::int64_t>(kMaxKeptSetColors), std::min<std::int64_t>(colours, 256) * measure.images);
  // The writer's thread codes with coders of its own (a new thread each file).
  const std::int64_t writerThread = static_cast<std::int64_t>(kFlexibleLzwThreadBytes + kGreedyLzwThreadBytes);
  return (kBytesPerScreenPixel + kWriterBytesPerScreenPixel) * screenPixels + writerThread +
         measure.images * kBytesPerImage + colours * kBytesPerColour + setColours * 4 +
         4 * block +                  // the coded data and the block, each grown by doubling
         2 * (sourceBytes + block) +  // the plan and the file made of it
         sourceBytes + block +        // the composition's copy of an image's data
         sourceBytes;                 // the chosen bytes
}

}  // namespace tv
