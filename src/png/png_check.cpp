// libpng reports errors by longjmp. Every libpng call that may fail is made
// from a small function of its own that sets the jump point and holds only
// plain data, so no C++ object is ever skipped by the jump; the caller
// turns the outcome into text.
#include "png/png_check.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "base/limits.h"

namespace tv {
namespace {

constexpr std::size_t kBytesPerPixel = 8;  // 16-bit RGBA
// Largest colour chunk compared, and most profile bytes inflated per file
// (real profiles are a few KiB to a few MiB).
constexpr std::size_t kMaxComparedChunkBytes = std::size_t{64} << 20;
// libpng's longest chunk other than IDAT: a longer one fails the file
// ("chunk data is too large"). libpng's own default, set here so that a
// libpng built with another one gives the same verdicts.
constexpr png_alloc_size_t kLibpngChunkLimit = 8'000'000;

struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* file = nullptr;
  char error[200] = {};
};

extern "C" void OnPngError(png_structp png, png_const_charp message) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(reader->error, sizeof reader->error, "%s", message);
  png_longjmp(png, 1);
}

extern "C" void OnPngWarning(png_structp, png_const_charp) {}

// Opens the file and reads up to the first image data, with every format
// set to come out as 16-bit RGBA. Interlaced pictures come pass by pass
// (reduced images) unless deinterlace is set.
bool OpenFor(Reader& r, const char* path, bool deinterlace) {
  r.file = std::fopen(path, "rb");
  if (!r.file) {
    std::snprintf(r.error, sizeof r.error, "cannot be opened");
    return false;
  }
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnPngError, OnPngWarning);
  if (!r.png) return false;
  r.info = png_create_info_struct(r.png);
  if (!r.info) return false;
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_init_io(r.png, r.file);
  // A damaged chunk of any kind fails the file; nothing is skipped over.
  png_set_crc_action(r.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  // libpng reads only the chunks that make the pixels: IHDR, PLTE, tRNS,
  // IDAT, IEND (-1: every other chunk, known or not, is passed over after
  // its CRC is checked). The colour and animation chunks are compared from
  // the files' bytes (SummariseChunks), and no transformation asked for
  // here uses what libpng would make of them. Left to libpng, every text
  // chunk is inflated and kept: 990 zTXt chunks of 7.5 MB each, within
  // libpng's defaults of 1000 chunks and 8 MB a chunk, took a minute and
  // 15 GB to verify, against OptiPNG's 0.04 s. Nothing is cached, so
  // libpng's chunk cache limit does not come into play.
  png_set_keep_unknown_chunks(r.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_chunk_malloc_max(r.png, kLibpngChunkLimit);
  png_read_info(r.png, r.info);
  png_set_expand(r.png);
  png_set_expand_16(r.png);
  png_set_gray_to_rgb(r.png);
  png_set_add_alpha(r.png, 0xffff, PNG_FILLER_AFTER);
  if (deinterlace) png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  return true;
}

bool ReadRow(Reader& r, png_bytep row) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_row(r.png, row, nullptr);
  return true;
}

bool ReadImage(Reader& r, png_bytepp rows) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_image(r.png, rows);
  return true;
}

// Reads the rest of the file (the chunks after the image data, IEND).
bool ReadEnd(Reader& r) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_end(r.png, r.info);
  return true;
}

struct ReaderCloser {
  void operator()(Reader* r) const {
    if (r->png) png_destroy_read_struct(&r->png, r->info ? &r->info : nullptr, nullptr);
    if (r->file) std::fclose(r->file);
    delete r;
  }
};
using ReaderPtr = std::unique_ptr<Reader, ReaderCloser>;

// The chunks that change how the pixels look, and those of an animation,
// read straight from the file: what the file says, not what libpng makes
// of it (libpng drops a profile it finds invalid, which other readers may
// still use).
struct ChunkSummary {
  std::string error;  // empty when the whole file was walked to IEND
  int colourType = 0;
  int bitDepth = 0;
  // gAMA, cHRM, sRGB, sBIT, iCCP: the data of each, in file order.
  std::map<std::string, std::vector<std::vector<std::uint8_t>>> colour;
  // acTL and fcTL with their data; fdAT by its length and CRC.
  std::vector<std::string> animation;
};

std::uint32_t Be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

