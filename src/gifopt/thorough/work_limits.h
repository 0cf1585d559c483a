// What the thorough planner may take: the screen model's limits for it and
// the memory it reserves (ThoroughWorkBytes, thorough_gif.h).
#pragma once

#include <cstdint>

#include "gif/screen_model.h"

namespace tv::thorough {

// Memory of the plan for each screen pixel: its canvases and the
// composition's, and the pixel values of a frame.
inline constexpr std::int64_t kBytesPerScreenPixel = 48;

// The screen model's limits follow the file limits: the plan keeps about
// a dozen screens of 4 bytes a pixel within the document's memory, and
// composes no more than 16 frames of the largest size.
ScreenLimits LimitsForThorough();

}  // namespace tv::thorough
