// The GIF path's optimise-and-save step: the passes in their fixed order,
// the optional clean-ups, then the writer.
#pragma once

#include <cstdint>
#include <string>

#include "gif/gif_document.h"

namespace tv {

// Runs the optimiser passes over oGIF (changed in place) and saves it to
// sPath. eOM is the mode of the difference pass; bSecondPaletteOptimization
// runs the palette passes again after the frame passes (documents of more
// than one frame); bDisableInterlacing clears every frame's interlace flag;
// bRemoveComments removes every comment. A pass that fails leaves the
// document consistent and the next step runs. Returns the result of the
// save; false without saving when a step of this routine itself failed.
bool pvSaveOptimizedTmpGIF(cGIF& oGIF, const std::string& sPath, std::int32_t eOM, bool bSecondPaletteOptimization,
                           bool bDisableInterlacing, bool bRemoveComments);

// What the passes allocate beside the document they are given, at most,
// for reserving it before the document is made: a cut copy of the largest
// frame (its mask is made anew only after the old one is freed) and the
// palette passes' maps of at most 256 colours. Their per-frame lists are
// part of cGIF::kFrameRecordBytes.
std::int64_t OptimizerWorkBytes(const GifLoadMeasure& measure);

// The passes of pvSaveOptimizedTmpGIF without the save (for tests and the
// fuzz target). False when a step of this routine itself failed.
bool OptimizeGifDocument(cGIF& oGIF, std::int32_t eOM, bool bSecondPaletteOptimization, bool bDisableInterlacing,
                         bool bRemoveComments);

}  // namespace tv
