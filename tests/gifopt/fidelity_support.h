// Round trip of the GIF path for the fidelity tests: load a GIF with our
// reader, run the passes as the run calls them, save, and compare what the
// source and the result show, rendered by the giflib reference renderer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "gifopt/thorough/thorough_gif.h"
#include "support/gif_render_reference.h"

namespace tvtest {

// The two ways of writing GIF files: the standard passes, and the thorough
// mode (which also makes the standard result, to choose between them).
enum class GifWriteMode { Standard, Thorough };
inline constexpr GifWriteMode kGifWriteModes[] = {GifWriteMode::Standard, GifWriteMode::Thorough};
inline const char* ModeName(GifWriteMode mode) { return mode == GifWriteMode::Standard ? "standard" : "thorough"; }

struct FidelityResult {
  bool loaded = false;  // our reader took the file
  bool saved = false;   // the optimised document was written
  GifTimeline source;
  GifTimeline result;
  std::string difference;  // empty when both show the same animation
  std::size_t sourceBytes = 0, resultBytes = 0;
  // Thorough mode: what was written, and whether the planned file failed
  // the program's own check (a planning fault: it must not happen).
  tv::ThoroughChoice choice = tv::ThoroughChoice::Standard;
  bool thoroughCheckFailed = false;
};

// The run's settings: eOM 0, no second palette pass, interlacing off,
// comments removed. `work` is a folder for the written file.
FidelityResult OptimiseAndCompare(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& work,
                                  int eOM = 0, bool secondPalettePass = false,
                                  GifWriteMode mode = GifWriteMode::Standard);

// Empty when a thorough result keeps the mode's promises beyond showing the
// same animation: its plan passed the program's check and it is not larger
// than its source.
std::string ThoroughPromises(const FidelityResult& r);

}  // namespace tvtest