ChunkSummary SummariseChunks(const std::string& path) {
  ChunkSummary summary;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  unsigned char head[8];
  if (!file || std::fread(head, 1, 8, file.get()) != 8) {
    summary.error = "cannot be read";
    return summary;
  }
  for (;;) {
    unsigned char chunk[8];
    if (std::fread(chunk, 1, 8, file.get()) != 8) {
      summary.error = "ends before IEND";
      return summary;
    }
    const std::uint32_t length = Be32(chunk);
    const std::string type(reinterpret_cast<const char*>(chunk + 4), 4);
    if (length > 0x7fffffffu) {
      summary.error = "has a chunk of impossible length";
      return summary;
    }
    const bool colour = type == "gAMA" || type == "cHRM" || type == "sRGB" || type == "sBIT" || type == "iCCP";
    const bool frame = type == "acTL" || type == "fcTL";
    std::vector<std::uint8_t> data;
    if (type == "IHDR" || colour || frame) {
      if (length > kMaxComparedChunkBytes) {
        summary.error = "has a " + type + " chunk too large to compare";
        return summary;
      }
      data.resize(length);
      if (std::fread(data.data(), 1, length, file.get()) != length) {
        summary.error = "ends before IEND";
        return summary;
      }
    } else if (std::fseek(file.get(), static_cast<long>(length), SEEK_CUR) != 0) {
      summary.error = "ends before IEND";
      return summary;
    }
    unsigned char crc[4];
    if (std::fread(crc, 1, 4, file.get()) != 4) {
      summary.error = "ends before IEND";
      return summary;
    }
    if (type == "IHDR" && data.size() == 13) {
      summary.bitDepth = data[8];
      summary.colourType = data[9];
    } else if (colour) {
      summary.colour[type].push_back(std::move(data));
    } else if (frame) {
      summary.animation.push_back(type + std::string(data.begin(), data.end()));
    } else if (type == "fdAT") {
      summary.animation.push_back(type + std::to_string(length) + ":" + std::to_string(Be32(crc)));
    } else if (type == "IEND") {
      return summary;
    }
  }
}

// One iCCP chunk's profile (name, NUL, method byte, zlib data), inflated
// a block at a time.
class ProfileInflater {
 public:
  explicit ProfileInflater(const std::vector<std::uint8_t>& chunk) {
    const auto nul = std::find(chunk.begin(), chunk.end(), 0);
    if (nul == chunk.end() || nul + 1 == chunk.end()) return;
    method_ = *(nul + 1);
    if (inflateInit(&z_) != Z_OK) return;
    open_ = true;
    const auto start = static_cast<std::size_t>(nul - chunk.begin()) + 2;
    z_.next_in = const_cast<Bytef*>(chunk.data() + start);
    z_.avail_in = static_cast<uInt>(chunk.size() - start);
  }
  ~ProfileInflater() {
    if (open_) inflateEnd(&z_);
  }
  ProfileInflater(const ProfileInflater&) = delete;
  ProfileInflater& operator=(const ProfileInflater&) = delete;

  int method() const { return method_; }
  // Fills the block; fewer bytes only at the end of the profile (ended())
  // or where its data is damaged or cut short.
  std::size_t Next(unsigned char* block, std::size_t size) {
    if (!open_ || ended_) return 0;
    z_.next_out = block;
    z_.avail_out = static_cast<uInt>(size);
    while (z_.avail_out > 0) {
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc != Z_OK) {
        open_ = false;  // damaged, or no input left before the end
        inflateEnd(&z_);
        break;
      }
    }
    return size - z_.avail_out;
  }
  bool ended() const { return ended_; }

 private:
  z_stream z_{};
  int method_ = -1;
  bool open_ = false;
  bool ended_ = false;
};

// Whether two iCCP chunks hold the same profile under the same method.
// Both are inflated side by side and compared block by block, so a profile
// that inflates without end costs no memory; at most `budget` bytes are
// inflated (each side), shared by all profiles of the file, and a profile
// that needs more, is damaged or empty counts as different.
bool SameProfile(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t& budget) {
  ProfileInflater inflaterA(a);
  ProfileInflater inflaterB(b);
  if (inflaterA.method() != inflaterB.method()) return false;
  constexpr std::size_t kBlock = 16384;
  unsigned char blockA[kBlock];
  unsigned char blockB[kBlock];
  std::size_t total = 0;
  for (;;) {
    const std::size_t gotA = inflaterA.Next(blockA, kBlock);
    const std::size_t gotB = inflaterB.Next(blockB, kBlock);
    if (gotA != gotB || std::memcmp(blockA, blockB, gotA) != 0) return false;
    if (gotA > budget) return false;
    budget -= gotA;
    total += gotA;
    if (gotA < kBlock) return inflaterA.ended() && inflaterB.ended() && total > 0;
  }
}

