// cGIF: one GIF file in memory.
//
// The document holds the logical screen, an optional global palette, the
// looping extension, a list of frames and the comments after the last
// frame. Each frame keeps its pixels as an 8-bit index surface (DIBXOR), a
// 1-bit transparency mask (DIBAND, bit 1 = transparent), its own 256-entry
// palette and its graphic control settings. The reader fills it, the
// optimiser passes change it through the properties below, the writer
// writes it out. Every property is a plain field: setting one never
// re-encodes pixels or rebuilds palettes; keeping fields consistent is the
// caller's work.
//
// Conventions of this C++ form:
//  - Properties are methods named as the property (`FramesCount()`,
//    `FrameLeft(nFrame)`); a writable property has a setter named `Set`
//    followed by the property name, taking the value last in a parameter
//    named `New_...` (`SetFrameLeft(nFrame, New_FrameLeft)`).
//  - Frames and comments are numbered from 1. An nFrame, nComment or
//    nEntry outside its list raises SubscriptOutOfRange and changes
//    nothing.
//  - Values the file stores in 16 bits are checked: screen size, frame
//    position, delay and loop count take 0..65535 (the file stores them
//    unsigned); entry counts take the 16-bit signed range; FramesCount is
//    at most 32767. Leaving a range raises Overflow and changes nothing.
//  - Palettes are 256 entries of 4 bytes: blue, green, red, 0. Colour
//    values are red + 256 * green + 65536 * blue.
//  - Frame surfaces keep the file's first image row in memory row 0 (see
//    MapBytes8); FrameDraw shows frames upright.
//  - LoadFromFile, LoadFromStream and Save report failure by returning
//    false; everything else raises tv::Error.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/dib.h"
#include "imaging/std_picture.h"

namespace tv {

// Whether the writer emits the looping (NETSCAPE2.0) extension; it is
// written only for documents of more than one frame.
enum class GifLoopExtension : std::uint8_t {
  ByFrameCount,  // a document built in memory: written when FramesCount > 1
  Absent,        // the source had none: never written (the file plays once)
  Present,       // the source had one: written with AnimationLoops when FramesCount > 1
};

// What loading a GIF stream takes, found without allocating anything
// (cGIF::MeasureLoad), so the memory can be reserved before the frames are
// made. The load keeps the same frames and gives the same refusal.
struct GifLoadMeasure {
  std::int32_t screenWidth = 0, screenHeight = 0;
  std::int64_t images = 0;  // image descriptors, kept or not
  // Entries of the global and all local colour tables: at most so many
  // colours can show.
  std::int64_t colourEntries = 0;
  std::int64_t frames = 0;  // frames the load keeps
  // The kept frames: index surfaces and masks, with each frame's record
  // and colour tables.
  std::int64_t frameBytes = 0;
  // The largest kept frame's index surface and mask, and its pixels.
  std::int64_t largestFrameBytes = 0;
  std::int64_t largestFramePixels = 0;
  // The reader's own copies: the block buffer (made as large as the
  // largest block read) and the comments the document keeps.
  std::int64_t largestBlockBytes = 0;
  std::int64_t readingBytes = 0;
  std::string refusal;  // what LoadRefusal will say; empty when nothing is left out
  std::int64_t LoadBytes() const { return frameBytes + readingBytes; }
};

// The most bytes the writer holds for a frame of `pixels` pixels before
// handing them on: the file's header with its global table and looping
// block (with the first frame), and the frame's control block, descriptor,
// local table and LZW data at its worst; comments aside.
std::int64_t GifBlockBytesBound(std::int64_t pixels);

class cGIF {
 public:
  // Reader limits: a frame above kMaxFramePixels, or one that would take
  // the document's surfaces above kMaxSurfaceBytes, is refused before any
  // allocation (the frame is skipped; reading goes on).
  static constexpr std::int64_t kMaxFramePixels = 400'000'000;
  static constexpr std::int64_t kMaxSurfaceBytes = std::int64_t{2} << 30;

  cGIF();
  ~cGIF();  // calls Destroy
  cGIF(const cGIF&) = delete;
  cGIF& operator=(const cGIF&) = delete;

  // ---- Operations ---------------------------------------------------------

