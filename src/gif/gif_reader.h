// The GIF reader: cGIF::LoadFromFile and cGIF::LoadFromStream are defined
// in gif_reader.cpp. This header names the file format's block bytes,
// shared with the writer.
#pragma once

#include <cstdint>

namespace tv::gif_format {

inline constexpr std::uint8_t kExtensionIntroducer = 0x21;
inline constexpr std::uint8_t kImageSeparator = 0x2C;
inline constexpr std::uint8_t kTrailer = 0x3B;
inline constexpr std::uint8_t kGraphicControlLabel = 0xF9;
inline constexpr std::uint8_t kCommentLabel = 0xFE;
inline constexpr std::uint8_t kApplicationLabel = 0xFF;

}  // namespace tv::gif_format