// sBIT as significant bits of red, green, blue and, where the picture has
// one, alpha: a tool that turns RGB into grey or a palette rewrites the
// chunk, and the alpha channel of an opaque picture may go.
std::vector<int> SignificantBits(const std::vector<std::uint8_t>& s, int colourType, bool& hasAlpha) {
  hasAlpha = colourType == 4 || colourType == 6;
  if (colourType == 0 && s.size() == 1) return {s[0], s[0], s[0]};
  if ((colourType == 2 || colourType == 3) && s.size() == 3) return {s[0], s[1], s[2]};
  if (colourType == 4 && s.size() == 2) return {s[0], s[0], s[0], s[1]};
  if (colourType == 6 && s.size() == 4) return {s[0], s[1], s[2], s[3]};
  return {-1};  // malformed: compared as such
}

std::string ChunkDifference(const ChunkSummary& a, const ChunkSummary& b) {
  static const char* const kExact[][2] = {{"gAMA", "its gamma (gAMA) differs"},
                                          {"cHRM", "its chromaticities (cHRM) differ"},
                                          {"sRGB", "its sRGB chunk differs"}};
  auto listOf = [](const ChunkSummary& s, const std::string& type) {
    auto it = s.colour.find(type);
    return it == s.colour.end() ? std::vector<std::vector<std::uint8_t>>{} : it->second;
  };
  for (const auto& [type, says] : kExact)
    if (listOf(a, type) != listOf(b, type)) return says;

  const auto iccA = listOf(a, "iCCP");
  const auto iccB = listOf(b, "iCCP");
  if (iccA.size() != iccB.size()) return "its colour profile (iCCP) differs";
  std::size_t profileBudget = kMaxComparedChunkBytes;
  for (std::size_t i = 0; i < iccA.size(); ++i)
    if (iccA[i] != iccB[i] && !SameProfile(iccA[i], iccB[i], profileBudget)) return "its colour profile (iCCP) differs";

  const auto bitsA = listOf(a, "sBIT");
  const auto bitsB = listOf(b, "sBIT");
  if (bitsA.size() != bitsB.size()) return "its significant bits (sBIT) differ";
  for (std::size_t i = 0; i < bitsA.size(); ++i) {
    bool alphaA = false, alphaB = false;
    auto sa = SignificantBits(bitsA[i], a.colourType, alphaA);
    auto sb = SignificantBits(bitsB[i], b.colourType, alphaB);
    if (alphaA != alphaB && sa.size() == 4 && sb.size() == 3) sa.pop_back();
    if (alphaA != alphaB && sb.size() == 4 && sa.size() == 3) sb.pop_back();
    if (sa != sb || sa == std::vector<int>{-1}) return "its significant bits (sBIT) differ";
  }
  if (a.animation != b.animation) return "its animation (acTL, fcTL, fdAT) differs";
  return {};
}

// Rows libpng gives for the picture: of each non-empty pass when an
// interlaced picture is read pass by pass, with the width of that pass.
std::vector<png_uint_32> RowWidths(png_uint_32 width, png_uint_32 height, bool byPass) {
  std::vector<png_uint_32> widths;
  if (!byPass) {
    widths.assign(height, width);
    return widths;
  }
  for (int pass = 0; pass < 7; ++pass) {
    const png_uint_32 columns = PNG_PASS_COLS(width, pass);
    const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
    if (columns != 0) widths.insert(widths.end(), rows, columns);
  }
  return widths;
}

std::string Failed(const char* which, const Reader& r) {
  return std::string(which) + " could not be decoded (" + (r.error[0] ? r.error : "out of memory") + ")";
}

}  // namespace

std::int64_t PngHeader::RowBytesTotal() const {
  int channels = 1;
  switch (colourType) {
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: break;
  }
  const std::int64_t rowBits = std::int64_t{width} * channels * bitDepth;
  return (rowBits + 7) / 8 * std::int64_t{height};
}

