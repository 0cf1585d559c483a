/*
 * Implements the PNG test helpers: a front end that logs progress changes as tagged strings, an
 * independent libpng decoder that widens every image to 16-bit RGBA, a scoped TMPDIR override,
 * byte-level PNG chunk building and splicing, and a poll that waits for a process to end.
 * DecodePng opens the file and hands it to DecodeRaw, which fills a plain struct so that libpng's
 * longjmp has no C++ objects to skip past. DecodePng then copies the pixels into a vector and
 * frees the malloc'd buffer. WithChunks and FirstImageData walk a file's chunks through ChunksOf,
 * and PngFromChunks supplies each spliced chunk's length and CRC.
 */
#include "png_test_support.h"

#include <png.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/error.h"

namespace fs = std::filesystem;

namespace pngtest {

// Each value is logged as "value:" plus its stream formatting, so 0.5 becomes "value:0.5".
void RecordingFrontEnd::SetProgressValue(double value) {
  value_ = value;
  std::ostringstream s;
  s << "value:" << value;
  progress.push_back(s.str());
}

void RecordingFrontEnd::SetProgressText(const std::string& text) {
  text_ = text;
  progress.push_back("text:" + text);
  if (onText) onText(text);
}

std::string VectorList::Item(std::int32_t index) const {
  // Indexes are one-based: with three items, 1 to 3 are valid, and 0 or 4 raise
  // SubscriptOutOfRange.
  if (index < 1 || index > Count()) tv::Raise(tv::ErrorNumber::SubscriptOutOfRange);
  return items_[static_cast<std::size_t>(index - 1)];
}

namespace {

// libpng reports errors by longjmp, so the decoding below keeps only plain
// C data across its setjmp.
struct RawDecode {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  unsigned char* pixels = nullptr;
  char error[256] = {};
};

// The message is copied into the RawDecode given as the error pointer, cut to 255 characters. The
// jump then lands in DecodeRaw's setjmp branch, which frees everything and returns false.
void OnPngError(png_structp png, png_const_charp message) {
  auto* raw = static_cast<RawDecode*>(png_get_error_ptr(png));
  std::snprintf(raw->error, sizeof raw->error, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped, so they neither print nor stop the decode.
void OnPngWarning(png_structp, png_const_charp) {}

bool DecodeRaw(std::FILE* file, RawDecode* raw) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, raw, OnPngError, OnPngWarning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // The pointer is volatile so that the value assigned after setjmp is still seen when an error
  // jumps back, and the error branch can free it.
  png_bytep* volatile rows = nullptr;
  // Reached once normally, and again through longjmp on any libpng error. The second time it
  // destroys the structs and frees both buffers, leaving pixels null so the caller frees nothing.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    std::free(rows);
    std::free(raw->pixels);
    raw->pixels = nullptr;
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Every colour type and depth to 16-bit RGBA, samples as stored.
  png_set_expand(png);
  png_set_expand_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xffff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  raw->width = png_get_image_width(png, info);
  raw->height = png_get_image_height(png, info);
  std::size_t rowBytes = png_get_rowbytes(png, info);
  // After the transforms each pixel is four 2-byte samples, so a 10-pixel row must be 80 bytes.
  // Any other size aborts through the error handler.
  if (rowBytes != static_cast<std::size_t>(raw->width) * 8) png_error(png, "unexpected row size");
  // All rows share one buffer; rows only points into it. On success the caller takes ownership of
  // pixels.
  raw->pixels = static_cast<unsigned char*>(std::malloc(rowBytes * raw->height));
  rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * raw->height));
  if (!raw->pixels || !rows) png_error(png, "out of memory");
  for (png_uint_32 y = 0; y < raw->height; ++y) rows[y] = raw->pixels + y * rowBytes;
  png_read_image(png, rows);
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::free(rows);
  return true;
}

}  // namespace

DecodedPng DecodePng(const fs::path& path) {
  DecodedPng result;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    result.error = "cannot open " + path.string();
    return result;
  }
  RawDecode raw;
  bool ok = DecodeRaw(file, &raw);
  // The file is closed on both outcomes, before either the error or the pixels are read out.
  std::fclose(file);
  if (!ok) {
    result.error = raw.error;
    return result;
  }
  result.ok = true;
  result.width = raw.width;
  result.height = raw.height;
  // The copy is width * height * 8 bytes, matching the row size checked in DecodeRaw: 3 x 2 pixels
  // give 48 bytes.
  result.rgba16.assign(raw.pixels, raw.pixels + static_cast<std::size_t>(raw.width) * raw.height * 8);
  std::free(raw.pixels);
  return result;
}

// holder_ is declared before path_, so it is built first and path_ can name a subfolder inside it.
PrivateSystemTemp::PrivateSystemTemp() : path_(holder_.path() / "systemp") {
  fs::create_directory(path_);
  // The destructor restores the remembered value if TMPDIR was set, and unsets it otherwise.
  if (const char* old = std::getenv("TMPDIR")) {
    hadOld_ = true;
    old_ = old;
  }
  ::setenv("TMPDIR", path_.c_str(), 1);
}

