// Removing a frame that adds nothing to the screen, for the difference and
// the cropping passes.
#pragma once

#include <cstdint>

#include "gif/gif_document.h"

namespace tv::gifopt {

// Frame e (e >= 2) draws nothing that is not already on the screen. It may
// go, its time added to frame e - 1, only when that shows the same thing
// for the same time:
//  - frame e keeps its picture on disposal (else its clearing or restoring
//    still happens later);
//  - frame e - 1 keeps its picture too: after a clear or a restore, frame
//    e is the time during which the cleared or restored screen is shown;
//  - both delays are at least 2: browsers show a delay of 0 or 1 as 10, so
//    a sum involving such a delay would change the time shown.
bool CanDropInvisibleFrame(const cGIF& gif, std::int32_t e);

// Adds frame e's delay to frame e - 1 and removes frame e. The sum is
// checked first (it must fit the 16 bits a delay has in the file), so a
// failure changes nothing.
void MergeIntoPreviousFrame(cGIF& gif, std::int32_t e);

}  // namespace tv::gifopt
