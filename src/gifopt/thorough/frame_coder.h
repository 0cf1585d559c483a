// The thorough planner's frame coding: which pixels an image of the plan
// holds, the way it is written (global palette or its own, code size) and
// its block, by estimated and measured size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "gif/rect.h"
#include "gifopt/thorough/canvas_areas.h"
#include "gifopt/thorough/color_index.h"

namespace tv::thorough {

// How the pixels that need not change (the screen already shows them) are
// written.
enum class FreeFill {
  Transparent,  // transparent index
  Colour,       // their own colour (transparent where there is none)
  Runs,         // the value before them where that shows the same, for longer strings
};

// One image of the plan: its rectangle and what each pixel shows (a colour,
// or 0 for the transparent index), with the estimated size of its block.
struct Image {
  bool ok = false;
  Rect rect;
  bool transparent = false;
  std::vector<std::uint32_t> values;
  std::size_t estimate = 0;
  FreeFill fill = FreeFill::Transparent;
  // The estimate's coding: code size and bits.
  int codedSize = 0;
  std::uint64_t codedBits = 0;
};

// A frame written out: its block (descriptor, local table, LZW data) and
// the transparent index it uses.
struct Block {
  std::vector<std::uint8_t> bytes;
  bool transparent = false;
  int transparentIndex = 0;
};

class FrameCoder {
 public:
  // global: the global palette's colours in index order; a 0 entry is the
  // transparent one. Empty: no global palette.
  FrameCoder(int width, int height, std::vector<std::uint32_t> global);
  bool UsesGlobal() const { return !global_.empty(); }
  // The global table as written: only as long as the highest index a
  // frame uses needs, and none when no frame uses it.
  bool WritesGlobal() const { return highestGlobal_ >= 0; }
  int GlobalBits() const;
  void GlobalTable(std::vector<std::uint8_t>& out) const;

  // The bounding box of the pixels of the regions where shown differs
  // from target; a 1 x 1 rectangle when none does (a frame must have a
  // pixel).
  Rect Changes(const View& shown, const Canvas& target, const Pieces& regions) const;
  // The bounding box of the pixels of region where shown differs from
  // target (empty when none does).
  Rect ChangesIn(const View& shown, const Canvas& target, const Rect& region) const;

  // The image of target drawn over shown within r whose estimated block is
  // smallest; an estimate past limit is not made (no image then).
  Image Plan(const View& shown, const Canvas& target, const Rect& r, std::size_t limit = SIZE_MAX);
  // The smallest block for an image: the global palette's indices or a
  // palette of its own; coded by flexible parsing where that is smaller.
  Block Write(const Image& image);

 private:
  // A way of writing an image and the bits its codes take.
  struct Way {
    bool global = false;
    int codeSize = 0;
    std::uint64_t bits = 0;
  };
  bool ChooseWay(const Image& image, Way& best, std::vector<std::uint32_t>& local);
  void Fill(const View& shown, const Canvas& target, const Rect& r, FreeFill fill);
  template <FreeFill fill>
  void FillWith(const View& shown, const Canvas& target, const Rect& r);
  bool GlobalIndices(const std::vector<std::uint32_t>& values, int& transparentIndex);
  bool LocalIndices(const std::vector<std::uint32_t>& values, std::vector<std::uint32_t>& local);
  std::size_t Estimate(std::size_t limit);

  int W_, H_;
  int lastCodeSize_ = 0;
  std::uint64_t lastBits_ = 0;
  bool anyFree_ = false;  // the last fill had pixels that need not change
  std::vector<std::uint32_t> global_;
  int globalTransparent_ = -1;
  int highestGlobal_ = -1;
  ColorIndex globalIndex_;
  ColorIndex localIndex_;
  std::vector<std::uint32_t> values_;
  std::vector<std::uint8_t> indices_;
  std::vector<std::uint32_t> scratchLocal_;
  std::vector<std::uint8_t> data_;
};

// The bits of a colour table index for count entries (at least 1).
int BitsFor(int count);

}  // namespace tv::thorough
