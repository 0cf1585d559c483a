// NormalizeFrames: clean-up of frame attributes that later passes rely on.
#pragma once

#include "gif/gif_document.h"

namespace tv {

// Drops transparency that no pixel uses, neutralises disposal methods whose
// effect cannot be seen, and widens palettes to hold the background index
// and the transparent indices. True when every step ran; false when an
// error ended the pass (the changes made so far stay; each is complete).
bool NormalizeFrames(cGIF& oGIF);

}  // namespace tv
