/*
 * Holds one GIF document in memory: the screen fields, a 1024-byte global palette and an ordered
 * list of heap-held frame records, each reached by 1-based number through At. Every frame accessor
 * and list operation calls At first, so a bad number raises SubscriptOutOfRange before anything
 * changes. FrameInsert and FrameClone build the whole new record and make every check that can
 * fail before touching frames_. FrameMask derives a frame's 1-bit mask from its 8-bit pixels and
 * gives the pixel surface a matching colour table. Destroy resets the file's fields and lists; the
 * load limits and the last refusal keep their values.
 */
#include "gif/gif_document.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/error.h"
#include "gif/gif_frame.h"

namespace tv {
namespace {

// FrameInsert and FrameClone test this before allocating, so a full list raises Overflow with the
// list unchanged.
constexpr std::int32_t kMaxFrames = 32767;  // FramesCount is 16-bit signed

std::int32_t CheckedUInt16(std::int64_t value) { return ToUInt16(value); }
std::int32_t CheckedInt16(std::int64_t value) { return ToInt16(value); }

// Example: an entry with B 0x10, G 0x20, R 0x30 gives 0x30 | 0x2000 | 0x100000 = 0x102030.
std::int32_t ColorValue(const std::uint8_t* entry) {
  // Entries are B,G,R,0; the colour value is red + 256 green + 65536 blue.
  return entry[2] | (entry[1] << 8) | (entry[0] << 16);
}

// Returns the entry so that it can be checked inline, as in lpFramePaletteColor, which reads bytes
// 4*nEntry..4*nEntry+3.
std::int32_t CheckedEntry(std::int32_t nEntry) {
  if (nEntry < 0 || nEntry > 255) Raise(ErrorNumber::SubscriptOutOfRange);
  return nEntry;
}

}  // namespace

// 256 entries of 4 bytes, all zero; Destroy zeroes the bytes but keeps the size, so
// lpGlobalPalette always points at 1024 bytes.
cGIF::cGIF() : globalPalette_(1024, 0) {}

cGIF::~cGIF() { Destroy(); }

void cGIF::Destroy() {
  screenWidth_ = screenHeight_ = 0;
  screenFlags_ = backgroundIndex_ = aspectByte_ = 0;
  animationLoops_ = 0;
  loopExtension_ = GifLoopExtension::ByFrameCount;
  globalPaletteExists_ = globalPaletteSorted_ = false;
  globalPaletteEntries_ = 0;
  std::fill(globalPalette_.begin(), globalPalette_.end(), 0);
  trailingComments_.clear();
  leadingBlocks_.clear();
  frames_.clear();
}

// Frame 1 is frames_[0]; several operations call At only for its range check and ignore the
// result.
cGIF::Frame& cGIF::At(std::int32_t nFrame) {
  if (nFrame < 1 || nFrame > FramesCount()) Raise(ErrorNumber::SubscriptOutOfRange);
  return *frames_[static_cast<std::size_t>(nFrame - 1)];
}

const cGIF::Frame& cGIF::At(std::int32_t nFrame) const {
  if (nFrame < 1 || nFrame > FramesCount()) Raise(ErrorNumber::SubscriptOutOfRange);
  return *frames_[static_cast<std::size_t>(nFrame - 1)];
}

std::unique_ptr<cGIF::Frame> cGIF::MakeFrame() const { return std::make_unique<Frame>(); }

// ---- Frame list operations ----------------------------------------------

void cGIF::FrameInsert(std::int32_t nFrame, std::int32_t Width, std::int32_t Height, bool UseGlobalPalette) {
  // Everything that can fail happens before the list changes.
  if (FramesCount() >= kMaxFrames) Raise(ErrorNumber::Overflow);
  // Only the first frame's size is range-checked here, because it becomes the screen size below.
  const bool first = frames_.empty();
  if (first) {
    CheckedUInt16(Width);
    CheckedUInt16(Height);
  }
  auto frame = MakeFrame();
  // A failed Create raises InvalidProcedureCall for a width or height below 1, else OutOfMemory;
  // the unfinished record is freed by its unique_ptr and the list stays unchanged.
  if (!frame->DIBXOR.Create(Width, Height, 8) || !frame->DIBAND.Create(Width, Height, 1))
    Raise(Width < 1 || Height < 1 ? ErrorNumber::InvalidProcedureCall : ErrorNumber::OutOfMemory);
  frame->DIBXOR.SetPalette(kBlackWhiteTable);
  frame->DIBAND.SetPalette(kBlackWhiteTable);
  // A frame built from the global palette copies all 1024 bytes and its entry count but is marked
  // as using no local table; otherwise it gets a two-entry local black and white table.
  if (UseGlobalPalette && globalPaletteExists_) {
    std::memcpy(frame->Palette.data(), globalPalette_.data(), 1024);
    frame->LocalPaletteUsed = false;
    frame->LocalPaletteEntries = globalPaletteEntries_;
  } else {
    std::memcpy(frame->Palette.data(), kBlackWhiteTable, sizeof kBlackWhiteTable);
    frame->LocalPaletteUsed = true;
    frame->LocalPaletteEntries = 2;
  }
  // With 3 frames, nFrame 7 appends as frame 4; into an empty list any nFrame becomes frame 1.
  if (nFrame > FramesCount() || first) {
    frames_.push_back(std::move(frame));
  } else {
    // Positions below 1 insert at the front, as moving the new record down
    // from the end stops at the first position.
    std::int32_t at = std::max(nFrame, 1);
    // nFrame 2 of 3 lands at index 1, so the old frame 2 becomes frame 3.
    frames_.insert(frames_.begin() + (at - 1), std::move(frame));
  }
  // True only right after inserting into an empty list: the first frame sets the screen size and
  // drops trailing comments left from before.
  if (FramesCount() == 1) {
    screenWidth_ = Width;
    screenHeight_ = Height;
    trailingComments_.clear();
  }
}

void cGIF::FrameClone(std::int32_t nFrame) {
  const Frame& src = At(nFrame);
  if (FramesCount() >= kMaxFrames) Raise(ErrorNumber::Overflow);
  auto copy = MakeFrame();
  src.DIBXOR.CloneTo(copy->DIBXOR);
  src.DIBAND.CloneTo(copy->DIBAND);
  // CloneTo reports no result, so a copy without a surface where the source has one is taken as an
  // allocation failure; the copy is not yet in the list when this raises.
  if (src.DIBXOR.hDIB() && !copy->DIBXOR.hDIB()) Raise(ErrorNumber::OutOfMemory);
  if (src.DIBAND.hDIB() && !copy->DIBAND.hDIB()) Raise(ErrorNumber::OutOfMemory);
  copy->Left = src.Left;
  copy->Top = src.Top;
  copy->Interlaced = src.Interlaced;
  copy->UseTransparentColor = src.UseTransparentColor;
  copy->TransparentColorIndex = src.TransparentColorIndex;
  copy->Delay = src.Delay;
  copy->DisposalMethod = src.DisposalMethod;
  copy->UserInput = src.UserInput;
  copy->LocalPaletteUsed = src.LocalPaletteUsed;
  copy->LocalPaletteSorted = src.LocalPaletteSorted;
  copy->LocalPaletteEntries = src.LocalPaletteEntries;
  copy->Palette = src.Palette;
  copy->Comments = src.Comments;
  // The copy takes number nFrame and the source moves to nFrame + 1.
  frames_.insert(frames_.begin() + (nFrame - 1), std::move(copy));
}

void cGIF::FrameRemove(std::int32_t nFrame) {
  // The record is destroyed, and every later frame's number drops by one.
  At(nFrame);
  frames_.erase(frames_.begin() + (nFrame - 1));
}

void cGIF::FrameMoveUp(std::int32_t nFrame) {
  At(nFrame);
  // Makes frame 1 raise, as it has nothing above it; swapping the pointers keeps each record at
  // its address.
  At(nFrame - 1);
  std::swap(frames_[static_cast<std::size_t>(nFrame - 2)], frames_[static_cast<std::size_t>(nFrame - 1)]);
}

void cGIF::FrameMoveDown(std::int32_t nFrame) {
  At(nFrame);
  // Makes the last frame raise, as it has nothing below it.
  At(nFrame + 1);
  std::swap(frames_[static_cast<std::size_t>(nFrame - 1)], frames_[static_cast<std::size_t>(nFrame)]);
}

void cGIF::FrameCommentAdd(std::int32_t nFrame) { At(nFrame).Comments.emplace_back(); }
void cGIF::FrameCommentRemoveAll(std::int32_t nFrame) { At(nFrame).Comments.clear(); }
void cGIF::TrailingCommentAdd() { trailingComments_.emplace_back(); }
void cGIF::TrailingCommentRemoveAll() { trailingComments_.clear(); }

void cGIF::FrameMask(std::int32_t nFrame, std::int32_t TransparentColorIndex) {
  Frame& f = At(nFrame);
  // The key is the argument's low 8 bits, not the frame's stored TransparentColorIndex.
  const std::uint8_t key = static_cast<std::uint8_t>(TransparentColorIndex);
  cDIB& xorDib = f.DIBXOR;
  cDIB& andDib = f.DIBAND;
  // Without an 8-bit pixel surface the mask and table are left as they are, silently.
  if (!xorDib.hDIB() || xorDib.BPP() != 8) return;
  // Re-create the mask when it does not match the pixels' size.
  if (andDib.BPP() != 1 || andDib.Width() != xorDib.Width() || andDib.Height() != xorDib.Height()) {
    if (!andDib.Create(xorDib.Width(), xorDib.Height(), 1)) Raise(ErrorNumber::OutOfMemory);
  }
  andDib.SetPalette(kBlackWhiteTable);
  std::array<std::uint8_t, 1024> table = f.Palette;
  // Without transparency the mask is all 0 and DIBXOR gets the frame palette unchanged.
  if (!f.UseTransparentColor) {
    std::memset(andDib.lpBits(), 0, static_cast<std::size_t>(andDib.Size()));
    xorDib.SetPalette(table);
    return;
  }
  const std::int32_t w = xorDib.Width();
  const std::int32_t h = xorDib.Height();
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* src = xorDib.Row(y);
    std::uint8_t* dst = andDib.Row(y);
    // The row is cleared first because the tail loop only ORs bits in, and bytes past the last
    // pixel must stay 0.
    std::memset(dst, 0, static_cast<std::size_t>(andDib.BytesPerScanline()));
    // Eight pixels to one mask byte, most significant bit first.
    std::int32_t x = 0;
    // Example: among x = 0..7 only x = 1 and x = 7 match the key, giving 0b01000001 = 0x41 in byte
    // 0.
    for (; x + 8 <= w; x += 8) {
      unsigned bits = 0;
      for (int k = 0; k < 8; ++k) bits = (bits << 1) | (src[x + k] == key ? 1u : 0u);
      dst[x >> 3] = static_cast<std::uint8_t>(bits);
    }
    for (; x < w; ++x) {
      // For a width of 10, x = 9 sets bit 0x80 >> 1 = 0x40 of byte 1.
      if (src[x] == key) dst[x >> 3] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
    }
  }
  // Only DIBXOR's copy of the table turns the transparent entry black; f.Palette keeps its colour,
  // which FrameImage uses.
  std::memset(table.data() + 4 * key, 0, 4);
  xorDib.SetPalette(table);
}

