// Inter-frame difference optimisation.
#pragma once

#include <cstdint>

#include "gif/gif_document.h"

namespace tv {

// Compares each frame with the frame shown before it and removes what a
// viewer would not see change. eOM 0: a frame lying inside the previous
// frame's rectangle is cut to the rectangle of its changed pixels, and a
// frame with no changed pixel is removed, its time added to the frame
// before. eOM 1: unchanged pixels become transparent (frames get a
// transparent colour where there is room). Other values change nothing.
// A frame that cannot be cut stays whole and the pass goes on with the
// next one. True when the pass ran to its end, false when an error ended it
// (the frames removed or cut so far stay so; each change is complete).
bool OptimizeFrameDifferences(cGIF& oGIF, std::int32_t eOM);

}  // namespace tv
