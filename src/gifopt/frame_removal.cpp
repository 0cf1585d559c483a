/*
 * Decides whether frame e can be folded into frame e - 1, and folds it by moving its delay onto e
 * - 1 before removing it.
 */
#include "gifopt/frame_removal.h"

#include "base/error.h"
#include "gifopt/pass_support.h"

namespace tv::gifopt {

bool CanDropInvisibleFrame(const cGIF& gif, std::int32_t e) {
  if (FrameDisposal(gif, e) != Disposal::Keep) return false;
  if (FrameDisposal(gif, e - 1) != Disposal::Keep) return false;
  return gif.FrameDelay(e - 1) >= 2 && gif.FrameDelay(e) >= 2;
}

void MergeIntoPreviousFrame(cGIF& gif, std::int32_t e) {
  const std::int32_t sum = ToUInt16(std::int64_t{gif.FrameDelay(e - 1)} + gif.FrameDelay(e));
  // Delays 30 and 40 leave frame e - 1 showing for 70.
  gif.SetFrameDelay(e - 1, sum);
  gif.FrameRemove(e);
}

}  // namespace tv::gifopt
