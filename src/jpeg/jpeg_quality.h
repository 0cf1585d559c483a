// The quality a JPEG file was saved at, read back from its quantisation
// tables. Encoders built on libjpeg scale the example tables of the JPEG
// standard (Annex K) by a factor derived from the quality; the factor is
// recovered from the ratio of the file's tables to those examples, and
// turned back into a quality as libjpeg's own scaling would give it.
#pragma once

#include <cstdint>

namespace tv {

// Tables in natural (row by row) order, 64 entries each. chroma may be
// null (greyscale). Returns 1..100; tables made by libjpeg at quality q
// (with or without the baseline clamp to 255) give q back. Tables of
// other encoders give the nearest libjpeg quality.
int EstimateJpegQuality(const std::uint16_t* luma, const std::uint16_t* chroma);

// The table libjpeg makes at the quality, in natural order; chroma picks
// the chrominance example table, baseline clamps entries to 255 (else to
// 32767, as cjpeg does without -baseline).
void ScaledStandardTable(int quality, bool chroma, bool baseline, std::uint16_t out[64]);

}  // namespace tv
