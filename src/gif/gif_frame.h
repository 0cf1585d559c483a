// The frame record of cGIF. Internal to src/gif: callers go through the
// cGIF properties.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "gif/gif_document.h"
#include "imaging/dib.h"

namespace tv {

struct cGIF::Frame {
  cDIB DIBXOR;  // 8 bpp palette indices, file row 0 in memory row 0
  cDIB DIBAND;  // 1 bpp mask, bit 1 = transparent
  std::int32_t Left = 0;   // 0..65535
  std::int32_t Top = 0;    // 0..65535
  bool Interlaced = false;
  bool UseTransparentColor = false;
  std::uint8_t TransparentColorIndex = 0;
  std::int32_t Delay = 0;  // 0..65535 hundredths of a second
  std::uint8_t DisposalMethod = 0;
  bool UserInput = false;
  bool LocalPaletteUsed = false;
  bool LocalPaletteSorted = false;
  std::int32_t LocalPaletteEntries = 0;  // 16-bit signed range
  std::array<std::uint8_t, 1024> Palette{};  // 256 x B,G,R,0
  std::vector<std::string> Comments;
};

// Black and white as 4-byte entries, the colour table of a new mask.
inline constexpr std::uint8_t kBlackWhiteTable[8] = {0, 0, 0, 0, 255, 255, 255, 0};

}  // namespace tv
