#include "png/png_zopfli.h"

#include <zlib.h>
#include <zopfli/deflate.h>
#include <zopfli/zopfli.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include "base/limits.h"
#include "png/png_palette_forms.h"
#include "png/png_rows.h"

namespace tv {
namespace {

constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void PutBe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void PutChunk(std::vector<std::uint8_t>& out, const std::string& type, const std::uint8_t* data, std::size_t size) {
  PutBe32(out, static_cast<std::uint32_t>(size));
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data, data + size);
  // The CRC covers the type and the data, as written.
  uLong crc = crc32(0L, Z_NULL, 0);
  const std::uint8_t* from = out.data() + typeAt;
  std::size_t left = 4 + size;
  while (left > 0) {
    const uInt step = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
    crc = crc32(crc, from, step);
    from += step;
    left -= step;
  }
  PutBe32(out, static_cast<std::uint32_t>(crc));
}

bool PngLayoutOf(const std::vector<std::uint8_t>& ihdr, PngLayout& layout) {
  return ihdr.size() == 13 && PngLayoutOf(Be32(ihdr.data()), Be32(ihdr.data() + 4), ihdr[8], ihdr[9], ihdr[12], layout);
}

// Inflates the IDAT chunks' data into exactly layout.totalBytes bytes;
// false when the data is damaged, short or longer.
bool InflateImageData(const std::vector<PngChunk>& chunks, std::vector<std::uint8_t>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::unique_ptr<z_stream, int (*)(z_stream*)> closer(&z, &inflateEnd);
  z.next_out = out.data();
  std::size_t written = 0;
  bool ended = false;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type != "IDAT" || ended) continue;
    z.next_in = const_cast<Bytef*>(chunk.data.data());
    z.avail_in = static_cast<uInt>(chunk.data.size());
    while (z.avail_in > 0 && !ended) {
      const std::size_t room = out.size() - written;
      // One byte of room past the end shows data that is too long.
      std::uint8_t spare = 0;
      z.next_out = room > 0 ? out.data() + written : &spare;
      z.avail_out = room > 0 ? static_cast<uInt>(std::min<std::size_t>(room, 1u << 30)) : 1;
      const int rc = inflate(&z, Z_NO_FLUSH);
      if (room == 0 && z.avail_out == 0) return false;
      written = room > 0 ? static_cast<std::size_t>(z.next_out - out.data()) : written;
      if (rc == Z_STREAM_END) ended = true;
      else if (rc != Z_OK) return false;
    }
  }
  return ended && written == out.size();
}

// The chunks that depend on the colour type rewritten for a palette
// picture stored as samples: PLTE and hIST go, tRNS, bKGD and sBIT take
// the form's data (a new tRNS goes before the image data).
void ToSampleForm(std::vector<PngChunk>& chunks, const SampleForm& form) {
  std::vector<PngChunk> kept;
  kept.reserve(chunks.size() + 1);
  for (PngChunk& chunk : chunks) {
    if (chunk.type == "PLTE" || chunk.type == "hIST" || chunk.type == "tRNS") continue;
    if (chunk.type == "bKGD") chunk.data = form.bkgd;
    if (chunk.type == "sBIT") chunk.data = form.sbit;
    if (chunk.type == "IDAT" && !form.trns.empty() &&
        std::none_of(kept.begin(), kept.end(), [](const PngChunk& c) { return c.type == "tRNS"; }))
      kept.push_back({"tRNS", form.trns});
    kept.push_back(std::move(chunk));
  }
  chunks.swap(kept);
}

// Tells candidates apart (FNV-1a over the bytes).
std::uint64_t Fingerprint(const std::vector<std::uint8_t>& bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (std::uint8_t b : bytes) hash = (hash ^ b) * 1099511628211ull;
  return hash;
}

// The size of `in` compressed by zlib at its best level: a quick measure
// of how well a filter choice compresses. 0 when zlib cannot start.
std::size_t ZlibBytes(const std::vector<std::uint8_t>& in) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
  std::array<std::uint8_t, 16384> block;
  std::size_t total = 0;
  std::size_t at = 0;
  int rc = Z_OK;
  do {
    const std::size_t step = std::min<std::size_t>(in.size() - at, 1u << 20);
    z.next_in = const_cast<Bytef*>(in.data() + at);
    z.avail_in = static_cast<uInt>(step);
    at += step;
    const int flush = at == in.size() ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = block.data();
      z.avail_out = static_cast<uInt>(block.size());
      rc = deflate(&z, flush);
      total += block.size() - z.avail_out;
    } while (z.avail_out == 0 && rc != Z_STREAM_END);
  } while (at < in.size());
  deflateEnd(&z);
  return total;
}

