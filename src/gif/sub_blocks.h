// GIF data sub-blocks: runs of up to 255 bytes, each after its length,
// ended by an empty block. Comments and image data are framed alike.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

namespace tv {

inline void PutSubBlocks(std::span<const std::uint8_t> data, std::vector<std::uint8_t>& out) {
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
}

}  // namespace tv