  // Replaces the document with the GIF file. False for a missing or
  // unreadable file (document emptied), an empty file (document untouched)
  // or when no frame could be read.
  bool LoadFromFile(const std::string& Filename);
  // Replaces the document with the GIF held in Stream. True when at least
  // one frame was read. A bad header empties the document and gives false;
  // after the header reading is lenient: a damaged or truncated file gives
  // the frames read up to the damage.
  // The memory the load takes (MeasureLoad's LoadBytes) is reserved from
  // the thread's file budget (base/limits.h) in one step before the first
  // frame is made: with several files at once it may wait for others to
  // finish, and a document that cannot fit the limit loads nothing (false,
  // LoadRefusal says why).
  bool LoadFromStream(std::span<const std::uint8_t> Stream);
  // What LoadFromStream would keep and take for Stream under the current
  // limits; nothing is allocated for the frames and the document is not
  // changed. Bad headers measure as nothing.
  GifLoadMeasure MeasureLoad(std::span<const std::uint8_t> Stream) const;
  // Memory of one frame besides its surfaces: the record with its
  // palette, the surfaces' colour tables, the optimiser passes' per-frame
  // lists and the allocators' headers.
  static const std::int64_t kFrameRecordBytes;
  // Writes the document as a GIF file through a temporary file that is
  // renamed over Filename only when complete: a failed save leaves any
  // existing file untouched. False on any failure (no frames, a frame
  // without any palette, a write error).
  bool Save(const std::string& Filename);
  // Puts the GIF file Save would write into Stream (replacing its content);
  // false, and Stream unspecified, where Save would fail before writing.
  bool SaveToStream(std::vector<std::uint8_t>& Stream);
  // As SaveToStream, but stops once the file reaches LimitBytes: false,
  // LimitReached set and Stream emptied. A caller that wants the file only
  // when it is smaller than LimitBytes holds at most LimitBytes plus
  // SaveBufferBytes() (reserved at the start, never grown).
  bool SaveToStream(std::vector<std::uint8_t>& Stream, std::size_t LimitBytes, bool& LimitReached);
  // The most bytes Save holds in memory: one frame's blocks at their
  // largest (GifBlockBytesBound) with its comments, or the trailing
  // comments.
  std::int64_t SaveBufferBytes() const;
  // Empties the document: no frames, no comments, screen fields, loop count
  // and global palette zero.
  void Destroy();

  // Paints frame nFrame onto Dst (16, 24 or 32 bits per pixel, drawn
  // upright: picture row 0 at the top), the logical screen's origin placed
  // at (Left, Top) of Dst and the frame scaled by ScaleFactor with nearest
  // neighbour sampling. Transparent pixels leave Dst unchanged. With
  // ScreenCrop the frame is cut at the logical screen's right and bottom
  // edges. No disposal method is applied.
  void FrameDraw(cDIB& Dst, std::int32_t nFrame, std::int32_t Left, std::int32_t Top, float ScaleFactor,
                 bool ScreenCrop) const;
  // The frame as a picture (8 bits per pixel, the frame palette as colour
  // table with the transparent entry in its real colour), upright like
  // every picture: the frame's first row is the picture's top row.
  StdPicture FrameImage(std::int32_t nFrame) const;
  // Rebuilds DIBAND from the pixels: bit 1 where the index equals
  // TransparentColorIndex when the frame uses a transparent colour, all 0
  // otherwise. DIBXOR gets the frame palette as colour table, its
  // transparent entry black when the frame uses one.
  void FrameMask(std::int32_t nFrame, std::int32_t TransparentColorIndex);
  // Inserts a new all-zero Width x Height frame at nFrame (at the end when
  // nFrame is past the last frame). Its palette is the global one when
  // UseGlobalPalette and the document has one, else black and white. The
  // first frame of a document also sets the screen size.
  void FrameInsert(std::int32_t nFrame, std::int32_t Width, std::int32_t Height, bool UseGlobalPalette);
  // Inserts a copy of frame nFrame (own surfaces) before it.
  void FrameClone(std::int32_t nFrame);
  void FrameRemove(std::int32_t nFrame);
  void FrameMoveUp(std::int32_t nFrame);    // swaps nFrame - 1 and nFrame
  void FrameMoveDown(std::int32_t nFrame);  // swaps nFrame and nFrame + 1
  // Appends an empty comment; set it with SetFrameComment(nFrame,
  // FrameCommentsCount(nFrame), ...).
  void FrameCommentAdd(std::int32_t nFrame);
  void FrameCommentRemoveAll(std::int32_t nFrame);
  void TrailingCommentAdd();
  void TrailingCommentRemoveAll();

  // ---- Document properties ------------------------------------------------

