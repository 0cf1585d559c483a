// The code side of GIF LZW coding, shared by every coder here: codes
// packed least significant bit first (or only counted) at the decoder's
// code width.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

namespace tv {

// The byte output of a stream that only counts its bits: the coders'
// measuring runs use it so that nothing of the packing is left in them.
struct LzwCountOnly {
  void push_back(std::uint8_t) {}
};

// The decoder adds a table entry for every data code but the first after a
// Clear, one code later than the encoder, and widens the codes once its
// next entry needs another bit, up to 12. With out null the codes are only
// counted, as they are with Bytes = LzwCountOnly. Bytes is anything with
// push_back(std::uint8_t): a plain buffer, or LzwSubBlockBytes for data
// framed as the file stores it.
template <class Bytes = std::vector<std::uint8_t>>
class LzwCodeStream {
 public:
  LzwCodeStream(int codeSize, Bytes* out) : codeSize_(codeSize), out_(out) { Reset(); }
  void Clear() {
    Put(1 << codeSize_);
    Reset();
  }
  // A code that stands for pixels.
  void Data(int code) {
    Put(code);
    if (afterClear_) {
      afterClear_ = false;
    } else if (decoderNext_ < kTableCodes) {
      ++decoderNext_;
      if (decoderNext_ == (1 << width_) && width_ < 12) ++width_;
    }
  }
  // The end code, and the last partial byte.
  void Finish() {
    Put((1 << codeSize_) + 1);
    if (kCountOnly) return;
    if (out_ && pending_ > 0) out_->push_back(static_cast<std::uint8_t>(acc_));
    acc_ = 0;
    pending_ = 0;
  }
  std::uint64_t bits() const { return bits_; }

 private:
  static constexpr int kTableCodes = 4096;
  static constexpr bool kCountOnly = std::is_same_v<Bytes, LzwCountOnly>;
  void Reset() {
    width_ = codeSize_ + 1;
    decoderNext_ = (1 << codeSize_) + 2;
    afterClear_ = true;
  }
  void Put(int code) {
    bits_ += static_cast<std::uint64_t>(width_);
    if (kCountOnly || !out_) return;
    acc_ |= static_cast<std::uint64_t>(code) << pending_;
    pending_ += width_;
    while (pending_ >= 8) {
      out_->push_back(static_cast<std::uint8_t>(acc_));
      acc_ >>= 8;
      pending_ -= 8;
    }
  }

  int codeSize_;
  Bytes* out_;
  std::uint64_t bits_ = 0;
  std::uint64_t acc_ = 0;
  int pending_ = 0;
  int width_ = 0;
  int decoderNext_ = 0;
  bool afterClear_ = true;
};

// Bytes framed as data sub-blocks of packetBytes (at most 255) as they
// come, appended to out; Flush writes the last, shorter one. The caller
// writes the code size byte before and the terminator after.
class LzwSubBlockBytes {
 public:
  LzwSubBlockBytes(std::vector<std::uint8_t>& out, int packetBytes) : out_(out), packetBytes_(packetBytes) {}
  void push_back(std::uint8_t byte) {
    packet_[static_cast<std::size_t>(++count_)] = byte;
    if (count_ >= packetBytes_) Flush();
  }
  void Flush() {
    if (count_ <= 0) return;
    packet_[0] = static_cast<std::uint8_t>(count_);
    out_.insert(out_.end(), packet_, packet_ + count_ + 1);
    count_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  int packetBytes_;
  int count_ = 0;
  std::uint8_t packet_[256];
};

}  // namespace tv