// Zopfli's output array, freed however the compression is left.
struct ZopfliOutput {
  unsigned char* data = nullptr;
  std::size_t size = 0;
  ~ZopfliOutput() { std::free(data); }
};

// A zlib stream of `in` made by Zopfli a part at a time; false when a
// stop was asked for between parts.
bool ZopfliZlib(const std::vector<std::uint8_t>& in, int iterations, const std::function<bool()>& stopRequested,
                std::vector<std::uint8_t>& out) {
  ZopfliOptions options;
  ZopfliInitOptions(&options);
  options.numiterations = iterations;
  ZopfliOutput deflated;
  unsigned char bitPointer = 0;
  std::size_t start = 0;
  do {
    if (stopRequested && stopRequested()) return false;
    const std::size_t end = std::min(in.size(), start + kZopfliPartBytes);
    ZopfliDeflatePart(&options, 2, end == in.size() ? 1 : 0, in.data(), start, end, &bitPointer, &deflated.data,
                      &deflated.size);
    start = end;
  } while (start < in.size());
  out.clear();
  out.reserve(deflated.size + 6);
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0xDA);  // best compression; header check bits
  out.insert(out.end(), deflated.data, deflated.data + deflated.size);
  uLong adler = adler32(0L, Z_NULL, 0);
  for (std::size_t at = 0; at < in.size();) {
    const uInt step = static_cast<uInt>(std::min<std::size_t>(in.size() - at, 1u << 30));
    adler = adler32(adler, in.data() + at, step);
    at += step;
  }
  PutBe32(out, static_cast<std::uint32_t>(adler));
  return true;
}

// What one search found: the smallest Zopfli output below its limit, the
// filter choice that made it, and the smallest zlib measure of all the
// choices.
struct Found {
  std::vector<std::uint8_t> best;
  const char* winner = nullptr;
  std::size_t zlibBytes = 0;
};

constexpr std::size_t kNoGate = static_cast<std::size_t>(-1);

// The filter choices of one picture tried: every choice measured with
// zlib, which is quick and ranks them much as Zopfli would; Zopfli then
// compresses the best few. A candidate the same as one before is passed
// over. The buffers are kept from one search to the next.
class FilterSearch {
 public:
  FilterSearch(const ZopfliPngSettings& settings, int iterations, const std::function<bool()>& stopRequested)
      : settings_(settings), iterations_(iterations), stopRequested_(stopRequested) {}

