#include "gif/lzw_decoder.h"

#include <algorithm>
#include <array>

namespace tv {
namespace {

constexpr std::uint32_t kMaxCodes = 4096;  // 12-bit codes
constexpr std::int32_t kStackSize = 4097;  // longest string: one per table entry

// Walks the frame's rows in file order. Interlaced frames use the four
// passes at any height: passes whose start row lies past the last row are
// skipped, so a 3-row frame is stored as rows 0, 2, 1.
class RowOrder {
 public:
  RowOrder(std::int32_t height, bool interlaced) : height_(height) {
    if (interlaced) {
      passes_ = 4;
      start_ = {0, 4, 2, 1};
      step_ = {8, 8, 4, 2};
    } else {
      passes_ = 1;
      start_ = {0, 0, 0, 0};
      step_ = {1, 1, 1, 1};
    }
    row_ = 0;  // every pass order begins with row 0
  }
  std::int32_t Row() const { return row_; }
  // Moves to the next row; false when every row has been visited.
  bool Next() {
    row_ += step_[pass_];
    while (row_ >= height_) {
      if (++pass_ >= passes_) return false;
      row_ = start_[pass_];
    }
    return true;
  }

 private:
  std::int32_t height_;
  std::int32_t passes_ = 1;
  std::int32_t pass_ = 0;
  std::int32_t row_ = 0;
  std::array<std::int32_t, 4> start_{};
  std::array<std::int32_t, 4> step_{};
};

}  // namespace

std::int64_t GIFLZWDecode(cDIB& DIBXOR, bool Interlaced, std::uint8_t CodeSize, std::span<const std::uint8_t> Data) {
  ByteView8 view = MapBytes8(DIBXOR);
  // Code sizes 9 to 11 still leave room for the 12-bit table; browsers
  // accept them, and their pixel codes above 255 are corrupt data.
  if (view.Empty() || CodeSize < 1 || CodeSize > 11) return 0;
  const std::int32_t width = DIBXOR.Width();
  const std::int32_t height = DIBXOR.Height();
  if (width < 1 || height < 1) return 0;

  RowOrder rows(height, Interlaced);
  std::uint8_t* out = view.Row(0);
  std::int32_t x = 0;
  std::int64_t written = 0;
  bool full = false;

  // Table: entry k is the string of entry prefix[k] followed by suffix[k].
  std::array<std::uint16_t, kMaxCodes> prefix;
  std::array<std::uint8_t, kMaxCodes> suffix;
  std::array<std::uint8_t, kStackSize> stack;

  const std::uint32_t clearCode = 1u << CodeSize;
  const std::uint32_t endCode = clearCode + 1;
  std::uint32_t codeWidth = CodeSize + 1u;  // bits, up to 12
  std::uint32_t maxCode = (1u << codeWidth) - 1;
  std::uint32_t nextCode = clearCode + 2;
  std::uint32_t prevCode = 0;
  std::uint8_t firstByte = 0;
  // Set at the start too: a stream may begin without a Clear code, and its
  // first code is then read as the first pixel.
  bool afterClear = true;

  const std::uint8_t* in = Data.data();
  const std::uint8_t* const inEnd = in + Data.size();
  std::uint32_t bitBuffer = 0;  // at most 11 + 8 bits held
  std::uint32_t bitCount = 0;

  // Writes stack[top..0] (a string, first byte last) as pixels, a row's
  // worth at a time.
  auto emit = [&](std::int32_t top) {
    std::int32_t i = top;
    while (i >= 0) {
      const std::int32_t n = std::min(i + 1, width - x);
      std::uint8_t* dst = out + x;
      for (std::int32_t k = 0; k < n; ++k) dst[k] = stack[static_cast<std::size_t>(i - k)];
      x += n;
      i -= n;
      written += n;
      if (x == width) {
        x = 0;
        if (!rows.Next()) {
          full = true;
          return;
        }
        out = view.Row(rows.Row());
      }
    }
  };

  // Each round consumes at least one input byte's worth of bits or ends, so
  // the loop is bounded by the data length.
  while (!full) {
    while (bitCount < codeWidth) {
      if (in == inEnd) return written;  // data ended: as an end code
      bitBuffer |= static_cast<std::uint32_t>(*in++) << bitCount;
      bitCount += 8;
    }
    const std::uint32_t code = bitBuffer & ((1u << codeWidth) - 1);
    bitBuffer >>= codeWidth;
    bitCount -= codeWidth;

    if (code == endCode) break;
    if (code < clearCode && code > 255) break;  // not a palette index
    if (code == clearCode) {
      afterClear = true;
      codeWidth = CodeSize + 1u;
      maxCode = (1u << codeWidth) - 1;
      nextCode = clearCode + 2;
      continue;
    }
    if (afterClear) {
      if (code > clearCode) break;  // no string to refer to yet: corrupt
      afterClear = false;
      prevCode = code;
      firstByte = static_cast<std::uint8_t>(code);
      stack[0] = firstByte;
      emit(0);
      continue;
    }

    std::int32_t top = 0;
    std::uint32_t c;
    if (code < nextCode) {
      c = code;
    } else if (code == nextCode) {
      // The string of the previous code followed by its own first byte.
      stack[0] = firstByte;
      top = 1;
      c = prevCode;
    } else {
      break;  // a code above the next free code: corrupt data
    }
    // Table entries always point to a lower code, so the walk ends at a
    // root; the stack bound guards against a defect all the same.
    while (c >= clearCode) {
      if (top >= kStackSize - 1) return written;
      stack[static_cast<std::size_t>(top++)] = suffix[c];
      c = prefix[c];
    }
    stack[static_cast<std::size_t>(top)] = static_cast<std::uint8_t>(c);
    firstByte = static_cast<std::uint8_t>(c);
    emit(top);

    if (nextCode < kMaxCodes) {
      prefix[nextCode] = static_cast<std::uint16_t>(prevCode);
      suffix[nextCode] = firstByte;
      ++nextCode;
      if (nextCode > maxCode && codeWidth < 12) {
        ++codeWidth;
        maxCode = (1u << codeWidth) - 1;
      }
    }
    prevCode = code;
  }
  return written;
}

}  // namespace tv
