// Palette passes: drop unused palette entries and move frames with their
// own palette onto the global one.
#pragma once

#include <cstdint>

#include "gif/gif_document.h"

namespace tv {

// Drops the global palette when every frame has its own, else removes the
// global entries no global-palette frame uses (pixels, transparent indices
// and the background index renumbered). Returns the number of entries
// removed, 0 when none or there is no global palette, -1 on an error. A
// palette that some frame indexes beyond its end is left as it is (-1).
std::int32_t ReduceGlobalPalette(cGIF& oGIF);

// The same for the local palette of frame nFrame (0 when it has none).
std::int32_t ReduceLocalPalette(cGIF& oGIF, std::int32_t nFrame);

// Moves frames that carry a local palette onto the global palette,
// appending their missing colours while it stays within 256 entries.
// Returns the number of frames moved, -1 on an error. A frame whose pixels
// lie beyond its palette stays on it; nothing is added to a global palette
// that some frame indexes beyond its end.
std::int32_t MergeLocalPalettes(cGIF& oGIF);

}  // namespace tv