bool ReadPngHeader(const std::string& path, PngHeader& header) {
  static constexpr unsigned char kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  unsigned char bytes[29];
  const bool read = std::fread(bytes, 1, sizeof bytes, file) == sizeof bytes;
  std::fclose(file);
  if (!read || std::memcmp(bytes, kStart, sizeof kStart) != 0) return false;
  auto be32 = [&](int at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
           bytes[at + 3];
  };
  header.width = be32(16);
  header.height = be32(20);
  header.bitDepth = bytes[24];
  header.colourType = bytes[25];
  header.interlaced = bytes[28] != 0;
  return true;
}

std::string WhyNotSamePng(const std::string& sourcePath, const std::string& resultPath) {
  PngHeader sourceHeader;
  PngHeader resultHeader;
  if (!ReadPngHeader(sourcePath, sourceHeader)) return "the source is not a PNG file";
  if (!ReadPngHeader(resultPath, resultHeader)) return "the result is not a PNG file";
  if (sourceHeader.width != resultHeader.width || sourceHeader.height != resultHeader.height)
    return "its size differs";
  if (!FrameWithinLimit(sourceHeader.width, sourceHeader.height))
    return FrameTooLargeText(sourceHeader.width, sourceHeader.height);
  const ChunkSummary sourceChunks = SummariseChunks(sourcePath);
  const ChunkSummary resultChunks = SummariseChunks(resultPath);
  if (!sourceChunks.error.empty()) return "the source " + sourceChunks.error;
  if (!resultChunks.error.empty()) return "the result " + resultChunks.error;
  if (std::string why = ChunkDifference(sourceChunks, resultChunks); !why.empty()) return why;
  // Read pass by pass when both are interlaced, row by row when neither
  // is; otherwise the interlaced one is put together whole first.
  const bool mixed = sourceHeader.interlaced != resultHeader.interlaced;
  const png_uint_32 width = sourceHeader.width;
  const png_uint_32 height = sourceHeader.height;
  const std::size_t rowBytes = std::size_t{width} * kBytesPerPixel;
  if (mixed && !ReserveDocumentBytes(static_cast<std::int64_t>(rowBytes * height)))
    return DocumentTooLargeText(static_cast<std::int64_t>(rowBytes * height));

  ReaderPtr source(new Reader);
  ReaderPtr result(new Reader);
  if (!OpenFor(*source, sourcePath.c_str(), mixed && sourceHeader.interlaced)) return Failed("the source", *source);
  if (!OpenFor(*result, resultPath.c_str(), mixed && resultHeader.interlaced)) return Failed("the result", *result);
  if (png_get_image_width(source->png, source->info) != width || png_get_image_height(source->png, source->info) != height ||
      png_get_image_width(result->png, result->info) != width || png_get_image_height(result->png, result->info) != height)
    return "its size differs";
  if (png_get_rowbytes(source->png, source->info) != rowBytes || png_get_rowbytes(result->png, result->info) != rowBytes)
    return "its rows could not be compared";

  std::vector<png_byte> whole;
  std::vector<png_bytep> rowPointers;
  Reader* streamed = source.get();
  Reader* assembled = nullptr;
  if (mixed) {
    assembled = sourceHeader.interlaced ? source.get() : result.get();
    streamed = sourceHeader.interlaced ? result.get() : source.get();
    whole.resize(rowBytes * height);
    rowPointers.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rowPointers[y] = whole.data() + rowBytes * y;
    if (!ReadImage(*assembled, rowPointers.data()))
      return Failed(assembled == source.get() ? "the source" : "the result", *assembled);
  }

  std::vector<png_byte> rowA(rowBytes);
  std::vector<png_byte> rowB(rowBytes);
  const std::vector<png_uint_32> widths = RowWidths(width, height, sourceHeader.interlaced && !mixed);
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const std::size_t used = std::size_t{widths[i]} * kBytesPerPixel;
    if (mixed) {
      if (!ReadRow(*streamed, rowA.data())) return Failed(streamed == source.get() ? "the source" : "the result", *streamed);
      if (std::memcmp(rowA.data(), rowPointers[i], used) != 0) return "its pixels differ (row " + std::to_string(i) + ")";
    } else {
      if (!ReadRow(*source, rowA.data())) return Failed("the source", *source);
      if (!ReadRow(*result, rowB.data())) return Failed("the result", *result);
      if (std::memcmp(rowA.data(), rowB.data(), used) != 0) return "its pixels differ";
    }
  }
  if (!ReadEnd(*source)) return Failed("the source", *source);
  if (!ReadEnd(*result)) return Failed("the result", *result);
  return {};
}

}  // namespace tv
