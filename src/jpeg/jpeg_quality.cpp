#include "jpeg/jpeg_quality.h"

#include <cstdlib>
#include <initializer_list>

namespace tv {
namespace {

// The example tables of the JPEG standard (ITU-T T.81, Annex K, tables K.1
// and K.2), in natural order.
// clang-format off
constexpr std::uint16_t kLumaExample[64] = {
     16,  11,  10,  16,  24,  40,  51,  61,
     12,  12,  14,  19,  26,  58,  60,  55,
     14,  13,  16,  24,  40,  57,  69,  56,
     14,  17,  22,  29,  51,  87,  80,  62,
     18,  22,  37,  56,  68, 109, 103,  77,
     24,  35,  55,  64,  81, 104, 113,  92,
     49,  64,  78,  87, 103, 121, 120, 101,
     72,  92,  95,  98, 112, 100, 103,  99};
constexpr std::uint16_t kChromaExample[64] = {
     17,  18,  24,  47,  99,  99,  99,  99,
     18,  21,  26,  66,  99,  99,  99,  99,
     24,  26,  56,  99,  99,  99,  99,  99,
     47,  66,  99,  99,  99,  99,  99,  99,
     99,  99,  99,  99,  99,  99,  99,  99,
     99,  99,  99,  99,  99,  99,  99,  99,
     99,  99,  99,  99,  99,  99,  99,  99,
     99,  99,  99,  99,  99,  99,  99,  99};
// clang-format on

// libjpeg's percentage scale for a quality: 5000 / q below 50, 200 - 2q
// from 50.
int ScaleOf(int quality) { return quality < 50 ? 5000 / quality : 200 - quality * 2; }

// The quality whose scale is nearest to a percentage scale.
int QualityOfScale(double scale) {
  if (scale <= 0) return 100;
  const double q = scale <= 100 ? (200 - scale) / 2 : 5000 / scale;
  const int rounded = static_cast<int>(q + 0.5);
  return rounded < 1 ? 1 : rounded > 100 ? 100 : rounded;
}

bool Matches(const std::uint16_t* table, int quality, bool chroma) {
  for (bool baseline : {true, false}) {
    std::uint16_t expected[64];
    ScaledStandardTable(quality, chroma, baseline, expected);
    bool same = true;
    for (int i = 0; i < 64 && same; ++i) same = table[i] == expected[i];
    if (same) return true;
  }
  return false;
}

}  // namespace

void ScaledStandardTable(int quality, bool chroma, bool baseline, std::uint16_t out[64]) {
  const int scale = ScaleOf(quality < 1 ? 1 : quality > 100 ? 100 : quality);
  const std::uint16_t* example = chroma ? kChromaExample : kLumaExample;
  for (int i = 0; i < 64; ++i) {
    long v = (static_cast<long>(example[i]) * scale + 50) / 100;
    const long most = baseline ? 255 : 32767;
    out[i] = static_cast<std::uint16_t>(v < 1 ? 1 : v > most ? most : v);
  }
}

int EstimateJpegQuality(const std::uint16_t* luma, const std::uint16_t* chroma) {
  // libjpeg's own tables are told exactly. Between qualities whose tables
  // are the same (the clamp at 255 at the lowest qualities) the highest is
  // taken, so the estimate never says a file is worse than it is.
  for (int q = 100; q >= 1; --q)
    if (Matches(luma, q, false) && (!chroma || Matches(chroma, q, true))) return q;
  // Other encoders: the mean ratio to the example tables, in percent, is
  // the scale they used. Entries at the baseline limit of 255 say only
  // that the scale was at least that large, so they are left out while
  // others remain.
  double sum = 0;
  int count = 0;
  for (int pass = 0; pass < 2 && count == 0; ++pass) {
    const auto add = [&](const std::uint16_t* table, const std::uint16_t* example) {
      for (int i = 0; i < 64; ++i)
        if (pass == 1 || table[i] < 255) {
          sum += table[i] * 100.0 / example[i];
          ++count;
        }
    };
    add(luma, kLumaExample);
    if (chroma) add(chroma, kChromaExample);
  }
  return QualityOfScale(sum / count);
}

}  // namespace tv