  std::int32_t AnimationLoops() const { return animationLoops_; }
  void SetAnimationLoops(std::int32_t New_AnimationLoops);
  // Set by the reader; a new or destroyed document uses ByFrameCount.
  GifLoopExtension LoopExtension() const { return loopExtension_; }
  void SetLoopExtension(GifLoopExtension New_LoopExtension) { loopExtension_ = New_LoopExtension; }

  // Whole extension blocks (gif_metadata.h) the writer puts after the
  // looping extension, before the first frame; none unless set. Emptied
  // by Destroy and by every load.
  void SetLeadingBlocks(std::vector<std::uint8_t> blocks) { leadingBlocks_ = std::move(blocks); }
  std::int32_t TrailingCommentsCount() const { return static_cast<std::int32_t>(trailingComments_.size()); }
  const std::string& TrailingComment(std::int32_t nComment) const;
  void SetTrailingComment(std::int32_t nComment, const std::string& New_Comment);

  std::int32_t ScreenWidth() const { return screenWidth_; }
  void SetScreenWidth(std::int32_t New_ScreenWidth);
  std::int32_t ScreenHeight() const { return screenHeight_; }
  void SetScreenHeight(std::int32_t New_ScreenHeight);
  std::uint8_t ScreenBackgroundColorIndex() const { return backgroundIndex_; }
  void SetScreenBackgroundColorIndex(std::uint8_t New_ScreenBackgroundColorIndex) {
    backgroundIndex_ = New_ScreenBackgroundColorIndex;
  }
  // The logical screen descriptor's packed byte as read (the writer
  // computes its own and stores it here).
  std::uint8_t ScreenFlags() const { return screenFlags_; }
  // (aspect byte + 15) / 64; the write stores value * 64 - 15 rounded half
  // to even, raising Overflow outside 0..255.
  float ScreenPixelAspectRatio() const;
  void SetScreenPixelAspectRatio(float New_ScreenPixelAspectRatio);
  std::uint8_t ScreenAspectByte() const { return aspectByte_; }

  // Address of global entry 0 (256 entries x 4 bytes B,G,R,0).
  std::uint8_t* lpGlobalPalette() { return globalPalette_.data(); }
  const std::uint8_t* lpGlobalPalette() const { return globalPalette_.data(); }
  // Colour of a global entry (0 when there is no global palette).
  std::int32_t GlobalPaletteColor(std::int32_t nEntry) const;
  bool GlobalPaletteExists() const { return globalPaletteExists_; }
  void SetGlobalPaletteExists(bool New_GlobalPaletteExists) { globalPaletteExists_ = New_GlobalPaletteExists; }
  bool GlobalPaletteSorted() const { return globalPaletteSorted_; }
  void SetGlobalPaletteSorted(bool New_GlobalPaletteSorted) { globalPaletteSorted_ = New_GlobalPaletteSorted; }
  std::int32_t GlobalPaletteEntries() const { return globalPaletteEntries_; }
  void SetGlobalPaletteEntries(std::int32_t New_GlobalPaletteEntries);

  // ---- Frame properties ---------------------------------------------------

  std::int32_t FramesCount() const { return static_cast<std::int32_t>(frames_.size()); }
  // The frame's own surfaces (shared, not copies). References stay valid
  // while the frame exists, whatever other frames are inserted or moved.
  cDIB& FrameDIBXOR(std::int32_t nFrame);
  const cDIB& FrameDIBXOR(std::int32_t nFrame) const;
  cDIB& FrameDIBAND(std::int32_t nFrame);
  const cDIB& FrameDIBAND(std::int32_t nFrame) const;

  std::int32_t FrameDelay(std::int32_t nFrame) const;  // hundredths of a second
  void SetFrameDelay(std::int32_t nFrame, std::int32_t New_Delay);
  bool FrameInterlaced(std::int32_t nFrame) const;
  void SetFrameInterlaced(std::int32_t nFrame, bool New_Interlaced);
  std::int32_t FrameLeft(std::int32_t nFrame) const;
  void SetFrameLeft(std::int32_t nFrame, std::int32_t New_FrameLeft);
  std::int32_t FrameTop(std::int32_t nFrame) const;
  void SetFrameTop(std::int32_t nFrame, std::int32_t New_FrameTop);
  std::int32_t FrameDisposalMethod(std::int32_t nFrame) const;
  void SetFrameDisposalMethod(std::int32_t nFrame, std::int32_t New_DisposalMethod);  // 0..255
  bool FrameUseTransparentColor(std::int32_t nFrame) const;
  void SetFrameUseTransparentColor(std::int32_t nFrame, bool New_UseTransparentColor);
  std::uint8_t FrameTransparentColorIndex(std::int32_t nFrame) const;
  // Keeps the low 8 bits (300 stores 44).
  void SetFrameTransparentColorIndex(std::int32_t nFrame, std::int32_t New_TransparentColorIndex);
  bool FrameUserInput(std::int32_t nFrame) const;
  void SetFrameUserInput(std::int32_t nFrame, bool New_UserInput);