// ---- Document properties --------------------------------------------------

void cGIF::SetAnimationLoops(std::int32_t New_AnimationLoops) { animationLoops_ = CheckedUInt16(New_AnimationLoops); }

// The reference stays valid only until the comment list is changed.
const std::string& cGIF::TrailingComment(std::int32_t nComment) const {
  if (nComment < 1 || nComment > TrailingCommentsCount()) Raise(ErrorNumber::SubscriptOutOfRange);
  return trailingComments_[static_cast<std::size_t>(nComment - 1)];
}

void cGIF::SetTrailingComment(std::int32_t nComment, const std::string& New_Comment) {
  if (nComment < 1 || nComment > TrailingCommentsCount()) Raise(ErrorNumber::SubscriptOutOfRange);
  trailingComments_[static_cast<std::size_t>(nComment - 1)] = New_Comment;
}

void cGIF::SetScreenWidth(std::int32_t New_ScreenWidth) { screenWidth_ = CheckedUInt16(New_ScreenWidth); }
void cGIF::SetScreenHeight(std::int32_t New_ScreenHeight) { screenHeight_ = CheckedUInt16(New_ScreenHeight); }

// Aspect byte 49 gives (49 + 15) / 64 = 1.0.
float cGIF::ScreenPixelAspectRatio() const { return (static_cast<float>(aspectByte_) + 15.0f) / 64.0f; }

