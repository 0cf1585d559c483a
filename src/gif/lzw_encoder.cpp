#include "gif/lzw_encoder.h"

#include <array>

#include "base/error.h"
#include "gif/interlace.h"
#include "gif/lzw_code_stream.h"
#include "gif/map_bytes8.h"

namespace tv {
namespace {

constexpr int kTableCodes = 4096;
constexpr std::int32_t kPacketBytes = 254;  // the file writer's sub-blocks

// The file writer's string table: 5003 slots (prime, about 80% full at
// 4096 codes) keyed by prefix + (index << 12), probed from
// prefix ^ (index << 4) by a second step. Same interface as LzwStringTable.
class ClassicStringTable {
 public:
  ClassicStringTable() { Clear(); }
  void Clear() { keys_.fill(-1); }
  std::size_t Find(std::uint32_t prefix, std::uint32_t index, bool& found) const {
    const std::int32_t key = static_cast<std::int32_t>(prefix + (index << 12));
    std::int32_t slot = static_cast<std::int32_t>(prefix ^ (index << kShift));
    found = true;
    if (keys_[static_cast<std::size_t>(slot)] == key) return static_cast<std::size_t>(slot);
    if (keys_[static_cast<std::size_t>(slot)] >= 0) {
      const std::int32_t step = slot == 0 ? 1 : kSize - slot;
      // A key of 0 (code 0, index 0) ends the probe like a free slot.
      do {
        slot -= step;
        if (slot < 0) slot += kSize;
        if (keys_[static_cast<std::size_t>(slot)] == key) return static_cast<std::size_t>(slot);
      } while (keys_[static_cast<std::size_t>(slot)] > 0);
    }
    found = false;
    return static_cast<std::size_t>(slot);
  }
  std::uint16_t Code(std::size_t slot) const { return codes_[slot]; }
  void Put(std::size_t slot, std::uint32_t prefix, std::uint32_t index, std::uint16_t code) {
    codes_[slot] = code;
    keys_[slot] = static_cast<std::int32_t>(prefix + (index << 12));
  }

 private:
  static constexpr std::int32_t kSize = 5003;
  static constexpr std::int32_t kShift = 4;  // 8 - (doublings of 5003 below 65536)
  std::array<std::int32_t, kSize> keys_;
  std::array<std::uint16_t, kSize> codes_;
};

// The greedy coder over indices handed in runs (a frame's rows, or all of
// them at once).
template <class Table, class Bytes>
class GreedyCoder {
 public:
  GreedyCoder(Table& table, int codeSize, Bytes* out)
      : table_(table), stream_(codeSize, out), firstCode_((1 << codeSize) + 2), next_(firstCode_) {
    table_.Clear();
    stream_.Clear();
  }
  // Codes n more indices; false once the bits pass limit.
  bool Add(const std::uint8_t* in, std::size_t n, std::uint64_t limit) {
    std::size_t i = 0;
    if (!started_ && n > 0) {
      prefix_ = in[0];
      started_ = true;
      i = 1;
    }
    // The state in locals while coding, so that it stays in registers.
    Table& table = table_;
    LzwCodeStream<Bytes> stream = stream_;
    std::uint32_t prefix = prefix_;
    int next = next_;
    for (; i < n; ++i) {
      const std::uint8_t c = in[i];
      bool found = false;
      const std::size_t slot = table.Find(prefix, c, found);
      if (found) {
        prefix = table.Code(slot);
        continue;
      }
      stream.Data(static_cast<int>(prefix));
      if (stream.bits() > limit) return false;
      if (next < kTableCodes) {
        table.Put(slot, prefix, c, static_cast<std::uint16_t>(next++));
      } else {
        stream.Clear();
        table.Clear();
        next = firstCode_;
      }
      prefix = c;
    }
    stream_ = stream;
    prefix_ = prefix;
    next_ = next;
    return true;
  }
  // The last string and the end code; the bit count.
  std::uint64_t Finish() {
    if (started_) stream_.Data(static_cast<int>(prefix_));
    stream_.Finish();
    return stream_.bits();
  }

 private:
  Table& table_;
  LzwCodeStream<Bytes> stream_;
  int firstCode_;
  int next_;
  bool started_ = false;
  std::uint32_t prefix_ = 0;
};

}  // namespace

void GIFLZWEncode(std::vector<std::uint8_t>& Out, const cDIB& DIBXOR, std::int32_t InitialBits, bool Interlaced) {
  ConstByteView8 view = MapBytes8(DIBXOR);
  if (view.Empty()) return;
  if (InitialBits < 3 || InitialBits > 9) Raise(ErrorNumber::InvalidProcedureCall);
  const auto width = static_cast<std::size_t>(DIBXOR.Width());
  ClassicStringTable table;
  LzwSubBlockBytes bytes(Out, kPacketBytes);
  GreedyCoder coder(table, InitialBits - 1, &bytes);
  for (StoredRowOrder rows(DIBXOR.Height(), Interlaced); !rows.Done(); rows.Next())
    coder.Add(view.Row(static_cast<std::int32_t>(rows.Row())), width, UINT64_MAX);
  coder.Finish();
  bytes.Flush();
}

namespace {

template <class Bytes>
std::uint64_t Greedy(std::span<const std::uint8_t> indices, int codeSize, Bytes* out, std::uint64_t limit) {
  static thread_local LzwStringTable table;
  GreedyCoder coder(table, codeSize, out);
  if (!coder.Add(indices.data(), indices.size(), limit)) return UINT64_MAX;
  return coder.Finish();
}

}  // namespace

std::uint64_t EncodeLzwGreedy(std::span<const std::uint8_t> indices, int codeSize, std::vector<std::uint8_t>* data,
                              std::uint64_t limit) {
  if (data) return Greedy(indices, codeSize, data, limit);
  LzwCountOnly none;
  return Greedy(indices, codeSize, &none, limit);
}

std::int64_t LzwDataBytesBound(std::int64_t pixels) {
  if (pixels < 0) pixels = 0;
  // One code per pixel, the Clear codes of a table that fills every 3838
  // codes or more, the first Clear, the last string and the end code.
  const std::int64_t codes = pixels + pixels / 1024 + 3;
  const std::int64_t bytes = (codes * 12 + 7) / 8 + 1;
  return bytes + bytes / kPacketBytes + 1;  // a size byte per sub-block
}

}  // namespace tv
