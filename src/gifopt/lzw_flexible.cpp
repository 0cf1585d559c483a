#include "gifopt/lzw_flexible.h"

#include <algorithm>

#include "gifopt/lzw_code_stream.h"

namespace tv {
namespace {

constexpr int kTableCodes = 4096;

// The codes of the strings in the table, as (prefix code, index) -> code,
// hashed with linear probing: 16384 slots for at most 4096 strings, small
// enough to stay in the cache. Emptying it resets only the slots used.
class StringTable {
 public:
  StringTable() : keys_(kSlots, 0), codes_(kSlots, 0) { used_.reserve(kTableCodes); }
  void Clear() {
    for (std::uint16_t s : used_) keys_[s] = 0;
    used_.clear();
  }
  // -1 when absent.
  int Find(int prefix, int index) const {
    const std::uint32_t key = Key(prefix, index);
    for (std::uint32_t s = Slot(key);; s = (s + 1) & (kSlots - 1)) {
      if (keys_[s] == key) return codes_[s];
      if (keys_[s] == 0) return -1;
    }
  }
  // The string must not be in the table.
  void Add(int prefix, int index, int code) {
    const std::uint32_t key = Key(prefix, index);
    std::uint32_t s = Slot(key);
    while (keys_[s] != 0) s = (s + 1) & (kSlots - 1);
    keys_[s] = key;
    codes_[s] = static_cast<std::uint16_t>(code);
    used_.push_back(static_cast<std::uint16_t>(s));
  }

 private:
  static constexpr std::uint32_t kSlots = 1u << 14;
  static std::uint32_t Key(int prefix, int index) {
    return ((static_cast<std::uint32_t>(prefix) << 8) | static_cast<std::uint32_t>(index)) + 1;
  }
  static std::uint32_t Slot(std::uint32_t key) { return (key * 2654435761u) >> 18; }
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint16_t> codes_;
  std::vector<std::uint16_t> used_;
};

enum class Parse { Greedy, Flexible };

class FlexibleCoder {
 public:
  std::uint64_t Encode(std::span<const std::uint8_t> indices, int codeSize, std::vector<std::uint8_t>* data,
                       std::uint64_t limit) {
    // A caller's limit is its own coding's bits: the greedy parse is left to it.
    const std::uint64_t greedy = limit == UINT64_MAX ? Run(indices, codeSize, Parse::Greedy, nullptr, limit) : limit;
    scratch_.clear();
    const std::uint64_t flexible =
        Run(indices, codeSize, Parse::Flexible, data ? &scratch_ : nullptr, std::min(limit, greedy));
    if (flexible != UINT64_MAX) {
      if (data) data->insert(data->end(), scratch_.begin(), scratch_.end());
      return flexible;
    }
    if (limit != UINT64_MAX) return UINT64_MAX;
    if (!data) return greedy;
    return Run(indices, codeSize, Parse::Greedy, data, UINT64_MAX);
  }

 private:
  // No string more than this much shorter than the longest match is tried
  // in place of it: the rest seldom win and cost a walk each.
  static constexpr int kShorter = 8;
  // How far ahead the table's use is measured before it is cleared.
  static constexpr std::size_t kStretch = 16384;

  // One coding of indices; UINT64_MAX once the bits reach limit. The
  // greedy parse clears the table as soon as it is full; the flexible one
  // where a fresh table codes the next stretch in fewer bits.
  std::uint64_t Run(std::span<const std::uint8_t> in, int codeSize, Parse parse, std::vector<std::uint8_t>* data,
                    std::uint64_t limit) {
    const int firstCode = (1 << codeSize) + 2;
    table_.Clear();
    longest_ = 1;
    LzwCodeStream out(codeSize, data);
    out.Clear();
    int next = firstCode;
    std::size_t keepUntil = 0;  // no clearing is measured before this position
    const std::size_t n = in.size();
    std::size_t pos = 0;
    while (pos < n) {
      // The longest match, with the code of each of its prefixes.
      int len = 1;
      path_[1] = in[pos];
      while (pos + len < n) {
        const int code = table_.Find(path_[len], in[pos + len]);
        if (code < 0) break;
        path_[++len] = static_cast<std::uint16_t>(code);
      }
      int take = len;
      if (parse == Parse::Flexible && len > 1 && pos + len < n) take = Choose(in, pos, len, next < kTableCodes);
      out.Data(path_[take]);
      if (out.bits() >= limit) return UINT64_MAX;
      pos += take;
      if (pos >= n) break;
      if (next < kTableCodes) {
        // The decoder adds the string coded and the next index. After a
        // shorter string than the longest that is a longer prefix of the
        // match, already in the table: a duplicate, taking a code number.
        if (take == len) {
          table_.Add(path_[take], in[pos], next);
          longest_ = std::max(longest_, take + 1);
        }
        ++next;
        continue;
      }
      bool clear = parse == Parse::Greedy;
      if (!clear && pos >= keepUntil) {
        const std::size_t to = std::min(n, pos + kStretch);
        clear = FreshBits(in, pos, to, codeSize) + 12 < FullBits(in, pos, to);
        if (!clear) keepUntil = to;
      }
      if (clear) {
        out.Clear();
        table_.Clear();
        next = firstCode;
        longest_ = 1;
      }
    }
    out.Finish();
    return out.bits() >= limit ? UINT64_MAX : out.bits();
  }