void cGIF::SetScreenPixelAspectRatio(float New_ScreenPixelAspectRatio) {
  // 1.0 gives 64 - 15 = 49 and 0.5 gives 17; values below 15/64 give a negative number.
  const double v = static_cast<double>(New_ScreenPixelAspectRatio) * 64.0 - 15.0;
  aspectByte_ = ToByte(RoundHalfEven(v));
}

std::int32_t cGIF::GlobalPaletteColor(std::int32_t nEntry) const {
  // The entry is range-checked first, so a bad nEntry raises even when there is no global palette.
  CheckedEntry(nEntry);
  if (!globalPaletteExists_) return 0;
  return ColorValue(globalPalette_.data() + 4 * nEntry);
}

void cGIF::SetGlobalPaletteEntries(std::int32_t New_GlobalPaletteEntries) {
  // Stored with the 16-bit signed check, not limited to 256.
  globalPaletteEntries_ = CheckedInt16(New_GlobalPaletteEntries);
}

// ---- Frame properties -----------------------------------------------------

cDIB& cGIF::FrameDIBXOR(std::int32_t nFrame) { return At(nFrame).DIBXOR; }
const cDIB& cGIF::FrameDIBXOR(std::int32_t nFrame) const { return At(nFrame).DIBXOR; }
cDIB& cGIF::FrameDIBAND(std::int32_t nFrame) { return At(nFrame).DIBAND; }
const cDIB& cGIF::FrameDIBAND(std::int32_t nFrame) const { return At(nFrame).DIBAND; }

