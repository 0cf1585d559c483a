#include "gif/lzw_encoder.h"

#include <array>

#include "base/error.h"
#include "gif/gif_tables.h"
#include "gif/map_bytes8.h"

namespace tv {
namespace {

constexpr std::int32_t kHashSize = 5003;  // prime, about 80% occupancy at 4096 codes
constexpr std::int32_t kHashShift = 4;    // 8 - (doublings of 5003 below 65536)
constexpr std::int32_t kMaxCodes = 4096;
constexpr std::int32_t kPacketBytes = 254;

// Bit packer and sub-block framing. Codes go in least significant bit
// first; full bytes are collected in a packet that is flushed as one data
// sub-block when it holds kPacketBytes bytes.
class CodeOutput {
 public:
  CodeOutput(std::vector<std::uint8_t>& out, std::int32_t initialBits)
      : out_(out), initialBits_(initialBits), codeWidth_(initialBits), maxCode_(BitMasks[initialBits]) {}

  std::int32_t MaxCode() const { return maxCode_; }

  void Put(std::int32_t code, std::int32_t nextFreeCode, bool& clearPending, std::int32_t endCode) {
    accumulator_ &= static_cast<std::uint32_t>(BitMasks[bitCount_]);
    if (bitCount_ > 0)
      accumulator_ |= static_cast<std::uint32_t>(code) << bitCount_;
    else
      accumulator_ = static_cast<std::uint32_t>(code);
    bitCount_ += codeWidth_;
    while (bitCount_ >= 8) {
      Send(static_cast<std::uint8_t>(accumulator_));
      accumulator_ >>= 8;
      bitCount_ -= 8;
    }
    // The width changes after the code that filled it, as the decoder's
    // table lags one entry behind the encoder's.
    if (nextFreeCode > maxCode_ || clearPending) {
      if (clearPending) {
        codeWidth_ = initialBits_;
        maxCode_ = BitMasks[codeWidth_];
        clearPending = false;
      } else {
        ++codeWidth_;
        maxCode_ = codeWidth_ == 12 ? kMaxCodes : BitMasks[codeWidth_];
      }
    }
    if (code == endCode) {
      while (bitCount_ > 0) {
        Send(static_cast<std::uint8_t>(accumulator_));
        accumulator_ >>= 8;
        bitCount_ = bitCount_ > 8 ? bitCount_ - 8 : 0;
      }
      Flush();
    }
  }

 private:
  void Send(std::uint8_t byte) {
    packet_[static_cast<std::size_t>(++packetCount_)] = byte;
    if (packetCount_ >= kPacketBytes) Flush();
  }
  void Flush() {
    if (packetCount_ <= 0) return;
    packet_[0] = static_cast<std::uint8_t>(packetCount_);
    out_.insert(out_.end(), packet_.begin(), packet_.begin() + packetCount_ + 1);
    packetCount_ = 0;
  }

  std::vector<std::uint8_t>& out_;
  std::int32_t initialBits_;
  std::int32_t codeWidth_;
  std::int32_t maxCode_;
  std::uint32_t accumulator_ = 0;
  std::int32_t bitCount_ = 0;
  std::array<std::uint8_t, 256> packet_{};
  std::int32_t packetCount_ = 0;
};

}  // namespace

void GIFLZWEncode(std::vector<std::uint8_t>& Out, const cDIB& DIBXOR, std::int32_t InitialBits, bool Interlaced) {
  ConstByteView8 view = MapBytes8(DIBXOR);
  if (view.Empty()) return;
  if (InitialBits < 3 || InitialBits > 9) Raise(ErrorNumber::InvalidProcedureCall);
  const std::int32_t width = DIBXOR.Width();
  const std::int32_t height = DIBXOR.Height();

  const std::int32_t clearCode = PowersOfTwo[InitialBits];  // 2^(InitialBits - 1)
  const std::int32_t endCode = clearCode + 1;
  std::int32_t nextFreeCode = clearCode + 2;
  bool clearPending = false;
  CodeOutput output(Out, InitialBits);

  std::array<std::int32_t, kHashSize> hashKeys;
  std::array<std::uint16_t, kHashSize> hashCodes;
  hashKeys.fill(-1);
  output.Put(clearCode, nextFreeCode, clearPending, endCode);

  // Rows in file order: interlaced passes at any height, skipping passes
  // whose start row is past the last row.
  static constexpr std::int32_t kStart[4] = {0, 4, 2, 1};
  static constexpr std::int32_t kStep[4] = {8, 8, 4, 2};
  const std::int32_t passes = Interlaced ? 4 : 1;

  bool havePrefix = false;
  std::int32_t prefix = 0;
  for (std::int32_t pass = 0; pass < passes; ++pass) {
    const std::int32_t step = Interlaced ? kStep[pass] : 1;
    for (std::int32_t y = Interlaced ? kStart[pass] : 0; y < height; y += step) {
      const std::uint8_t* row = view.Row(y);
      std::int32_t x = 0;
      if (!havePrefix) {
        prefix = row[0];
        havePrefix = true;
        x = 1;
      }
      for (; x < width; ++x) {
        const std::int32_t c = row[x];
        const std::int32_t key = prefix + (c << 12);
        std::int32_t slot = prefix ^ (c << kHashShift);
        if (hashKeys[static_cast<std::size_t>(slot)] == key) {
          prefix = hashCodes[static_cast<std::size_t>(slot)];
          continue;
        }
        if (hashKeys[static_cast<std::size_t>(slot)] >= 0) {
          const std::int32_t probeStep = slot == 0 ? 1 : kHashSize - slot;
          bool found = false;
          do {
            slot -= probeStep;
            if (slot < 0) slot += kHashSize;
            if (hashKeys[static_cast<std::size_t>(slot)] == key) {
              prefix = hashCodes[static_cast<std::size_t>(slot)];
              found = true;
              break;
            }
          } while (hashKeys[static_cast<std::size_t>(slot)] > 0);
          if (found) continue;
        }
        output.Put(prefix, nextFreeCode, clearPending, endCode);
        if (nextFreeCode < kMaxCodes) {
          hashCodes[static_cast<std::size_t>(slot)] = static_cast<std::uint16_t>(nextFreeCode++);
          hashKeys[static_cast<std::size_t>(slot)] = key;
        } else {
          hashKeys.fill(-1);
          nextFreeCode = clearCode + 2;
          clearPending = true;
          output.Put(clearCode, nextFreeCode, clearPending, endCode);
        }
        prefix = c;
      }
    }
  }
  output.Put(prefix, nextFreeCode, clearPending, endCode);
  output.Put(endCode, nextFreeCode, clearPending, endCode);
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
