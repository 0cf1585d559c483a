// Reading a GIF file into a cGIF document.
//
// After the 6-byte header the reader is lenient: a block that runs past the
// end of the data is read as far as it goes and reading stops there, bytes
// that start no block are skipped, and a frame whose data is damaged keeps
// the pixels decoded before the damage. So a truncated file yields the
// frames read so far.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "base/limits.h"
#include "base/source_file.h"
#include "gif/gif_document.h"
#include "gif/gif_frame.h"
#include "gif/gif_reader.h"
#include "gif/lzw_decoder.h"

namespace tv {
namespace {

using namespace gif_format;

// Graphic control values for the next image. A graphic control extension
// applies only to the image that follows it: an image without one has no
// delay, no transparency, disposal 0 and no user-input flag.
struct GraphicControl {
  std::uint8_t packed = 0;
  std::uint16_t delay = 0;
  std::uint8_t transparentIndex = 0;
};

class ByteStream {
 public:
  explicit ByteStream(std::span<const std::uint8_t> data) : data_(data) {}

  std::size_t pos = 0;

  bool AtEnd() const { return pos >= data_.size(); }
  std::size_t Left() const { return AtEnd() ? 0 : data_.size() - pos; }
  std::uint8_t Peek() const { return data_[pos]; }
  const std::uint8_t* Here() const { return data_.data() + pos; }
  std::uint16_t LE16(std::size_t at) const {
    return static_cast<std::uint16_t>(data_[pos + at] | (data_[pos + at + 1] << 8));
  }

  // Data sub-blocks at pos: appends their bytes to out (when given) and
  // leaves pos on the 0 terminator, or at the end of the data when the run
  // is cut short (a short last block gives the bytes that exist).
  // Returns the number of bytes of data, copied or not.
  std::size_t SubBlocks(std::vector<std::uint8_t>* out) {
    std::size_t total = 0;
    while (!AtEnd()) {
      const std::size_t size = data_[pos];
      if (size == 0) return total;
      ++pos;
      const std::size_t take = size < Left() ? size : Left();
      if (out) out->insert(out->end(), Here(), Here() + take);
      pos += take;
      total += take;
    }
    return total;
  }

  // One sub-block at pos (size byte and data); false at a terminator or the
  // end. pos moves past it.
  bool SubBlock(std::span<const std::uint8_t>& block) {
    if (AtEnd() || data_[pos] == 0) return false;
    const std::size_t size = data_[pos++];
    const std::size_t take = size < Left() ? size : Left();
    block = std::span<const std::uint8_t>(Here(), take);
    pos += take;
    return true;
  }

