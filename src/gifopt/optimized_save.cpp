/*
 * Runs a fixed chain of optimiser passes over a cGIF in place and then writes it out.
 * Normalisation comes first, then palette reduction. Palette merging and the difference pass run
 * only when there is more than one frame. Border cropping follows, with an optional second palette
 * round and flag or comment clean-ups last. The result of each pass is ignored.
 */
#include "gifopt/optimized_save.h"

#include <exception>

#include "gifopt/frame_cropping.h"
#include "gifopt/frame_differences.h"
#include "gifopt/normalize_frames.h"
#include "gifopt/palette_reduction.h"

namespace tv {

namespace {

// The global palette is reduced first, then each frame's own palette, with frames numbered from 1.
void PalettePasses(cGIF& gif) {
  ReduceGlobalPalette(gif);
  const std::int32_t n = gif.FramesCount();
  for (std::int32_t i = 1; i <= n; ++i) ReduceLocalPalette(gif, i);
}

}  // namespace

std::int64_t OptimizerWorkBytes(const GifLoadMeasure& measure) {
  // 64 << 10 is 65536, so a largestFrameBytes of 1,000,000 gives 1,065,536.
  constexpr std::int64_t kPaletteMapBytes = 64 << 10;
  return measure.largestFrameBytes + kPaletteMapBytes;
}

bool OptimizeGifDocument(cGIF& oGIF, std::int32_t eOM, bool bSecondPaletteOptimization, bool bDisableInterlacing,
                         bool bRemoveComments) {
  try {
    // The results of the passes are not looked at: each pass leaves the
    // document consistent, and the next one runs whatever happened.
    NormalizeFrames(oGIF);
    PalettePasses(oGIF);
    if (oGIF.FramesCount() > 1) MergeLocalPalettes(oGIF);
    if (oGIF.FramesCount() > 1) OptimizeFrameDifferences(oGIF, eOM);
    CropTransparentBorders(oGIF);
    // The second round sees the pixels as the difference and cropping passes left them.
    if (bSecondPaletteOptimization && oGIF.FramesCount() > 1) {
      PalettePasses(oGIF);
      MergeLocalPalettes(oGIF);
    }
    if (bDisableInterlacing) {
      const std::int32_t n = oGIF.FramesCount();
      for (std::int32_t j = 1; j <= n; ++j) oGIF.SetFrameInterlaced(j, false);
    }
    if (bRemoveComments) {
      const std::int32_t n = oGIF.FramesCount();
      for (std::int32_t j = 1; j <= n; ++j) oGIF.FrameCommentRemoveAll(j);
      oGIF.TrailingCommentRemoveAll();
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool pvSaveOptimizedTmpGIF(cGIF& oGIF, const std::string& sPath, std::int32_t eOM, bool bSecondPaletteOptimization,
                           bool bDisableInterlacing, bool bRemoveComments) {
  // When optimisation fails, nothing is written to sPath.
  if (!OptimizeGifDocument(oGIF, eOM, bSecondPaletteOptimization, bDisableInterlacing, bRemoveComments)) return false;
  return oGIF.Save(sPath);
}

}  // namespace tv