  // The rows of `rows` (unfiltered, laid out as `shape` says) and, when
  // given, the filtered rows the file has. Only output smaller than
  // `limit` is kept; Zopfli is not run at all when zlib's best measure
  // passes `zlibGate`. False when a stop was asked for.
  bool Run(const PngLayout& shape, const std::vector<std::uint8_t>* own, const std::vector<std::uint8_t>& rows,
           std::size_t limit, std::size_t zlibGate, Found& found) {
    struct Choice {
      PngFilterChoice choice;
      const char* name;
      std::size_t zlibBytes = 0;
    };
    std::vector<Choice> choices;
    if (own) choices.push_back({PngFilterChoice::Own, "its own filters"});
    choices.push_back({PngFilterChoice::MinimumSum, "adaptive filters"});
    choices.push_back({PngFilterChoice::MinimumSumPlain, "adaptive filters, plain bytes unfiltered"});
    if (settings_.tryEntropy) choices.push_back({PngFilterChoice::LeastEntropy, "least-entropy filters"});
    if (shape.totalBytes <= settings_.rowTrialMaxBytes)
      choices.push_back({PngFilterChoice::SmallestRow, "filters tried row by row"});
    // One filter for every row: no filter suits palette and low-depth
    // pictures (indexes and packed samples, which prediction seldom
    // helps), the others drawings of lines and flat areas.
    if (shape.colourType == 3 || shape.bitDepth < 8 || shape.totalBytes <= settings_.fixedFilterMaxBytes)
      choices.push_back({PngFilterChoice::None, "no filter"});
    if (shape.totalBytes <= settings_.fixedFilterMaxBytes) {
      choices.push_back({PngFilterChoice::Sub, "the Sub filter"});
      choices.push_back({PngFilterChoice::Up, "the Up filter"});
      choices.push_back({PngFilterChoice::Average, "the Average filter"});
      choices.push_back({PngFilterChoice::Paeth, "the Paeth filter"});
    }
    auto make = [&](PngFilterChoice choice) -> const std::vector<std::uint8_t>& {
      if (choice == PngFilterChoice::Own) return *own;
      RefilterPngRows(shape, rows, choice, candidate_);
      return candidate_;
    };
    std::vector<std::uint64_t> tried;
    std::vector<Choice> ranked;
    for (Choice& c : choices) {
      if (stopRequested_ && stopRequested_()) return false;
      const std::vector<std::uint8_t>& bytes = make(c.choice);
      const std::uint64_t print = Fingerprint(bytes);
      if (std::find(tried.begin(), tried.end(), print) != tried.end()) continue;
      tried.push_back(print);
      c.zlibBytes = ZlibBytes(bytes);
      ranked.push_back(c);
    }
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Choice& a, const Choice& b) { return a.zlibBytes < b.zlibBytes; });
    if (ranked.empty()) return true;
    found.zlibBytes = ranked.front().zlibBytes;
    if (found.zlibBytes > zlibGate) return true;
    if (ranked.size() > static_cast<std::size_t>(std::max(1, settings_.zopfliCandidates)))
      ranked.resize(static_cast<std::size_t>(std::max(1, settings_.zopfliCandidates)));
    for (const Choice& c : ranked) {
      if (!ZopfliZlib(make(c.choice), iterations_, stopRequested_, compressed_)) return false;
      if (compressed_.size() < limit && (found.best.empty() || compressed_.size() < found.best.size())) {
        found.best.swap(compressed_);
        found.winner = c.name;
      }
    }
    return true;
  }

  // The buffers given back before the file is rebuilt.
  void Release() {
    candidate_ = {};
    compressed_ = {};
  }

 private:
  const ZopfliPngSettings& settings_;
  int iterations_;
  const std::function<bool()>& stopRequested_;
  std::vector<std::uint8_t> candidate_;
  std::vector<std::uint8_t> compressed_;
};

const char* SampleFormName(const SampleForm& form) {
  switch (form.colourType) {
    case 0: return "as grey samples";
    case 2: return "as RGB samples";
    case 4: return "as grey and alpha samples";
    default: return "as RGBA samples";
  }
}

// A palette picture (`rows`: unfiltered, without interlacing) tried as
// samples, where the palette's bytes go. When the whole file comes out
// smaller than with `found`'s image data (or the file's own, `existing`
// bytes, when `found` has none), `found` and `form` take the sample
// form's. False when a stop was asked for.
bool TrySampleForm(FilterSearch& search, const PngHeader& header, const std::vector<PngChunk>& chunks,
                   const std::vector<std::uint8_t>& rows, std::size_t existing, Found& found,
                   std::optional<SampleForm>& samples) {
  // Colour samples take three or four times the bytes of indexes and win
  // only on small pictures; grey ones take no more. Zopfli runs on a
  // form of more than kSmallFormBytes only where zlib finds it about as
  // small as the palette form (2 % either way): on small pictures Zopfli
  // gains much more over zlib on some forms than on others (up to a sixth
  // on RGB), so zlib cannot judge.
  constexpr std::int64_t kSmallFormBytes = 64 * 1024;
  constexpr std::int64_t kLargestColourForm = 256 * 1024;
  auto dataOf = [&](const char* type) {
    for (const PngChunk& c : chunks)
      if (c.type == type) return c.data;
    return std::vector<std::uint8_t>{};
  };
  auto sizeOf = [&](const char* type) {
    for (const PngChunk& c : chunks)
      if (c.type == type) return c.data.size() + 12;
    return std::size_t{0};
  };
  auto withHeader = [](const std::vector<std::uint8_t>& data) { return data.empty() ? 0 : data.size() + 12; };

  const PalettePicture picture{header.width,   header.height,  header.bitDepth, &rows,
                               dataOf("PLTE"), dataOf("tRNS"), dataOf("bKGD"),  dataOf("sBIT")};
  SampleForm form;
  PngLayout shape;
  if (!PaletteAsSamples(picture, form) ||
      !PngLayoutOf(header.width, header.height, form.bitDepth, form.colourType, 0, shape))
    return true;
  const bool grey = form.colourType == 0 || form.colourType == 4;
  if (!grey && shape.totalBytes > kLargestColourForm) return true;
  // The palette form's chunk bytes that the sample form does without or
  // holds differently.
  const std::size_t paletteChunks = sizeOf("PLTE") + sizeOf("tRNS") + sizeOf("bKGD") + sizeOf("sBIT") + sizeOf("hIST");
  const std::size_t formChunks = withHeader(form.trns) + withHeader(form.bkgd) + withHeader(form.sbit);
  const std::size_t paletteData = found.best.empty() ? existing : found.best.size();
  if (paletteData + paletteChunks <= formChunks) return true;
  const std::size_t limit = paletteData + paletteChunks - formChunks;
  const std::size_t paletteZlib = found.zlibBytes + paletteChunks;
  const std::size_t gate = paletteZlib + paletteZlib / 50;
  const std::size_t zlibGate = shape.totalBytes <= kSmallFormBytes ? kNoGate
                               : gate > formChunks                 ? gate - formChunks
                                                                   : 0;
  Found formFound;
  if (!search.Run(shape, nullptr, form.rows, limit, zlibGate, formFound)) return false;
  if (formFound.best.empty()) return true;
  found = std::move(formFound);
  form.rows = {};
  samples = std::move(form);
  return true;
}

