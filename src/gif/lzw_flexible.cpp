#include "gif/lzw_flexible.h"

#include <algorithm>

#include "gif/lzw_code_stream.h"
#include "gif/lzw_encoder.h"
#include "gif/lzw_string_table.h"

namespace tv {
namespace {

constexpr int kTableCodes = 4096;

class FlexibleCoder {
 public:
  std::uint64_t Encode(std::span<const std::uint8_t> indices, int codeSize, std::vector<std::uint8_t>* data,
                       std::uint64_t limit) {
    // A caller's limit is its own coding's bits: the greedy parse is left to it.
    const std::uint64_t greedy = limit == UINT64_MAX ? EncodeLzwGreedy(indices, codeSize, nullptr) : limit;
    scratch_.clear();
    const std::uint64_t flexible = Run(indices, codeSize, data ? &scratch_ : nullptr, std::min(limit, greedy));
    if (flexible != UINT64_MAX) {
      if (data) data->insert(data->end(), scratch_.begin(), scratch_.end());
      return flexible;
    }
    if (limit != UINT64_MAX) return UINT64_MAX;
    if (!data) return greedy;
    return EncodeLzwGreedy(indices, codeSize, data);
  }

 private:
  // No string more than this much shorter than the longest match is tried
  // in place of it: the rest seldom win and cost a walk each.
  static constexpr int kShorter = 8;
  // How far ahead the table's use is measured before it is cleared.
  static constexpr std::size_t kStretch = 16384;

  // The flexible coding of indices; UINT64_MAX once the bits reach limit.
  // A full table is cleared where a fresh one codes the next stretch in
  // fewer bits.
  std::uint64_t Run(std::span<const std::uint8_t> in, int codeSize, std::vector<std::uint8_t>* data,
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
        const int code = table_.CodeOf(path_[len], in[pos + len]);
        if (code < 0) break;
        path_[++len] = static_cast<std::uint16_t>(code);
      }
      int take = len;
      if (len > 1 && pos + len < n) take = Choose(in, pos, len, next < kTableCodes);
      out.Data(path_[take]);
      if (out.bits() >= limit) return UINT64_MAX;
      pos += take;
      if (pos >= n) break;
      if (next < kTableCodes) {
        // The decoder adds the string coded and the next index. After a
        // shorter string than the longest that is a longer prefix of the
        // match, already in the table: a duplicate, taking a code number.
        if (take == len) {
          table_.Add(path_[take], in[pos], static_cast<std::uint16_t>(next));
          longest_ = std::max(longest_, take + 1);
        }
        ++next;
        continue;
      }
      bool clear = false;
      if (pos >= keepUntil) {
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
      const int c = table_.CodeOf(static_cast<std::uint32_t>(code), in[at]);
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
    LzwCodeStream<> out(codeSize, nullptr);
    int next = (1 << codeSize) + 2;
    int code = in[from];
    for (std::size_t i = from + 1; i < to; ++i) {
      const int c = trial_.CodeOf(static_cast<std::uint32_t>(code), in[i]);
      if (c >= 0) {
        code = c;
        continue;
      }
      out.Data(code);
      if (next < kTableCodes) trial_.Add(static_cast<std::uint32_t>(code), in[i], static_cast<std::uint16_t>(next++));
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
      const int c = table_.CodeOf(static_cast<std::uint32_t>(code), in[i]);
      if (c >= 0) {
        code = c;
      } else {
        ++codes;
        code = in[i];
      }
    }
    return codes * 12;
  }

  SparseLzwStringTable table_;
  int longest_ = 1;  // the longest string in table_
  SparseLzwStringTable trial_;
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
