// cPal8bpp::CreateOptimal: an octree colour quantiser that keeps at most
// nColors leaves while the pixels stream in. After each pixel, while there
// are too many leaves, the non-leaf node pushed last on the deepest
// populated reduce list is folded into one leaf. Nodes live in a table
// indexed from 1 that grows by 10 %; freed nodes are reused last-in
// first-out. The palette lists the leaves in table order, so the exact
// allocation and reuse order below decides the output bytes.
#include <cmath>
#include <limits>

#include "base/error.h"
#include "imaging/pal8bpp.h"

namespace tv {
namespace {

constexpr std::int32_t kInitialNodes = 50;

std::uint8_t Mid(std::uint8_t lo, std::uint8_t hi) {
  return static_cast<std::uint8_t>(RoundHalfEven(lo / 2.0 + hi / 2.0));
}

std::int64_t CheckedSum(std::int64_t sum) {
  if (sum > std::numeric_limits<std::int32_t>::max()) Raise(ErrorNumber::Overflow);
  return sum;
}

}  // namespace

std::int32_t cPal8bpp::pvNewNode() {
  ++NodeCount_;
  if (FreeList_ == 0) {
    const std::int32_t upper = static_cast<std::int32_t>(nodes_.size()) - 1;
    if (NodeCount_ > upper) {
      const std::int64_t records = RoundHalfEven(NodeCount_ * 1.1);
      nodes_.resize(static_cast<std::size_t>(records) + 1);
    }
    return NodeCount_;
  }
  const std::int32_t i = FreeList_;
  FreeList_ = nodes_[i].NextNode;
  for (std::int32_t& child : nodes_[i].Children) child = 0;
  return i;
}

void cPal8bpp::pvFreeNode(std::int32_t i) {
  nodes_[i].NextNode = FreeList_;
  FreeList_ = i;
  nodes_[i].IsLeaf = false;
  nodes_[i].InReduceList = false;
  --NodeCount_;
}

void cPal8bpp::pvAddColor(std::int32_t node, std::int32_t level, std::uint8_t minR, std::uint8_t maxR,
                          std::uint8_t minG, std::uint8_t maxG, std::uint8_t minB, std::uint8_t maxB, std::uint8_t R,
                          std::uint8_t G, std::uint8_t B) {
  for (;;) {
    int slot = 0;
    std::uint8_t mid = Mid(minR, maxR);
    if (static_cast<float>(R) * RWeight_ > mid) {
      slot |= 1;
      minR = mid;
    } else {
      maxR = mid;
    }
    mid = Mid(minG, maxG);
    if (static_cast<float>(G) * GWeight_ > mid) {
      slot |= 2;
      minG = mid;
    } else {
      maxG = mid;
    }
    mid = Mid(minB, maxB);
    if (static_cast<float>(B) * BWeight_ > mid) {
      slot |= 4;
      minB = mid;
    } else {
      maxB = mid;
    }

    std::int32_t child = nodes_[node].Children[slot];
    if (child == 0) {
      child = pvNewNode();  // may grow the table: index, never hold references
      nodes_[node].Children[slot] = child;
      OctreeNode& c = nodes_[child];
      c.IsLeaf = level == MaxLevel_;
      c.SumR = c.SumG = c.SumB = 0;
      c.PixelCount = 0;
      c.NextNode = 0;
    }
    OctreeNode& c = nodes_[child];
    if (c.IsLeaf) {
      if (c.PixelCount == 0) ++LeafCount_;
      c.PixelCount = AddInt32(c.PixelCount, 1);
      c.SumR = CheckedSum(c.SumR + R);
      c.SumG = CheckedSum(c.SumG + G);
      c.SumB = CheckedSum(c.SumB + B);
      return;
    }
    if (!c.InReduceList) {
      c.NextNode = ReduceList_[level];
      ReduceList_[level] = child;
      c.InReduceList = true;
    }
    node = child;
    ++level;
  }
}

bool cPal8bpp::pvReduce() {
  std::int32_t level = MaxLevel_;
  while (level >= 1 && ReduceList_[level] == 0) --level;
  if (level < 1) return false;
  const std::int32_t node = ReduceList_[level];
  ReduceList_[level] = nodes_[node].NextNode;
  std::int64_t r = 0, g = 0, b = 0;
  std::int64_t count = 0;
  for (std::int32_t slot = 0; slot < 8; ++slot) {
    const std::int32_t child = nodes_[node].Children[slot];
    if (!child) continue;
    r += nodes_[child].SumR;
    g += nodes_[child].SumG;
    b += nodes_[child].SumB;
    count += nodes_[child].PixelCount;
    pvFreeNode(child);
    --LeafCount_;
    nodes_[node].Children[slot] = 0;
  }
  ++LeafCount_;
  OctreeNode& n = nodes_[node];
  n.SumR = CheckedSum(r);
  n.SumG = CheckedSum(g);
  n.SumB = CheckedSum(b);
  n.PixelCount = ToInt32(count);
  n.IsLeaf = true;
  return true;
}

void cPal8bpp::CreateOptimal(const cDIB& oDIB32, std::int32_t nColors, std::int32_t nLevels, float RWeight,
                             float GWeight, float BWeight) {
  if (oDIB32.BPP() != 32) return;
  // Leaves sit at depth nLevels; the reduce lists and box halving hold 8.
  if (nLevels < 1 || nLevels > 8) Raise(ErrorNumber::InvalidProcedureCall);
  RWeight_ = RWeight;
  GWeight_ = GWeight;
  BWeight_ = BWeight;

  nodes_.assign(kInitialNodes + 1, OctreeNode{});
  for (std::int32_t& head : ReduceList_) head = 0;
  MaxLevel_ = static_cast<std::uint8_t>(nLevels);
  NodeCount_ = 1;
  FreeList_ = 0;
  LeafCount_ = 0;

  // 32-bit rows are exactly Width * 4 bytes, so memory row y starts at
  // y * Width * 4 as the pixel view expects.
  const std::int32_t width = oDIB32.Width();
  const std::int32_t height = oDIB32.Height();
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = oDIB32.Row(y);
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
      pvAddColor(1, 1, 0, 255, 0, 255, 0, 255, p[2], p[1], p[0]);
      while (LeafCount_ > nColors)
        if (!pvReduce()) break;
    }
  }

  Initialize(0);
  std::int32_t k = 0;
  for (std::size_t i = 1; i < nodes_.size(); ++i) {
    const OctreeNode& n = nodes_[i];
    if (!n.IsLeaf) continue;
    // More than 256 leaves (nColors above 256) do not fit the table.
    if (k > 255) Raise(ErrorNumber::SubscriptOutOfRange);
    const double count = n.PixelCount;
    SetEntry(k++, static_cast<std::uint8_t>(RoundHalfEven(n.SumR / count)),
             static_cast<std::uint8_t>(RoundHalfEven(n.SumG / count)),
             static_cast<std::uint8_t>(RoundHalfEven(n.SumB / count)));
  }
  Entries(static_cast<std::int16_t>(k));
  pvCreateLogicalPalette();
}

}  // namespace tv