  // The length of string to code at pos, whose longest match has len > 1
  // indices and does not reach the end: the one after which the next code's
  // longest match ends farthest. While the table grows, a shorter string
  // must win by a quarter of len: it leaves a duplicate in the table where
  // the longest match would add a new string, whose worth shows only later. Coding the longest
  // match adds it and the following index to the table, which the next
  // match may use at once (when canAdd).
  int Choose(std::span<const std::uint8_t> in, std::size_t pos, int len, bool canAdd) {
    const std::size_t n = in.size();
    int best = len;
    std::size_t bestEnd = Reach(in, pos + len, canAdd ? path_[len] : -1);
    if (bestEnd == n) return best;
    const std::size_t margin = canAdd ? static_cast<std::size_t>(len) / 4 : 0;
    for (int l = len - 1; l >= std::max(1, len - kShorter); --l) {
      // No match is longer than the longest string: none shorter can win.
      if (pos + l + longest_ <= bestEnd + margin) break;
      const std::size_t end = Reach(in, pos + l, -1);
      if (end > bestEnd + margin) {
        best = l;
        bestEnd = end;
        if (end == n) break;
      }
    }
    return best;
  }

  // Where the longest match at pos ends; added: the code of a string just
  // added to the table with in[pos] after it (-1 for none).
  std::size_t Reach(std::span<const std::uint8_t> in, std::size_t pos, int added) const {
    const std::size_t n = in.size();
    int code = in[pos];
    std::size_t at = pos + 1;
    while (at < n) {
      const int c = table_.Find(code, in[at]);
      if (c < 0) break;
      code = c;
      ++at;
    }
    if (at < n && code == added && in[at] == in[pos]) ++at;
    return at;
  }

  // Bits of the greedy codes for in[from, to) with a new table (without the
  // Clear code); each code after it fills again counts 12 bits.
  std::uint64_t FreshBits(std::span<const std::uint8_t> in, std::size_t from, std::size_t to, int codeSize) {
    trial_.Clear();
    LzwCodeStream out(codeSize, nullptr);
    int next = (1 << codeSize) + 2;
    int code = in[from];
    for (std::size_t i = from + 1; i < to; ++i) {
      const int c = trial_.Find(code, in[i]);
      if (c >= 0) {
        code = c;
        continue;
      }
      out.Data(code);
      if (next < kTableCodes) trial_.Add(code, in[i], next++);
      code = in[i];
    }
    out.Data(code);
    return out.bits();
  }

  // Bits of the greedy codes for in[from, to) with the full table as it is.
  std::uint64_t FullBits(std::span<const std::uint8_t> in, std::size_t from, std::size_t to) const {
    std::uint64_t codes = 1;
    int code = in[from];
    for (std::size_t i = from + 1; i < to; ++i) {
      const int c = table_.Find(code, in[i]);
      if (c >= 0) {
        code = c;
      } else {
        ++codes;
        code = in[i];
      }
    }
    return codes * 12;
  }

  StringTable table_;
  int longest_ = 1;  // the longest string in table_
  StringTable trial_;
  std::vector<std::uint8_t> scratch_;  // the flexible parse's bytes until it is known to win
  // path_[l]: the code of the first l indices of the longest match (a
  // string is at most one index longer than a code before it, so at most
  // 4096 long).
  std::vector<std::uint16_t> path_ = std::vector<std::uint16_t>(kTableCodes + 1);
};

}  // namespace

std::uint64_t EncodeLzwFlexible(std::span<const std::uint8_t> indices, int codeSize, std::vector<std::uint8_t>* data,
                                std::uint64_t limit) {
  static thread_local FlexibleCoder coder;
  return coder.Encode(indices, codeSize, data, limit);
}

}  // namespace tv