// The file rebuilt around new image data: every chunk in its place, the
// image data (in chunks of kRebuiltIdatBytes) where the first IDAT was.
// JoinPngChunks writes every CRC, IHDR's included.
std::vector<std::uint8_t> WithImageData(std::vector<PngChunk> chunks, std::vector<std::uint8_t> data) {
  std::vector<PngChunk> rebuilt;
  rebuilt.reserve(chunks.size() + data.size() / kRebuiltIdatBytes + 1);
  bool placed = false;
  for (PngChunk& chunk : chunks) {
    if (chunk.type != "IDAT") {
      rebuilt.push_back(std::move(chunk));
      continue;
    }
    if (placed) continue;
    placed = true;
    for (std::size_t at = 0; at < data.size(); at += kRebuiltIdatBytes) {
      const std::size_t end = std::min(data.size(), at + kRebuiltIdatBytes);
      rebuilt.push_back({"IDAT", std::vector<std::uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(at),
                                                           data.begin() + static_cast<std::ptrdiff_t>(end))});
    }
  }
  chunks = {};
  data = {};
  return JoinPngChunks(rebuilt);
}

}  // namespace

std::string SplitPngChunks(const std::vector<std::uint8_t>& file, std::vector<PngChunk>& chunks) {
  chunks.clear();
  if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) return "not a PNG file";
  std::size_t at = 8;
  for (;;) {
    if (file.size() - at < 12) return "ends before IEND";
    const std::uint32_t length = Be32(file.data() + at);
    if (length > 0x7fffffffu || file.size() - at - 12 < length) return "has a chunk longer than the file";
    const std::uint8_t* typeAndData = file.data() + at + 4;
    const std::uint32_t stored = Be32(typeAndData + 4 + length);
    if (static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), typeAndData, 4 + length)) != stored)
      return "has a damaged chunk";
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(typeAndData), 4);
    chunk.data.assign(typeAndData + 4, typeAndData + 4 + length);
    if (chunks.empty() && (chunk.type != "IHDR" || length != 13)) return "does not start with IHDR";
    const bool end = chunk.type == "IEND";
    chunks.push_back(std::move(chunk));
    at += 12 + length;
    if (end) return {};
  }
}

std::vector<std::uint8_t> JoinPngChunks(const std::vector<PngChunk>& chunks) {
  std::size_t size = 8;
  for (const PngChunk& chunk : chunks) size += 12 + chunk.data.size();
  std::vector<std::uint8_t> out;
  out.reserve(size);
  out.insert(out.end(), kSignature, kSignature + 8);
  for (const PngChunk& chunk : chunks) PutChunk(out, chunk.type, chunk.data.data(), chunk.data.size());
  return out;
}

std::int64_t ZopfliWorkBytes(std::int64_t inputBytes) noexcept {
  const std::int64_t part = std::min<std::int64_t>(std::max<std::int64_t>(inputBytes, 0), kZopfliPartBytes);
  return part * 200 + (std::int64_t{2} << 20);
}

