// Round trip of the GIF path for the fidelity tests: load a GIF with our
// reader, run the passes as the run calls them, save, and compare what the
// source and the result show, rendered by the giflib reference renderer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/gif_render_reference.h"

namespace tvtest {

struct FidelityResult {
  bool loaded = false;  // our reader took the file
  bool saved = false;   // the optimised document was written
  GifTimeline source;
  GifTimeline result;
  std::string difference;  // empty when both show the same animation
  std::size_t sourceBytes = 0, resultBytes = 0;
};

// The run's settings: eOM 0, no second palette pass, interlacing off,
// comments removed. `work` is a folder for the written file.
FidelityResult OptimiseAndCompare(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& work,
                                  int eOM = 0, bool secondPalettePass = false);

}  // namespace tvtest
