// The GIF reader: cGIF::LoadFromFile and cGIF::LoadFromStream are defined
// in gif_reader.cpp. This header names the file format's block bytes,
// shared with the writer and the screen model.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace tv::gif_format {

inline constexpr std::uint8_t kExtensionIntroducer = 0x21;
inline constexpr std::uint8_t kImageSeparator = 0x2C;
inline constexpr std::uint8_t kTrailer = 0x3B;
inline constexpr std::uint8_t kGraphicControlLabel = 0xF9;
inline constexpr std::uint8_t kCommentLabel = 0xFE;
inline constexpr std::uint8_t kApplicationLabel = 0xFF;

// An application extension's identifier that holds a loop count:
// NETSCAPE2.0 is the looping extension; browsers also take ANIMEXTS1.0.
inline bool IsLoopingApplication(std::span<const std::uint8_t> id) {
  return id.size() == 11 &&
         (std::memcmp(id.data(), "NETSCAPE2.0", 11) == 0 || std::memcmp(id.data(), "ANIMEXTS1.0", 11) == 0);
}

}  // namespace tv::gif_format
