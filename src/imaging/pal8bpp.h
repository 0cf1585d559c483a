// cPal8bpp: a palette of up to 256 colours for 8-bit pictures. It is
// filled with a standard palette (greyscale, EGA, halftone cube,
// web-safe) or an optimal one made from a 32-bit surface by an octree
// quantiser, and answers which entry lies nearest to a colour.
//
// Entries are 4 bytes B,G,R,0 like a bitmap colour table; the table is
// always 256 entries long whatever Entries says. The nearest-entry search
// works on the "logical palette": a snapshot of the entries taken by the
// Create operations and BuildLogicalPalette. Changing entries afterwards
// (rgbR/rgbG/rgbB, Entries) does not change what the search sees until
// the snapshot is rebuilt.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/dib.h"

namespace tv {

class cPal8bpp {
 public:
  cPal8bpp() = default;
  ~cPal8bpp() { Destroy(); }
  cPal8bpp(const cPal8bpp&) = delete;
  cPal8bpp& operator=(const cPal8bpp&) = delete;

  // Destroy, then Entries = InitialEntries (0..256) over an all-zero table.
  void Initialize(std::int16_t InitialEntries);
  // Takes a new snapshot of the first Entries entries for the search.
  void BuildLogicalPalette();
  // Entries = 0, table zeroed, logical palette dropped.
  void Destroy();

  // Red, green and blue of the entry ClosestIndex would return.
  void ClosestColor(std::uint8_t R, std::uint8_t G, std::uint8_t B, std::uint8_t& cR, std::uint8_t& cG,
                    std::uint8_t& cb) const;
  // The logical-palette entry with the smallest squared RGB distance; the
  // first of equally near entries wins. Raises InvalidProcedureCall when no
  // logical palette has been built.
  std::uint8_t ClosestIndex(std::uint8_t R, std::uint8_t G, std::uint8_t B) const;
  bool IsGreyScale() const;

  // GreyLevels 0, 1, 2: 2, 16 or 256 evenly spaced greys. Other values
  // raise Division by zero (error 11).
  void CreateGreyScale(std::int32_t GreyLevels);
  void CreateEGA();
  // HalftoneLevels 0..4: a cube of 2, 3, 4, 5 or 6 levels per channel,
  // entry r + n*g + n*n*b. Other values raise SubscriptOutOfRange.
  void CreateHalftone(std::int32_t HalftoneLevels);
  void CreateWebsafe();
  // Optimal palette of at most nColors colours (up to 8 more when nColors
  // is below 8) for a 32-bit surface; leaves everything as it was for any
  // other depth. The entry order is the order of the octree's node table.
  void CreateOptimal(const cDIB& oDIB32, std::int32_t nColors, std::int32_t nLevels, float RWeight, float GWeight,
                     float BWeight);

  // Entry 0 of the 256-entry table (1024 bytes).
  const std::uint8_t* lpPalette() const { return table_.data(); }
  // Non-zero while a logical palette exists.
  std::uintptr_t hPal() const { return hPal_; }
  std::int16_t Entries() const { return entries_; }
  // Raises InvalidProcedureCall outside 0..256; the table and the logical
  // palette are not touched.
  void Entries(std::int16_t New_Entries);
  std::uint8_t rgbR(std::uint8_t PalEntry) const { return table_[4 * PalEntry + 2]; }
  std::uint8_t rgbG(std::uint8_t PalEntry) const { return table_[4 * PalEntry + 1]; }
  std::uint8_t rgbB(std::uint8_t PalEntry) const { return table_[4 * PalEntry]; }
  void rgbR(std::uint8_t PalEntry, std::uint8_t value) { table_[4 * PalEntry + 2] = value; }
  void rgbG(std::uint8_t PalEntry, std::uint8_t value) { table_[4 * PalEntry + 1] = value; }
  void rgbB(std::uint8_t PalEntry, std::uint8_t value) { table_[4 * PalEntry] = value; }

 private:
  struct OctreeNode {
    bool IsLeaf = false;
    bool InReduceList = false;
    std::int64_t SumR = 0;  // checked against the 32-bit limit as they grow
    std::int64_t SumG = 0;
    std::int64_t SumB = 0;
    std::int32_t PixelCount = 0;
    std::int32_t Children[8] = {};  // node indices, 0 = none
    std::int32_t NextNode = 0;      // reduce list or free list link
  };

  void SetEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b);
  void pvSetDarkColors(int start);
  void pvSetBrightColors(int start);
  void pvCreateLogicalPalette();
  void pvAddColor(std::int32_t node, std::int32_t level, std::uint8_t minR, std::uint8_t maxR, std::uint8_t minG,
                  std::uint8_t maxG, std::uint8_t minB, std::uint8_t maxB, std::uint8_t R, std::uint8_t G,
                  std::uint8_t B);
  bool pvReduce();
  std::int32_t pvNewNode();
  void pvFreeNode(std::int32_t i);

  std::array<std::uint8_t, 1024> table_{};
  std::int16_t entries_ = 0;
  std::uintptr_t hPal_ = 0;
  std::array<std::uint8_t, 1024> logical_{};
  std::int32_t logicalEntries_ = 0;

  // Octree state, used while CreateOptimal runs and left in place after.
  std::vector<OctreeNode> nodes_;  // index 0 unused: node 1 is the root
  std::int32_t ReduceList_[9] = {};  // heads for levels 1..8
  std::int32_t FreeList_ = 0;
  std::int32_t NodeCount_ = 0;
  std::int32_t LeafCount_ = 0;
  std::uint8_t MaxLevel_ = 0;
  float RWeight_ = 1, GWeight_ = 1, BWeight_ = 1;
};

}  // namespace tv