std::int32_t cGIF::FrameDelay(std::int32_t nFrame) const { return At(nFrame).Delay; }
void cGIF::SetFrameDelay(std::int32_t nFrame, std::int32_t New_Delay) {
  Frame& f = At(nFrame);
  // At runs first, then the range check; both come before the field changes, so a failure leaves
  // the delay as it was.
  f.Delay = CheckedUInt16(New_Delay);
}
bool cGIF::FrameInterlaced(std::int32_t nFrame) const { return At(nFrame).Interlaced; }
void cGIF::SetFrameInterlaced(std::int32_t nFrame, bool New_Interlaced) { At(nFrame).Interlaced = New_Interlaced; }
std::int32_t cGIF::FrameLeft(std::int32_t nFrame) const { return At(nFrame).Left; }
void cGIF::SetFrameLeft(std::int32_t nFrame, std::int32_t New_FrameLeft) {
  Frame& f = At(nFrame);
  f.Left = CheckedUInt16(New_FrameLeft);
}
std::int32_t cGIF::FrameTop(std::int32_t nFrame) const { return At(nFrame).Top; }
void cGIF::SetFrameTop(std::int32_t nFrame, std::int32_t New_FrameTop) {
  Frame& f = At(nFrame);
  f.Top = CheckedUInt16(New_FrameTop);
}
std::int32_t cGIF::FrameDisposalMethod(std::int32_t nFrame) const { return At(nFrame).DisposalMethod; }
void cGIF::SetFrameDisposalMethod(std::int32_t nFrame, std::int32_t New_DisposalMethod) {
  Frame& f = At(nFrame);
  // The byte check allows 0..255.
  f.DisposalMethod = ToByte(New_DisposalMethod);
}
bool cGIF::FrameUseTransparentColor(std::int32_t nFrame) const { return At(nFrame).UseTransparentColor; }
void cGIF::SetFrameUseTransparentColor(std::int32_t nFrame, bool New_UseTransparentColor) {
  At(nFrame).UseTransparentColor = New_UseTransparentColor;
}
std::uint8_t cGIF::FrameTransparentColorIndex(std::int32_t nFrame) const { return At(nFrame).TransparentColorIndex; }
void cGIF::SetFrameTransparentColorIndex(std::int32_t nFrame, std::int32_t New_TransparentColorIndex) {
  // Unlike the other setters this never raises: 300 stores 44 and -1 stores 255.
  At(nFrame).TransparentColorIndex = static_cast<std::uint8_t>(New_TransparentColorIndex & 0xFF);
}
bool cGIF::FrameUserInput(std::int32_t nFrame) const { return At(nFrame).UserInput; }
void cGIF::SetFrameUserInput(std::int32_t nFrame, bool New_UserInput) { At(nFrame).UserInput = New_UserInput; }