std::int64_t ZopfliRecompressBytes(const PngHeader& header, std::int64_t fileBytes) {
  PngLayout layout;
  if (!PngLayoutOf(header.width, header.height, header.bitDepth, header.colourType, header.interlaced ? 1 : 0, layout))
    return -1;
  const std::int64_t raw = layout.totalBytes;
  // A compressed candidate may pass its input a little; Zopfli's output
  // array grows by doubling, so the one being made may take twice that.
  const std::int64_t compressed = raw + raw / 8 + 1024;
  // The file, its chunks and the rebuilt file (smaller than the file);
  // inflated data, picture, candidate; best and current output.
  std::int64_t total = 3 * fileBytes + 3 * raw + 3 * compressed + ZopfliWorkBytes(raw);
  if (header.interlaced) {
    // The picture without interlacing is tried as well: its rows, one
    // filtered candidate of them, and the best compressed data of each.
    PngLayout flat;
    if (!PngLayoutOf(header.width, header.height, header.bitDepth, header.colourType, 0, flat)) return -1;
    const std::int64_t flatRaw = flat.totalBytes;
    total += 2 * flatRaw + flatRaw + flatRaw / 8 + 1024 +
             std::max<std::int64_t>(0, ZopfliWorkBytes(flatRaw) - ZopfliWorkBytes(raw));
  }
  if (header.colourType == 3) {
    // A palette picture is also tried as samples: their rows, one
    // filtered candidate of them, and their best compressed data.
    const std::int64_t formRaw = SampleFormBytes(header.width, header.height);
    total += 2 * formRaw + formRaw + formRaw / 8 + 1024 +
             std::max<std::int64_t>(0, ZopfliWorkBytes(formRaw) - ZopfliWorkBytes(raw));
  }
  return total;
}

ZopfliPngResult ZopfliRecompressPng(const std::vector<std::uint8_t>& file, const std::function<bool()>& stopRequested,
                                    const ZopfliPngSettings& settings) {
  ZopfliPngResult result;
  auto skipped = [&](std::string why) {
    result.outcome = ZopfliOutcome::Skipped;
    result.note = std::move(why);
    return result;
  };
  // The header sits at a fixed place in a valid file; what it says is
  // reserved before anything is allocated.
  if (file.size() < 33 || std::memcmp(file.data(), kSignature, 8) != 0 || std::memcmp(file.data() + 12, "IHDR", 4) != 0)
    return skipped("not a PNG file");
  PngLayout layout;
  if (!PngLayoutOf(std::vector<std::uint8_t>(file.begin() + 16, file.begin() + 29), layout))
    return skipped("its header cannot be used");
  const PngHeader header{Be32(file.data() + 16), Be32(file.data() + 20), file[24], file[25], file[28] != 0};
  if (!FrameWithinLimit(header.width, header.height)) return skipped(FrameTooLargeText(header.width, header.height));
  const std::int64_t need = ZopfliRecompressBytes(header, static_cast<std::int64_t>(file.size()));
  if (!ReserveDocumentBytes(need)) return skipped(DocumentTooLargeText(need));

  std::vector<PngChunk> chunks;
  if (std::string why = SplitPngChunks(file, chunks); !why.empty()) return skipped("the file " + why);
  std::size_t existing = 0;
  for (const PngChunk& chunk : chunks)
    if (chunk.type == "IDAT") existing += chunk.data.size();
  if (existing == 0) return skipped("it has no image data");

  std::vector<std::uint8_t> filtered(static_cast<std::size_t>(layout.totalBytes));
  if (!InflateImageData(chunks, filtered)) return skipped("its image data cannot be inflated");
  std::vector<std::uint8_t> picture = filtered;
  if (!UnfilterPngRows(layout, picture)) return skipped("its image data has an unknown filter");

  const int iterations = layout.totalBytes > settings.largeInputBytes ? settings.iterationsLarge : settings.iterations;
  FilterSearch search(settings, iterations, stopRequested);
  auto stopped = [&] {
    result.outcome = ZopfliOutcome::Stopped;
    return result;
  };
  Found found;
  if (!search.Run(layout, &filtered, picture, existing, kNoGate, found)) return stopped();
  filtered = {};
  std::string note = found.winner ? found.winner : "";
  // An animation's frames follow the header's interlacing and colour type
  // and are kept as they are, so its first image keeps both.
  const bool animated = std::any_of(chunks.begin(), chunks.end(), [](const PngChunk& c) {
    return c.type == "acTL" || c.type == "fcTL" || c.type == "fdAT";
  });
  // An interlaced picture is also tried without interlacing, which most
  // often compresses better (rows of neighbouring pixels); the smaller
  // image data is kept, the interlaced one on a tie. The rows without
  // interlacing are kept for the palette's sample form below.
  const bool interlaced = header.interlaced;
  bool flatWins = false;
  if (interlaced && !animated) {
    PngLayout flat;
    if (!PngLayoutOf(header.width, header.height, header.bitDepth, header.colourType, 0, flat))
      return skipped("its header cannot be used");
    std::vector<std::uint8_t> rows;
    DeinterlacePngRows(layout, picture, flat, rows);
    picture.swap(rows);
    Found flatFound;
    if (!search.Run(flat, nullptr, picture, existing, kNoGate, flatFound)) return stopped();
    if (!flatFound.best.empty() && (found.best.empty() || flatFound.best.size() < found.best.size())) {
      found = std::move(flatFound);
      note = std::string("without interlacing, ") + found.winner;
      flatWins = true;
    }
  }
  // A palette picture is also tried as grey or RGB samples.
  std::optional<SampleForm> samples;
  if (header.colourType == 3 && !animated) {
    if (!TrySampleForm(search, header, chunks, picture, existing, found, samples)) return stopped();
    if (samples) {
      note = std::string(interlaced ? "without interlacing, " : "") + SampleFormName(*samples) + ", " + found.winner;
      flatWins = interlaced;
    }
  }
  search.Release();
  picture = {};
  if (found.best.empty()) return result;  // NotSmaller
  if (flatWins) chunks.front().data[12] = 0;
  if (samples) {
    chunks.front().data[8] = static_cast<std::uint8_t>(samples->bitDepth);
    chunks.front().data[9] = static_cast<std::uint8_t>(samples->colourType);
    ToSampleForm(chunks, *samples);
  }
  std::vector<std::uint8_t> bytes = WithImageData(std::move(chunks), std::move(found.best));
  if (bytes.size() >= file.size()) return result;
  result.outcome = ZopfliOutcome::Smaller;
  result.bytes = std::move(bytes);
  result.note = std::move(note);
  return result;
}