PrivateSystemTemp::~PrivateSystemTemp() {
  if (hadOld_) ::setenv("TMPDIR", old_.c_str(), 1);
  else ::unsetenv("TMPDIR");
}

std::vector<std::string> PrivateSystemTemp::Entries() const {
  std::vector<std::string> names;
  std::error_code ec;
  // Errors are caught in ec, so a missing or unreadable folder yields an empty list instead of
  // throwing.
  for (const auto& e : fs::directory_iterator(path_, ec)) names.push_back(e.path().filename().string());
  return names;
}

// Each value becomes four bytes, most significant first: {1, 258} gives 00 00 00 01 00 00 01 02.
std::vector<std::uint8_t> BigEndian32(std::initializer_list<std::uint32_t> values) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t v : values)
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
  return out;
}

std::vector<std::uint8_t> PngFromChunks(const std::vector<PngChunk>& chunks) {
  // The standard eight-byte PNG signature.
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  for (const PngChunk& c : chunks) {
    std::vector<std::uint8_t> typed(c.type.begin(), c.type.end());
    typed.insert(typed.end(), c.data.begin(), c.data.end());
    // The length counts only the data, not the four type bytes.
    auto length = BigEndian32({static_cast<std::uint32_t>(c.data.size())});
    out.insert(out.end(), length.begin(), length.end());
    out.insert(out.end(), typed.begin(), typed.end());
    // As PNG requires, the CRC covers type and data but not the length.
    auto crc = BigEndian32({static_cast<std::uint32_t>(::crc32(0, typed.data(), static_cast<uInt>(typed.size())))});
    out.insert(out.end(), crc.begin(), crc.end());
  }
  return out;
}

namespace {

struct ChunkAt {
  std::size_t offset;  // of the length field
  std::string type;
  std::size_t dataLength;
};

std::vector<ChunkAt> ChunksOf(const std::vector<std::uint8_t>& png) {
  std::vector<ChunkAt> chunks;
  // The walk starts after the signature and stops once fewer than 12 bytes remain (length, type
  // and CRC).
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                               std::size_t{png[at + 2]} << 8 | png[at + 3];
    chunks.push_back({at, std::string(png.begin() + static_cast<long>(at + 4), png.begin() + static_cast<long>(at + 8)),
                      length});
    // A chunk takes 12 bytes plus its data, so a 13-byte IHDR advances 25 bytes.
    at += 12 + length;
  }
  return chunks;
}

}  // namespace

std::vector<std::uint8_t> WithChunks(const std::vector<std::uint8_t>& png, const std::vector<PngChunk>& beforeData,
                                     const std::vector<PngChunk>& afterData) {
  std::vector<std::uint8_t> out(png.begin(), png.begin() + 8);
  bool inserted = false;
  // beforeData goes ahead of the first IDAT only and afterData ahead of IEND. Every original chunk
  // is then copied with its own length and CRC.
  for (const ChunkAt& c : ChunksOf(png)) {
    if (c.type == "IDAT" && !inserted) {
      auto extra = PngFromChunks(beforeData);
      // Skips the signature that PngFromChunks puts first.
      out.insert(out.end(), extra.begin() + 8, extra.end());
      inserted = true;
    }
    if (c.type == "IEND") {
      auto extra = PngFromChunks(afterData);
      out.insert(out.end(), extra.begin() + 8, extra.end());
    }
    out.insert(out.end(), png.begin() + static_cast<long>(c.offset),
               png.begin() + static_cast<long>(c.offset + 12 + c.dataLength));
  }
  return out;
}

std::vector<std::uint8_t> FirstImageData(const std::vector<std::uint8_t>& png) {
  for (const ChunkAt& c : ChunksOf(png))
    if (c.type == "IDAT")
      return std::vector<std::uint8_t>(png.begin() + static_cast<long>(c.offset + 8),
                                       png.begin() + static_cast<long>(c.offset + 8 + c.dataLength));
  return {};
}

fs::path CorpusPng(const std::string& relative) {
  fs::path dir = tvtest::CorpusDir();
  // An empty path tells callers the corpus is absent.
  if (dir.empty()) return {};
  return dir / "png" / relative;
}

std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ProcessGone(pid_t pid) {
  // Up to 400 polls 5 ms apart, about two seconds in all.
  for (int i = 0; i < 400; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    // A missing /proc entry means the process is gone.
    if (!stat) return true;
    std::string line;
    std::getline(stat, line);
    // The state letter comes two characters after the last ')', which is searched from the right
    // because the command name in parentheses can itself contain ')'. 'Z' marks a zombie.
    const auto close = line.rfind(')');
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace pngtest
