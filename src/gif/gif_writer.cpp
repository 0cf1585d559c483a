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
#include "gif/gif_document.h"
#include "gif/gif_frame.h"
#include "gif/gif_reader.h"
#include "gif/lzw_encoder.h"
#include "gif/map_bytes8.h"
#include "gif/sub_blocks.h"

namespace tv {
namespace {

using namespace gif_format;

void PutLE16(std::vector<std::uint8_t>& out, std::int32_t value) {
  const std::uint16_t v = ToUInt16(value);
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The smallest n >= 1 with 2^n >= entries: the table size field is n - 1.
std::int32_t TableBits(std::int32_t entries) {
  std::int32_t n = 1;
  while ((1 << n) < entries) ++n;
  if (n > 8) Raise(ErrorNumber::Overflow);  // more than 256 entries
  return n;
}

// Writes 2^bits entries: the first `entries` from the B,G,R,0 palette as
// R,G,B, the rest zero.
void PutColorTable(std::vector<std::uint8_t>& out, const std::uint8_t* palette, std::int32_t entries,
                   std::int32_t bits) {
  const std::int32_t count = 1 << bits;
  for (std::int32_t i = 0; i < count; ++i) {
    if (i < entries) {
      out.push_back(palette[4 * i + 2]);
      out.push_back(palette[4 * i + 1]);
      out.push_back(palette[4 * i + 0]);
    } else {
      out.insert(out.end(), 3, 0);
    }
  }
}

void PutComment(std::vector<std::uint8_t>& out, const std::string& text) {
  out.push_back(kExtensionIntroducer);
  out.push_back(kCommentLabel);
  PutSubBlocks({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, out);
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
    std::int64_t bytes = GifBlockBytesBound(std::int64_t{frame->DIBXOR.Width()} * frame->DIBXOR.Height());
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
    const char* header = "GIF89a";
    out.insert(out.end(), header, header + 6);

    std::int32_t globalBits = 0;
    std::uint8_t packed = 0;
    if (globalPaletteExists_) {
      globalBits = TableBits(globalPaletteEntries_);
      packed = static_cast<std::uint8_t>(128 + 16 * (globalBits - 1) + (globalPaletteSorted_ ? 8 : 0) +
                                         (globalBits - 1));
    }
    PutLE16(out, screenWidth_);
    PutLE16(out, screenHeight_);
    out.push_back(packed);
    out.push_back(backgroundIndex_);
    out.push_back(aspectByte_);
    if (globalPaletteExists_) PutColorTable(out, globalPalette_.data(), globalPaletteEntries_, globalBits);

    // A still never loops: a one-frame result goes without the block even
    // when its source (an animation cut down to one frame) had one.
    const bool writeLoop = FramesCount() > 1 && loopExtension_ != GifLoopExtension::Absent;
    if (writeLoop) {
      const std::uint8_t app[] = {kExtensionIntroducer, kApplicationLabel, 11, 'N', 'E', 'T', 'S', 'C', 'A',
                                  'P', 'E', '2', '.', '0', 3, 1};
      out.insert(out.end(), app, app + sizeof app);
      PutLE16(out, animationLoops_);
      out.push_back(0);
    }

    // Handed on with the first frame's blocks.
    for (const auto& framePtr : frames_) {
      const Frame& f = *framePtr;
      const cDIB& pixels = f.DIBXOR;
      if (pixels.BPP() != 8 || !pixels.lpBits()) return false;
      for (const std::string& comment : f.Comments) PutComment(out, comment);

      // The disposal field has 3 bits; a larger value cannot be stored.
      if (f.DisposalMethod > 7) Raise(ErrorNumber::Overflow);
      const std::uint8_t control[] = {
          kExtensionIntroducer, kGraphicControlLabel, 4,
          static_cast<std::uint8_t>((f.UseTransparentColor ? 1 : 0) + (f.UserInput ? 2 : 0) + 4 * f.DisposalMethod)};
      out.insert(out.end(), control, control + sizeof control);
      PutLE16(out, f.Delay);
      out.push_back(f.UseTransparentColor ? f.TransparentColorIndex : 0);
      out.push_back(0);

      std::int32_t tableBits;
      if (f.LocalPaletteUsed) {
        tableBits = TableBits(f.LocalPaletteEntries);
      } else {
        if (!globalPaletteExists_) return false;  // no palette the frame could use
        tableBits = globalBits;
      }
      out.push_back(kImageSeparator);
      PutLE16(out, f.Left);
      PutLE16(out, f.Top);
      PutLE16(out, pixels.Width());
      PutLE16(out, pixels.Height());
      out.push_back(static_cast<std::uint8_t>((f.LocalPaletteUsed ? 128 : 0) + (f.Interlaced ? 64 : 0) +
                                              (f.LocalPaletteSorted ? 32 : 0) + (tableBits - 1)));
      if (f.LocalPaletteUsed) PutColorTable(out, f.Palette.data(), f.LocalPaletteEntries, tableBits);

      std::int32_t codeSize = std::max(tableBits, 2);
      if (codeSize < 8) codeSize = std::max(codeSize, PixelBits(pixels));
      out.push_back(static_cast<std::uint8_t>(codeSize));
      GIFLZWEncode(out, pixels, codeSize + 1, f.Interlaced);
      out.push_back(0);
      if (!handOn(out)) return false;
    }
    screenFlags_ = packed;

    for (const std::string& comment : trailingComments_) PutComment(out, comment);
    out.push_back(kTrailer);
    return handOn(out);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tv