  // Address of the frame palette's entry 0 (256 entries x 4 bytes B,G,R,0).
  std::uint8_t* lpFramePalette(std::int32_t nFrame);
  const std::uint8_t* lpFramePalette(std::int32_t nFrame) const;
  std::int32_t lpFramePaletteColor(std::int32_t nFrame, std::int32_t nEntry) const;
  bool LocalPaletteUsed(std::int32_t nFrame) const;
  void SetLocalPaletteUsed(std::int32_t nFrame, bool New_LocalPaletteUsed);
  bool LocalPaletteSorted(std::int32_t nFrame) const;
  void SetLocalPaletteSorted(std::int32_t nFrame, bool New_LocalPaletteSorted);
  std::int32_t LocalPaletteEntries(std::int32_t nFrame) const;
  void SetLocalPaletteEntries(std::int32_t nFrame, std::int32_t New_LocalPaletteEntries);

  std::int32_t FrameCommentsCount(std::int32_t nFrame) const;
  // An empty string (and for the setter: nothing done) when the frame has
  // no comments; otherwise nComment outside 1..count raises.
  std::string FrameComment(std::int32_t nFrame, std::int32_t nComment) const;
  void SetFrameComment(std::int32_t nFrame, std::int32_t nComment, const std::string& New_Comment);

  // ---- Reader limits (tests and the fuzz target lower them) --------------
  void SetLoadLimits(std::int64_t maxFramePixels, std::int64_t maxSurfaceBytes) {
    maxFramePixels_ = maxFramePixels;
    maxSurfaceBytes_ = maxSurfaceBytes;
  }

  // Why the last load left out a frame for the size limits (the frame or
  // the document would have passed them) or for the 16-bit frame count;
  // empty when none was.
  const std::string& LoadRefusal() const { return loadRefusal_; }

  struct Frame;  // one frame record (gif_frame.h)

 private:
  // The reader's walk over the blocks, once to measure (kLoad false: the
  // document is untouched, keep gets one entry per image descriptor) and
  // once to load the images keep marks.
  template <bool kLoad>
  static void ReadBlocks(cGIF* doc, std::int64_t maxFramePixels, std::int64_t maxSurfaceBytes,
                         std::span<const std::uint8_t> Stream, GifLoadMeasure& measure, std::vector<char>& keep);
  bool LoadWithin(std::span<const std::uint8_t> Stream, std::int64_t heldBytes);
  // The writer: appends the file's blocks to out and hands out on after
  // each frame (the first with the header) and at the end; false from
  // handOn stops it.
  using BlockSink = std::function<bool(std::vector<std::uint8_t>&)>;
  bool WriteBlocks(std::vector<std::uint8_t>& out, const BlockSink& handOn);

  Frame& At(std::int32_t nFrame);
  const Frame& At(std::int32_t nFrame) const;
  std::unique_ptr<Frame> MakeFrame() const;

  std::int32_t screenWidth_ = 0;
  std::int32_t screenHeight_ = 0;
  std::uint8_t screenFlags_ = 0;
  std::uint8_t backgroundIndex_ = 0;
  std::uint8_t aspectByte_ = 0;
  std::int32_t animationLoops_ = 0;
  GifLoopExtension loopExtension_ = GifLoopExtension::ByFrameCount;
  bool globalPaletteExists_ = false;
  bool globalPaletteSorted_ = false;
  std::int32_t globalPaletteEntries_ = 0;
  std::vector<std::uint8_t> globalPalette_;  // always 1024 bytes
  std::vector<std::string> trailingComments_;
  std::vector<std::uint8_t> leadingBlocks_;
  std::vector<std::unique_ptr<Frame>> frames_;
  std::int64_t maxFramePixels_ = kMaxFramePixels;
  std::int64_t maxSurfaceBytes_ = kMaxSurfaceBytes;
  std::string loadRefusal_;
};

}  // namespace tv
