// Tables shared by the LZW decoder and encoder.
#pragma once

#include <array>
#include <cstdint>

namespace tv {

// PowersOfTwo[0] = 0, PowersOfTwo[k] = 2^(k-1) for k = 1..31, and
// PowersOfTwo[32] = the 32-bit value with only the top bit set (-2^31).
// Note the shift by one: PowersOfTwo[k + 1] == 1 << k.
inline constexpr std::array<std::int32_t, 33> PowersOfTwo = [] {
  std::array<std::int32_t, 33> t{};
  t[0] = 0;
  for (int k = 1; k <= 31; ++k) t[k] = static_cast<std::int32_t>(1u << (k - 1));
  t[32] = static_cast<std::int32_t>(0x80000000u);
  return t;
}();

// BitMasks[k] = 2^k - 1 for k = 0..16 (0, 1, 3, ..., 65535).
inline constexpr std::array<std::int32_t, 17> BitMasks = [] {
  std::array<std::int32_t, 17> t{};
  for (int k = 0; k <= 16; ++k) t[k] = static_cast<std::int32_t>((1u << k) - 1u);
  return t;
}();

}  // namespace tv
