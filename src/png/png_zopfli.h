// The thorough mode's second step for PNG files: the image data of an
// already optimised PNG file recompressed with Zopfli, for a few filter
// choices, and the file rebuilt around the smallest. Also the chunk walk
// and chunk writing that step and the metadata step share.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "png/png_check.h"

namespace tv {

struct PngChunk {
  std::string type;  // four letters
  std::vector<std::uint8_t> data;
  friend bool operator==(const PngChunk&, const PngChunk&) = default;
};

// Every chunk of a whole PNG file held in memory, from IHDR to IEND, each
// CRC checked. Empty when the file is whole; otherwise what is wrong.
std::string SplitPngChunks(const std::vector<std::uint8_t>& file, std::vector<PngChunk>& chunks);
// The signature and the chunks, each with its length and CRC.
std::vector<std::uint8_t> JoinPngChunks(const std::vector<PngChunk>& chunks);

// Largest IDAT chunk written: a rebuilt file's image data is split into
// chunks of this size, which every reader handles and which costs 12 bytes
// per MiB.
inline constexpr std::size_t kRebuiltIdatBytes = std::size_t{1} << 20;
// Zopfli compresses its input in parts of this size (its own master block
// size), one after another; a stop is seen between parts.
inline constexpr std::size_t kZopfliPartBytes = 1'000'000;

// Zopfli's own working memory for compressing `inputBytes` bytes, as
// ZopfliDeflatePart holds it for one part of at most kZopfliPartBytes:
// the longest-match cache (28 bytes per input byte), up to five LZ77
// stores of about 32 bytes per symbol at one symbol per byte at worst
// (the greedy one for block splitting, the current, best and per-block
// ones of the optimal passes, and the part's whole store), the cost and
// path arrays of the optimal pass (8 bytes per byte), and the hash tables
// over its 32 KiB window (about 1 MiB). 200 bytes per byte of the part,
// plus 2 MiB. Measured peaks for a part of 1 MB: 115 MB for random bytes
// (every symbol a literal, the worst case), 20 to 50 MB for picture data.
std::int64_t ZopfliWorkBytes(std::int64_t inputBytes) noexcept;

// What ZopfliRecompressPng holds for a file of `fileBytes` bytes with this
// header: the file, its chunks, the inflated image data, the unfiltered
// rows, one filtered candidate, the best compressed data so far and the
// one being made, the rebuilt file, and Zopfli's working memory; for an
// interlaced picture also its rows without interlacing, a candidate of
// them and their best compressed data. -1 for a header no PNG file has.
std::int64_t ZopfliRecompressBytes(const PngHeader& header, std::int64_t fileBytes);

enum class ZopfliOutcome {
  Smaller,     // bytes holds a smaller file showing the same picture
  NotSmaller,  // no filter choice gave a smaller file
  Skipped,     // not tried: note says why (memory limit, unusual file)
  Stopped,     // a stop was asked for between candidates or parts
};

struct ZopfliPngResult {
  ZopfliOutcome outcome = ZopfliOutcome::NotSmaller;
  std::vector<std::uint8_t> bytes;
  std::string note;  // Smaller: which filters won; Skipped: why
};

struct ZopfliPngSettings {
  // Zopfli's iterations per part; files with more image data than
  // largeInputBytes get iterationsLarge.
  int iterations = 15;
  int iterationsLarge = 5;
  std::int64_t largeInputBytes = 200'000;
  // Also try the filters of least entropy per row.
  bool tryEntropy = true;
  // Pictures of at most this much image data also try each of the five
  // filters on every row (palette and low-depth pictures always try no
  // filter): they suit drawings and small pictures, and each costs a zlib
  // pass.
  std::int64_t fixedFilterMaxBytes = std::int64_t{1} << 20;
  // Pictures of at most this much image data also try, per row, every
  // filter compressed by zlib (five compressions of every row).
  std::int64_t rowTrialMaxBytes = std::int64_t{8} << 20;
  // How many of the filter choices (ranked by their zlib size) Zopfli
  // compresses.
  int zopfliCandidates = 1;
};

// Recompresses the image data of `file` (a whole PNG file, already checked
// by libpng) with Zopfli for the filter choices worth trying: the filters
// the file has now, the adaptive choice per row (least sum of absolute
// differences, two ways), least entropy, the best per row by zlib, and
// (small pictures) each of the five filters on every row. The
// rebuilt file keeps every chunk of the file in its place, IDAT replaced;
// an interlaced picture is tried both with its interlacing (filters chosen
// per pass) and without (IHDR then says so; the note starts "without
// interlacing"), the smaller kept; a palette picture is also tried as
// grey or RGB samples (PaletteAsSamples; the note then names the form),
// kept where the whole file is smaller. Animation frames (fdAT) are kept
// as they are, so an animation keeps its interlacing and palette. What
// it holds is
// reserved first (ZopfliRecompressBytes, ReserveDocumentBytes): a file
// over the memory limit is Skipped. stopRequested is asked before each
// candidate and between Zopfli's parts.
ZopfliPngResult ZopfliRecompressPng(const std::vector<std::uint8_t>& file, const std::function<bool()>& stopRequested,
                                    const ZopfliPngSettings& settings = {});

// The metadata chunk types a result keeps from its source when asked to:
// text, time and EXIF.
bool IsPngMetadataChunk(std::string_view type);

// `result` with the metadata chunks of `source` put back where the result
// lacks them: when the result's metadata chunks (in order) differ from the
// source's, its own are dropped and the source's written instead, those
// before the source's image data before IDAT, the others before IEND.
// Both are whole PNG files; false (nothing changed) when either does not
// split into chunks. `changed` says whether anything was put back.
bool RestorePngMetadata(const std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& result, bool& changed);

}  // namespace tv