 private:
  std::span<const std::uint8_t> data_;
};

void ReadColorTable(ByteStream& in, std::size_t entries, std::uint8_t* table) {
  // The file stores R,G,B; the document B,G,R,0. A cut table keeps the
  // entries that exist, the rest stay black.
  const std::size_t have = in.Left() / 3 < entries ? in.Left() / 3 : entries;
  const std::uint8_t* src = in.Here();
  for (std::size_t i = 0; i < have; ++i) {
    table[4 * i + 0] = src[3 * i + 2];
    table[4 * i + 1] = src[3 * i + 1];
    table[4 * i + 2] = src[3 * i + 0];
    table[4 * i + 3] = 0;
  }
  in.pos += 3 * entries;
}

std::int64_t SurfaceBytes(std::int64_t width, std::int64_t height) {
  const std::int64_t stride8 = (width * 8 + 31) / 32 * 4;
  const std::int64_t stride1 = (width + 31) / 32 * 4;
  return (stride8 + stride1) * height;
}

bool IsGifHeader(std::span<const std::uint8_t> stream) {
  return stream.size() >= 6 && std::memcmp(stream.data(), "GIF", 3) == 0 &&
         (std::memcmp(stream.data() + 3, "87a", 3) == 0 || std::memcmp(stream.data() + 3, "89a", 3) == 0);
}

constexpr std::int32_t kMaxFrames = 32767;  // FramesCount is 16-bit signed
// A comment besides its text: its string in a list grown by doubling, the
// allocator's header.
constexpr std::int64_t kCommentRecordBytes = 2 * sizeof(std::string) + 32;

}  // namespace

const std::int64_t cGIF::kFrameRecordBytes = static_cast<std::int64_t>(sizeof(cGIF::Frame)) + 1024 + 8 + 256;

template <bool kLoad>
void cGIF::ReadBlocks(cGIF* doc, std::int64_t maxFramePixels, std::int64_t maxSurfaceBytes,
                      std::span<const std::uint8_t> Stream, GifLoadMeasure& m, std::vector<char>& keep) {
  ByteStream in(Stream);
  in.pos = 6;
  if (in.Left() < 7) return;
  const std::uint8_t screenFlags = in.Here()[4];
  const bool globalExists = (screenFlags & 0x80) != 0;
  const std::int32_t globalEntries = globalExists ? 2 << (screenFlags & 7) : 0;
  if constexpr (!kLoad) {
    m.screenWidth = in.LE16(0);
    m.screenHeight = in.LE16(2);
    m.colourEntries = globalEntries;
  } else {
    doc->screenWidth_ = in.LE16(0);
    doc->screenHeight_ = in.LE16(2);
    doc->screenFlags_ = screenFlags;
    doc->backgroundIndex_ = in.Here()[5];
    doc->aspectByte_ = in.Here()[6];
    doc->loopExtension_ = GifLoopExtension::Absent;
    doc->globalPaletteExists_ = globalExists;
  }
  in.pos += 7;
  if (globalExists) {
    if constexpr (kLoad) {
      doc->globalPaletteSorted_ = (screenFlags & 0x08) != 0;
      doc->globalPaletteEntries_ = globalEntries;
      ReadColorTable(in, static_cast<std::size_t>(globalEntries), doc->globalPalette_.data());
    } else {
      in.pos += 3 * static_cast<std::size_t>(globalEntries);
    }
  }

  // Only the load fills these; the measure counts what they will hold.
  std::vector<std::string> pendingComments;
  GraphicControl control;
  std::vector<std::uint8_t> data;  // reused for every block's bytes
  if constexpr (kLoad) data.reserve(static_cast<std::size_t>(m.largestBlockBytes));  // never grown, never copied
  std::int64_t surfaceBytes = 0;   // the kept frames' surfaces, for the document's own limit
  std::size_t largestBlock = 0;
  std::int64_t commentBytes = 0;
  std::size_t image = 0;  // the image descriptor's number, into keep
  std::vector<std::uint8_t>* const copy = kLoad ? &data : nullptr;

  while (!in.AtEnd()) {
    const std::uint8_t introducer = in.Peek();
    if (introducer == kExtensionIntroducer) {
      ++in.pos;
      if (in.AtEnd()) break;
      const std::uint8_t label = in.Peek();
      ++in.pos;
      if (label == kGraphicControlLabel) {
        data.clear();
        largestBlock = std::max(largestBlock, in.SubBlocks(copy));
        if (data.size() >= 4) {
          control.packed = data[0];
          control.delay = static_cast<std::uint16_t>(data[1] | (data[2] << 8));
          control.transparentIndex = data[3];
        }
      } else if (label == kCommentLabel) {
        data.clear();
        const std::size_t size = in.SubBlocks(copy);
        largestBlock = std::max(largestBlock, size);
        commentBytes += static_cast<std::int64_t>(size) + kCommentRecordBytes;
        if constexpr (kLoad) pendingComments.emplace_back(data.begin(), data.end());
      } else if (label == kApplicationLabel) {
        std::span<const std::uint8_t> id;
        if (in.SubBlock(id) && IsLoopingApplication(id)) {
          std::span<const std::uint8_t> block;
          while (in.SubBlock(block)) {
            // Sub-block 1 holds the loop count; others (buffer size) do not.
            if constexpr (kLoad) {
              if (block.size() >= 3 && block[0] == 1) {
                doc->animationLoops_ = block[1] | (block[2] << 8);
                doc->loopExtension_ = GifLoopExtension::Present;
              }
            }
          }
        } else {
          in.SubBlocks(nullptr);
        }
      } else {
        in.SubBlocks(nullptr);
      }
    } else if (introducer == kImageSeparator) {
      ++in.pos;
      if (in.Left() < 9) break;
      const std::int32_t left = in.LE16(0);
      const std::int32_t top = in.LE16(2);
      // An image without pixels (0 wide or 0 high) still takes its delay.
      // It is kept as one transparent pixel that stays on screen, which
      // shows the same and keeps the animation's timing; the optimiser
      // later folds its time into the frame before where that plays the
      // same everywhere.
      const bool noPixels = in.LE16(4) == 0 || in.LE16(6) == 0;
      const std::int32_t width = noPixels ? 1 : in.LE16(4);
      const std::int32_t height = noPixels ? 1 : in.LE16(6);
      const std::uint8_t packed = in.Here()[8];
      in.pos += 9;
      const bool localTable = (packed & 0x80) != 0;
      const std::int32_t localEntries = 2 << (packed & 7);

      std::unique_ptr<Frame> frame;
      if constexpr (kLoad) {
        frame = doc->MakeFrame();
        frame->Left = left;
        frame->Top = top;
        frame->Interlaced = (packed & 0x40) != 0;
        frame->LocalPaletteUsed = localTable;
        frame->Delay = control.delay;
        frame->DisposalMethod = static_cast<std::uint8_t>((control.packed >> 2) & 7);
        frame->UserInput = (control.packed & 2) != 0;
        frame->UseTransparentColor = (control.packed & 1) != 0 || noPixels;
        if ((control.packed & 1) != 0) frame->TransparentColorIndex = control.transparentIndex;
        // Drawing nothing, clearing or restoring it leaves the screen as
        // it is.
        if (noPixels && frame->DisposalMethod >= 2 && frame->DisposalMethod <= 4) frame->DisposalMethod = 1;
        if (localTable) {
          frame->LocalPaletteSorted = (packed & 0x20) != 0;
          frame->LocalPaletteEntries = localEntries;
          ReadColorTable(in, static_cast<std::size_t>(localEntries), frame->Palette.data());
        } else {
          frame->LocalPaletteSorted = doc->globalPaletteSorted_;
          frame->LocalPaletteEntries = doc->globalPaletteEntries_;
          std::memcpy(frame->Palette.data(), doc->globalPalette_.data(), 1024);
        }
      } else if (localTable) {
        in.pos += 3 * static_cast<std::size_t>(localEntries);
        m.colourEntries += localEntries;
      }
      control = GraphicControl{};

      bool kept = false;
      if constexpr (kLoad) {
        kept = image < keep.size() && keep[image] != 0;
      } else {
        // Refuse an image above the pixel limit, one that would take the
        // document past its memory limits, and images past the 16-bit
        // frame count. Such an image is skipped; its
        // comments stay pending for the next one. The program-wide limits
        // (base/limits.h) hold as well as the document's own; the first
        // frame refused for size is remembered so the caller can refuse
        // the whole file with the reason.
        const std::int64_t pixels = static_cast<std::int64_t>(width) * height;
        const std::int64_t bytes = SurfaceBytes(width, height);
        const std::int64_t need = m.frameBytes + bytes + kFrameRecordBytes;
        const bool tooLarge = pixels > std::min(maxFramePixels, MaxFramePixels());
        const bool overBudget = surfaceBytes + bytes > maxSurfaceBytes || !DocumentWithinLimit(need);
        if (m.refusal.empty() && (tooLarge || overBudget))
          m.refusal = tooLarge ? FrameTooLargeText(width, height) : DocumentTooLargeText(need);
        // Frames past the 16-bit count cannot be kept: the file is refused
        // rather than written back without them.
        if (m.refusal.empty() && m.frames >= kMaxFrames) m.refusal = "Too many frames: the file has more than 32767 images";
        kept = !(tooLarge || overBudget || m.frames >= kMaxFrames);
        keep.push_back(kept ? 1 : 0);
        ++m.images;
        if (kept) {
          surfaceBytes += bytes;
          ++m.frames;
          m.frameBytes = need;
          if (bytes > m.largestFrameBytes) {
            m.largestFrameBytes = bytes;
            m.largestFramePixels = pixels;
          }
        }
      }
      ++image;

      bool made = kept;
      if constexpr (kLoad) made = kept && frame->DIBXOR.Create(width, height, 8) && frame->DIBAND.Create(width, height, 1);
      if (!made) {
        if (!in.AtEnd()) {
          ++in.pos;  // code size
          in.SubBlocks(nullptr);
        }
      } else if constexpr (kLoad) {
        frame->Comments = std::move(pendingComments);
        pendingComments.clear();
        doc->frames_.push_back(std::move(frame));
        Frame& f = *doc->frames_.back();
        if (noPixels) {
          f.DIBXOR.Row(0)[0] = f.TransparentColorIndex;
          if (!in.AtEnd()) {
            ++in.pos;  // code size
            in.SubBlocks(nullptr);
          }
        } else if (!in.AtEnd()) {
          const std::uint8_t codeSize = in.Peek();
          ++in.pos;
          data.clear();
          in.SubBlocks(&data);
          GIFLZWDecode(f.DIBXOR, f.Interlaced, codeSize, data);
        }
        doc->FrameMask(doc->FramesCount(), f.TransparentColorIndex);
      } else if (!in.AtEnd()) {
        ++in.pos;
        largestBlock = std::max(largestBlock, in.SubBlocks(nullptr));
      }
    } else if (introducer == kTrailer) {
      break;
    }
    // Over the terminator of the block just read, or the byte that matched
    // nothing.
    ++in.pos;
  }

  if constexpr (kLoad) {
    doc->trailingComments_ = std::move(pendingComments);
  } else {
    m.largestBlockBytes = static_cast<std::int64_t>(largestBlock);
    m.readingBytes = m.largestBlockBytes + commentBytes;
  }
}

GifLoadMeasure cGIF::MeasureLoad(std::span<const std::uint8_t> Stream) const {
  GifLoadMeasure measure;
  std::vector<char> keep;
  if (IsGifHeader(Stream)) ReadBlocks<false>(nullptr, maxFramePixels_, maxSurfaceBytes_, Stream, measure, keep);
  return measure;
}

bool cGIF::LoadFromStream(std::span<const std::uint8_t> Stream) { return LoadWithin(Stream, 0); }

// heldBytes: what the caller holds for the load besides (the file's bytes).
bool cGIF::LoadWithin(std::span<const std::uint8_t> Stream, std::int64_t heldBytes) {
  Destroy();
  loadRefusal_.clear();
  if (!IsGifHeader(Stream)) return false;
  GifLoadMeasure measure;
  std::vector<char> keep;
  ReadBlocks<false>(nullptr, maxFramePixels_, maxSurfaceBytes_, Stream, measure, keep);
  // The whole load is reserved at once, before the first frame is made. A
  // load that reserved frame by frame and had to wait would give back its
  // reservation (so that two growing files never wait for each other)
  // while keeping the frames it had made, and files waiting so would
  // together hold far more than the budget.
  const std::int64_t total = heldBytes + measure.LoadBytes();
  if (!ReserveDocumentBytes(total)) {
    loadRefusal_ = DocumentTooLargeText(total);
    return false;
  }
  loadRefusal_ = measure.refusal;
  ReadBlocks<true>(this, maxFramePixels_, maxSurfaceBytes_, Stream, measure, keep);
  return FramesCount() >= 1;
}

bool cGIF::LoadFromFile(const std::string& Filename) {
  loadRefusal_.clear();
  // Only a regular file is read (a FIFO would block, a device never end),
  // and never more of it than the per-file memory limit.
  std::vector<std::uint8_t> bytes;
  try {
    const SourceFile file(Filename);
    const std::int64_t limit = MaxDocumentBytes();
    if (file.size() > static_cast<std::uint64_t>(limit)) {
      Destroy();
      loadRefusal_ = FileTooLargeText(static_cast<std::int64_t>(file.size()), limit);
      return false;
    }
    bytes = file.ReadAll(limit);
  } catch (const Error&) {
    Destroy();
    return false;
  } catch (const std::bad_alloc&) {
    Destroy();
    return false;
  }
  if (bytes.empty()) return false;  // an empty file leaves the document as it was
  return LoadWithin(bytes, static_cast<std::int64_t>(bytes.size()));
}

}  // namespace tv