bool IsPngMetadataChunk(std::string_view type) {
  return type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "tIME" || type == "eXIf";
}

bool RestorePngMetadata(const std::vector<std::uint8_t>& source, std::vector<std::uint8_t>& result, bool& changed) {
  changed = false;
  std::vector<PngChunk> from;
  std::vector<PngChunk> to;
  if (!SplitPngChunks(source, from).empty() || !SplitPngChunks(result, to).empty()) return false;
  auto metadataOf = [](const std::vector<PngChunk>& chunks) {
    std::vector<const PngChunk*> found;
    for (const PngChunk& chunk : chunks)
      if (IsPngMetadataChunk(chunk.type)) found.push_back(&chunk);
    return found;
  };
  const auto wanted = metadataOf(from);
  const auto held = metadataOf(to);
  auto same = [](const PngChunk* a, const PngChunk* b) { return a->type == b->type && a->data == b->data; };
  if (std::equal(wanted.begin(), wanted.end(), held.begin(), held.end(), same)) return true;

  // The source's metadata, split by where it stood: before its image data
  // or after.
  std::vector<const PngChunk*> before;
  std::vector<const PngChunk*> after;
  bool seenImage = false;
  for (const PngChunk& chunk : from) {
    if (chunk.type == "IDAT") seenImage = true;
    if (IsPngMetadataChunk(chunk.type)) (seenImage ? after : before).push_back(&chunk);
  }
  std::vector<PngChunk> rebuilt;
  bool placedBefore = false;
  for (PngChunk& chunk : to) {
    if (IsPngMetadataChunk(chunk.type)) continue;
    if (chunk.type == "IDAT" && !placedBefore) {
      for (const PngChunk* m : before) rebuilt.push_back(*m);
      placedBefore = true;
    }
    if (chunk.type == "IEND") {
      if (!placedBefore)
        for (const PngChunk* m : before) rebuilt.push_back(*m);
      for (const PngChunk* m : after) rebuilt.push_back(*m);
    }
    rebuilt.push_back(std::move(chunk));
  }
  result = JoinPngChunks(rebuilt);
  changed = true;
  return true;
}

}  // namespace tv
