// Frame cropping: cutting one frame to a rectangle of its own pixels, and
// cutting transparent borders off every frame.
#pragma once

#include <cstdint>

#include "gif/gif_document.h"
#include "gifopt/pass_support.h"

namespace tv {

// Cuts frame nFrame down to rc (in the frame's own pixel coordinates, not
// empty, inside the frame) and moves it so the kept pixels stay where they
// were on the screen. Everything is checked first: a bad rectangle or a
// position that would leave 0..65535 raises before anything changes.
// True when done, false on an error.
bool CropFrame(cGIF& oGIF, std::int32_t nFrame, const Rect& rc);

// Cuts every frame with a transparent colour down to its opaque pixels and
// removes frames (not the first) that are transparent throughout, adding
// their time to the frame before. A frame that cannot be cut keeps its
// borders and the pass goes on with the next one. True when it ran to its
// end.
bool CropTransparentBorders(cGIF& oGIF);

}  // namespace tv
