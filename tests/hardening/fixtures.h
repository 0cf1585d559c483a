// Small BMP and GIF files written byte by byte, so the tests control every
// field a decoder reads (sizes that lie, frame counts, tiny frames).
#pragma once

#include <cstdint>
#include <vector>

namespace tvtest {

// A 24-bit bottom-up BMP of a colour gradient.
std::vector<std::uint8_t> MakeBmp24(int width, int height);

// An 8-bit RGB PNG of a colour pattern, stored without compression (so
// OptiPNG always has work to do).
std::vector<std::uint8_t> MakePng(int width, int height);

struct GifFrameSpec {
  int left = 0;
  int top = 0;
  int width = 1;
  int height = 1;
  // Pixels given in the image data; when smaller than width * height the
  // data ends early (the descriptor is free to claim any size).
  int pixelsGiven = -1;  // -1: width * height
  int delay = 0;
  std::uint8_t colorSeed = 0;
};

// A GIF89a with a 4-colour global table, the NETSCAPE loop block when
// there is more than one frame, and one graphic control block per frame.
std::vector<std::uint8_t> MakeGif(int screenWidth, int screenHeight, const std::vector<GifFrameSpec>& frames);

}  // namespace tvtest
