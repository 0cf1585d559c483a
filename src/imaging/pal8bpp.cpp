/*
 * Fills and queries the palette. Each Create operation here starts with Initialize(0), which
 * clears the 256-entry B,G,R,0 table and drops the snapshot, then writes entries through SetEntry,
 * sets Entries and finally takes a logical-palette snapshot. ClosestIndex searches that snapshot
 * with NearestEntry, so the Create must finish before any search works.
 */
#include "imaging/pal8bpp.h"

#include <atomic>
#include <cstring>

#include "base/error.h"
#include "imaging/pixel_blit.h"

namespace tv {
namespace {

// Handles of logical palettes: a running number, never 0.
std::atomic<std::uintptr_t> gNextPaletteHandle{1};

constexpr std::uint8_t kDarkColours[8][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                             {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192}};
constexpr std::uint8_t kBrightColours[8][3] = {{128, 128, 128}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                               {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

}  // namespace

// Writes only the table: neither the entry count nor the logical palette changes, so a search sees
// the new colour only after BuildLogicalPalette.
void cPal8bpp::SetEntry(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  if (index < 0 || index > 255) Raise(ErrorNumber::SubscriptOutOfRange);
  table_[4 * index] = b;
  table_[4 * index + 1] = g;
  table_[4 * index + 2] = r;
  table_[4 * index + 3] = 0;
}

void cPal8bpp::Initialize(std::int16_t InitialEntries) {
  Destroy();
  Entries(InitialEntries);
}

void cPal8bpp::Destroy() {
  entries_ = 0;
  table_.fill(0);
  // A zero handle marks "no logical palette", so ClosestIndex raises until the next snapshot.
  hPal_ = 0;
  logicalEntries_ = 0;
}

void cPal8bpp::Entries(std::int16_t New_Entries) {
  if (New_Entries < 0 || New_Entries > 256) Raise(ErrorNumber::InvalidProcedureCall);
  entries_ = New_Entries;
}

void cPal8bpp::BuildLogicalPalette() { pvCreateLogicalPalette(); }

void cPal8bpp::pvCreateLogicalPalette() {
  logical_ = table_;
  logicalEntries_ = entries_;
  // fetch_add hands each snapshot a distinct handle even when palettes are built on several
  // threads at once.
  hPal_ = gNextPaletteHandle.fetch_add(1);
}

std::uint8_t cPal8bpp::ClosestIndex(std::uint8_t R, std::uint8_t G, std::uint8_t B) const {
  if (!hPal_) Raise(ErrorNumber::InvalidProcedureCall, "Invalid procedure call or argument: no logical palette");
  // Smallest RGB distance over the entries in use; the first minimum wins.
  return static_cast<std::uint8_t>(NearestEntry(logical_.data(), logicalEntries_, R, G, B));
}

void cPal8bpp::ClosestColor(std::uint8_t R, std::uint8_t G, std::uint8_t B, std::uint8_t& cR, std::uint8_t& cG,
                            std::uint8_t& cb) const {
  // The index comes from the snapshot but the colour is read from the current table, so entries
  // changed since the snapshot give back the changed colour.
  const std::uint8_t i = ClosestIndex(R, G, B);
  cR = rgbR(i);
  cG = rgbG(i);
  cb = rgbB(i);
}

bool cPal8bpp::IsGreyScale() const {
  // A palette with no entries does not count as greyscale.
  if (entries_ <= 0) return false;
  for (int i = 0; i < entries_; ++i)
    if (rgbR(static_cast<std::uint8_t>(i)) != rgbG(static_cast<std::uint8_t>(i)) ||
        rgbG(static_cast<std::uint8_t>(i)) != rgbB(static_cast<std::uint8_t>(i)))
      return false;
  return true;
}

void cPal8bpp::CreateGreyScale(std::int32_t GreyLevels) {
  Initialize(0);
  int step = 0;
  std::int16_t count = 0;
  switch (GreyLevels) {
    case 0: step = 255; count = 2; break;
    case 1: step = 17; count = 16; break;
    case 2: step = 1; count = 256; break;
    default: throw Error(11, "Division by zero");
  }
  Entries(count);
  // The loop runs 255 / step + 1 times. Step 255 gives greys 0 and 255, step 17 gives 16 greys
  // 0..255, and step 1 gives all 256.
  for (int i = 0; i <= 255 / step; ++i) {
    const auto v = static_cast<std::uint8_t>(i * step);
    SetEntry(i, v, v, v);
  }
  pvCreateLogicalPalette();
}

void cPal8bpp::pvSetDarkColors(int start) {
  for (int i = 0; i < 8; ++i) SetEntry(start + i, kDarkColours[i][0], kDarkColours[i][1], kDarkColours[i][2]);
}

void cPal8bpp::pvSetBrightColors(int start) {
  for (int i = 0; i < 8; ++i) SetEntry(start + i, kBrightColours[i][0], kBrightColours[i][1], kBrightColours[i][2]);
}

void cPal8bpp::CreateEGA() {
  Initialize(0);
  Entries(16);
  pvSetDarkColors(0);
  pvSetBrightColors(8);
  pvCreateLogicalPalette();
}

void cPal8bpp::CreateHalftone(std::int32_t HalftoneLevels) {
  Initialize(0);
  // Each step puts the last cube level at 256 or above, and the clamp below turns that into 255.
  // Step 85 gives 0, 85, 170, 255 (4 levels, 64 entries). Step 64 gives 0, 64, 128, 192, 256→255
  // (5 levels, 125 entries).
  static constexpr int kSteps[] = {256, 128, 85, 64, 51};
  static constexpr std::int16_t kEntries[] = {8, 27, 64, 125, 216};
  // Any other level count has no step: the cube would never end and
  // overruns the 256 entries.
  if (HalftoneLevels < 0 || HalftoneLevels > 4) Raise(ErrorNumber::SubscriptOutOfRange);
  const int step = kSteps[HalftoneLevels];
  Entries(kEntries[HalftoneLevels]);
  int k = 0;
  // Blue in the outer loop and red in the inner one puts colour (r, g, b) at entry r + n*g +
  // n*n*b.
  for (int b = 0; b <= 256; b += step)
    for (int g = 0; g <= 256; g += step)
      for (int r = 0; r <= 256; r += step)
        SetEntry(k++, static_cast<std::uint8_t>(r > 255 ? 255 : r), static_cast<std::uint8_t>(g > 255 ? 255 : g),
                 static_cast<std::uint8_t>(b > 255 ? 255 : b));
  pvCreateLogicalPalette();
}

void cPal8bpp::CreateWebsafe() {
  Initialize(0);
  Entries(256);
  pvSetDarkColors(0);
  pvSetBrightColors(248);
  // The 6 x 6 x 6 cube has 216 colours. Skipping its 8 all-0-or-255 corners leaves 208, written to
  // entries 8..215.
  int k = 8;
  for (int b = 0; b <= 255; b += 51)
    for (int g = 0; g <= 255; g += 51)
      for (int r = 0; r <= 255; r += 51) {
        auto extreme = [](int v) { return v == 0 || v == 255; };
        if (extreme(r) && extreme(g) && extreme(b)) continue;  // already among the EGA colours
        SetEntry(k++, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
      }
  // Entry 216 stays black; 217..247 are greys 8..248.
  for (int i = 0; i < 31; ++i) {
    const auto v = static_cast<std::uint8_t>(8 * (i + 1));
    SetEntry(217 + i, v, v, v);
  }
  pvCreateLogicalPalette();
}

}  // namespace tv
