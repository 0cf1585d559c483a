// Reads the reference renderings (PNG) with libpng, for comparison with
// what our own decoders produce. Test-only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvtest {

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // top-down rows, 4 bytes per pixel
};

// Empty image (width 0) when the file cannot be read.
RgbaImage ReadPngRgba(const std::string& path);

}  // namespace tvtest
