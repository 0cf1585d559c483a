// Writing a cGIF document as a GIF file.
//
// Save writes the file frame by frame through the safe-write helper, so a
// failed save (no frames, a frame without any palette, a full disk) leaves
// an existing file under the name untouched, and no more than one frame's
// blocks are held in memory; SaveToStream puts the whole file in memory.
#include <algorithm>
#include <cstring>

#include "base/error.h"
#include "base/safe_write.h"
#include "gif/gif_blocks.h"
#include "gif/gif_document.h"
#include "gif/gif_frame.h"
#include "gif/gif_reader.h"
#include "gif/lzw_encoder.h"
#include "gif/map_bytes8.h"

namespace tv {
namespace {

// The smallest n >= 1 with 2^n >= entries: the table size field is n - 1.
std::int32_t TableBits(std::int32_t entries) {
  std::int32_t n = 1;
  while ((1 << n) < entries) ++n;
  if (n > 8) Raise(ErrorNumber::Overflow);  // more than 256 entries
  return n;
}

// Writes 2^bits entries: the first `entries` from the B,G,R,0 palette as
// R,G,B, the rest zero.
void PutPalette(std::vector<std::uint8_t>& out, const std::uint8_t* palette, std::int32_t entries, std::int32_t bits) {
  PutColorTable(out, bits, entries,
                [&](int i) { return palette[4 * i + 2] | (palette[4 * i + 1] << 8) | (palette[4 * i + 0] << 16); });
}

// Bits needed for the largest index in the frame. The code size must cover
// every pixel: an index at or above the Clear code would be written as a
// control code and corrupt the frame.
std::int32_t PixelBits(const cDIB& dib) {
  ConstByteView8 view = MapBytes8(dib);
  std::uint8_t highest = 0;
  for (std::int32_t y = 0; y < dib.Height() && highest < 128; ++y) {
    const std::uint8_t* row = view.Row(y);
    for (std::int32_t x = 0; x < dib.Width(); ++x) highest = std::max(highest, row[x]);
  }
  std::int32_t bits = 1;
  while ((1 << bits) <= highest) ++bits;
  return bits;
}

}  // namespace

std::int64_t GifBlockBytesBound(std::int64_t pixels) {
  // Header, global table and looping block 800; control block 8,
  // descriptor 10, local table 768, code size and terminator 2.
  return 800 + 8 + 10 + 768 + 2 + LzwDataBytesBound(pixels);
}

namespace {

// A comment as written: introducer, label, a size byte per 255 bytes, the
// terminator.
std::int64_t CommentBytes(const std::string& text) {
  const auto size = static_cast<std::int64_t>(text.size());
  return 2 + size + (size + 254) / 255 + 1;
}

}  // namespace

std::int64_t cGIF::SaveBufferBytes() const {
  std::int64_t largest = 1;  // the trailer
  for (const std::string& comment : trailingComments_) largest += CommentBytes(comment);
  for (const auto& frame : frames_) {
    std::int64_t bytes = GifBlockBytesBound(std::int64_t{frame->DIBXOR.Width()} * frame->DIBXOR.Height()) +
                         static_cast<std::int64_t>(leadingBlocks_.size());
    for (const std::string& comment : frame->Comments) bytes += CommentBytes(comment);
    largest = std::max(largest, bytes);
  }
  return largest;
}

bool cGIF::Save(const std::string& Filename) {
  // Written to the file frame by frame: only one frame's blocks are held
  // in memory, a bound SaveBufferBytes gives before anything is coded.
  if (frames_.empty()) return false;
  try {
    std::vector<std::uint8_t> out;
    out.reserve(static_cast<std::size_t>(SaveBufferBytes()));
    AtomicFile file(Filename);
    const bool written = WriteBlocks(out, [&](std::vector<std::uint8_t>& bytes) {
      file.Write(bytes);
      bytes.clear();
      return true;
    });
    if (!written) return false;  // the file is discarded unnamed
    file.Commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool cGIF::SaveToStream(std::vector<std::uint8_t>& out) {
  out.clear();
  if (frames_.empty()) return false;
  out.reserve(1 << 16);
  return WriteBlocks(out, [](std::vector<std::uint8_t>&) { return true; });
}

bool cGIF::SaveToStream(std::vector<std::uint8_t>& out, std::size_t LimitBytes, bool& LimitReached) {
  LimitReached = false;
  out.clear();
  if (frames_.empty()) return false;
  try {
    // Room for the limit and the frame that passes it: out never grows
    // beyond (nor is copied while growing).
    out.reserve(LimitBytes + static_cast<std::size_t>(SaveBufferBytes()));
  } catch (const std::exception&) {
    return false;
  }
  const bool written = WriteBlocks(out, [&](std::vector<std::uint8_t>& bytes) {
    LimitReached = bytes.size() >= LimitBytes;
    return !LimitReached;
  });
  if (!written) std::vector<std::uint8_t>().swap(out);
  return written;
}

bool cGIF::WriteBlocks(std::vector<std::uint8_t>& out, const BlockSink& handOn) {
  try {
    if (frames_.empty()) return false;
    PutHeader(out, true);
    const std::int32_t globalBits = globalPaletteExists_ ? TableBits(globalPaletteEntries_) : 0;
    const std::uint8_t packed = ScreenDescriptorFlags(globalBits, globalPaletteSorted_);
    PutScreenDescriptor(out, ToUInt16(screenWidth_), ToUInt16(screenHeight_), packed, backgroundIndex_, aspectByte_);
    if (globalPaletteExists_) PutPalette(out, globalPalette_.data(), globalPaletteEntries_, globalBits);

    // A still never loops: a one-frame result goes without the block even
    // when its source (an animation cut down to one frame) had one.
    const bool writeLoop = FramesCount() > 1 && loopExtension_ != GifLoopExtension::Absent;
    if (writeLoop) PutLoopExtension(out, ToUInt16(animationLoops_));
    out.insert(out.end(), leadingBlocks_.begin(), leadingBlocks_.end());

    // Handed on with the first frame's blocks.
    for (const auto& framePtr : frames_) {
      const Frame& f = *framePtr;
      const cDIB& pixels = f.DIBXOR;
      if (pixels.BPP() != 8 || !pixels.lpBits()) return false;
      for (const std::string& comment : f.Comments) PutComment(out, comment);

      // The disposal field has 3 bits; a larger value cannot be stored.
      if (f.DisposalMethod > 7) Raise(ErrorNumber::Overflow);
      PutGraphicControl(out, f.DisposalMethod, f.UserInput, f.UseTransparentColor, ToUInt16(f.Delay),
                        f.TransparentColorIndex);

      std::int32_t tableBits;
      if (f.LocalPaletteUsed) {
        tableBits = TableBits(f.LocalPaletteEntries);
      } else {
        if (!globalPaletteExists_) return false;  // no palette the frame could use
        tableBits = globalBits;
      }
      PutImageDescriptor(out, ToUInt16(f.Left), ToUInt16(f.Top), ToUInt16(pixels.Width()), ToUInt16(pixels.Height()),
                         ImageDescriptorFlags(f.LocalPaletteUsed, f.Interlaced, f.LocalPaletteSorted, tableBits));
      if (f.LocalPaletteUsed) PutPalette(out, f.Palette.data(), f.LocalPaletteEntries, tableBits);

      std::int32_t codeSize = std::max(tableBits, 2);
      if (codeSize < 8) codeSize = std::max(codeSize, PixelBits(pixels));
      out.push_back(static_cast<std::uint8_t>(codeSize));
      GIFLZWEncode(out, pixels, codeSize + 1, f.Interlaced);
      out.push_back(0);
      if (!handOn(out)) return false;
    }
    screenFlags_ = packed;

    for (const std::string& comment : trailingComments_) PutComment(out, comment);
    PutTrailer(out);
    return handOn(out);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tv