std::uint8_t* cGIF::lpFramePalette(std::int32_t nFrame) { return At(nFrame).Palette.data(); }
const std::uint8_t* cGIF::lpFramePalette(std::int32_t nFrame) const { return At(nFrame).Palette.data(); }
std::int32_t cGIF::lpFramePaletteColor(std::int32_t nFrame, std::int32_t nEntry) const {
  const Frame& f = At(nFrame);
  return ColorValue(f.Palette.data() + 4 * CheckedEntry(nEntry));
}
bool cGIF::LocalPaletteUsed(std::int32_t nFrame) const { return At(nFrame).LocalPaletteUsed; }
void cGIF::SetLocalPaletteUsed(std::int32_t nFrame, bool New_LocalPaletteUsed) {
  At(nFrame).LocalPaletteUsed = New_LocalPaletteUsed;
}
bool cGIF::LocalPaletteSorted(std::int32_t nFrame) const { return At(nFrame).LocalPaletteSorted; }
void cGIF::SetLocalPaletteSorted(std::int32_t nFrame, bool New_LocalPaletteSorted) {
  At(nFrame).LocalPaletteSorted = New_LocalPaletteSorted;
}
std::int32_t cGIF::LocalPaletteEntries(std::int32_t nFrame) const { return At(nFrame).LocalPaletteEntries; }
void cGIF::SetLocalPaletteEntries(std::int32_t nFrame, std::int32_t New_LocalPaletteEntries) {
  Frame& f = At(nFrame);
  // Checked against the 16-bit signed range only, not against the table's 256 entries.
  f.LocalPaletteEntries = CheckedInt16(New_LocalPaletteEntries);
}

std::int32_t cGIF::FrameCommentsCount(std::int32_t nFrame) const {
  return static_cast<std::int32_t>(At(nFrame).Comments.size());
}

std::string cGIF::FrameComment(std::int32_t nFrame, std::int32_t nComment) const {
  const Frame& f = At(nFrame);
  // An empty list gives an empty string for any nComment, 0 and negatives included; a non-empty
  // list raises outside 1..count.
  if (f.Comments.empty()) return {};
  if (nComment < 1 || nComment > static_cast<std::int32_t>(f.Comments.size())) Raise(ErrorNumber::SubscriptOutOfRange);
  return f.Comments[static_cast<std::size_t>(nComment - 1)];
}

void cGIF::SetFrameComment(std::int32_t nFrame, std::int32_t nComment, const std::string& New_Comment) {
  Frame& f = At(nFrame);
  // With no comments the new text is dropped without an error; FrameCommentAdd must come first.
  if (f.Comments.empty()) return;
  if (nComment < 1 || nComment > static_cast<std::int32_t>(f.Comments.size())) Raise(ErrorNumber::SubscriptOutOfRange);
  f.Comments[static_cast<std::size_t>(nComment - 1)] = New_Comment;
}

}  // namespace tv
