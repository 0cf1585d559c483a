// The strings of a GIF LZW coder's table, found by (prefix code, index).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tv {

// An open-addressing hash table of (prefix code, index) -> code, packed
// into one word a slot, with 2^kBits slots for at most 4096 entries. Exact:
// a string is found if and only if it was put.
template <int kBits>
class BasicLzwStringTable {
 public:
  BasicLzwStringTable() { Clear(); }
  void Clear() { slots_.fill(0); }
  // The slot of the string prefix + index: the one holding it when found,
  // else the free one where it belongs.
  std::size_t Find(std::uint32_t prefix, std::uint32_t index, bool& found) const {
    const std::uint32_t key = (prefix << 8) | index;
    std::size_t slot = (key * 0x9E3779B1u) >> (32 - kBits);
    for (;;) {
      const std::uint32_t v = slots_[slot];
      if (v == 0) {
        found = false;
        return slot;
      }
      if ((v >> 12) == key) {
        found = true;
        return slot;
      }
      slot = (slot + 1) & (kSlots - 1);
    }
  }
  std::uint16_t Code(std::size_t slot) const { return static_cast<std::uint16_t>(slots_[slot] & 0xFFF); }
  // A slot is never 0 once used: codes of strings start at 6.
  void Put(std::size_t slot, std::uint32_t prefix, std::uint32_t index, std::uint16_t code) {
    slots_[slot] = (((prefix << 8) | index) << 12) | code;
  }
  // The code of the string, -1 when absent.
  int CodeOf(std::uint32_t prefix, std::uint32_t index) const {
    bool found = false;
    const std::size_t slot = Find(prefix, index, found);
    return found ? Code(slot) : -1;
  }
  // Adds a string that is not in the table.
  void Add(std::uint32_t prefix, std::uint32_t index, std::uint16_t code) {
    bool found = false;
    Put(Find(prefix, index, found), prefix, index, code);
  }

 private:
  static constexpr std::size_t kSlots = std::size_t{1} << kBits;
  std::array<std::uint32_t, kSlots> slots_;
};

// The greedy coder's: 8192 slots (32 KiB) stay in the first-level cache,
// where a direct table of 4096 x 256 codes missed it on nearly every pixel.
using LzwStringTable = BasicLzwStringTable<13>;
// The flexible coder's: it looks up far more strings that are absent, and
// those end sooner in a table at most a quarter full.
using SparseLzwStringTable = BasicLzwStringTable<14>;

}  // namespace tv
