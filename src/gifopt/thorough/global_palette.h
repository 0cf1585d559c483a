// The thorough planner's global palette, from the survey of the source.
#pragma once

#include <cstdint>
#include <vector>

#include "gifopt/thorough/survey.h"

namespace tv::thorough {

// The global palette: the transparent entry (0) first where the animation
// may need one, then the colours. Where all fit, all of them, the most used
// (in the most pictures) first. Where they do not, the colours of the
// picture whose colours hold those of the most other pictures (so that as
// many frames as possible need no palette of their own; an animation that
// alternates between two palettes gets one of them), then the most used
// others while there is room.
std::vector<std::uint32_t> GlobalPalette(const SourceSurvey& s);

}  // namespace tv::thorough
