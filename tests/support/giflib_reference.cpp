/*
 * Reads a GIF held in memory with giflib and copies what it reports (screen fields, colour maps,
 * each image's indices, graphic control values, comments and the loop count) into a GiflibFile.
 * giflib pulls its bytes through ReadFromMemory from a MemoryInput cursor and reads the whole file
 * with DGifSlurp. CopyMap flattens a colour map into RGB triples. ReadExtensions walks an
 * extension list and joins each continuation sub-block to the extension that opened it. When
 * reading fails, the image being read is dropped, so frames holds only images giflib finished.
 */
#include "support/giflib_reference.h"

#include <gif_lib.h>

#include <cstring>

#include "support/test_support.h"

namespace tvtest {
namespace {

// The vector is reached through a pointer, so it must outlive the giflib handle that reads from
// it.
struct MemoryInput {
  const std::vector<std::uint8_t>* bytes;
  std::size_t pos;
};

// Serves up to n bytes from the cursor and returns how many it gave; near the end fewer come back
// (10 bytes, pos 8, n 4 gives 2), and a negative n gives none.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  const std::size_t left = in->bytes->size() - in->pos;
  const std::size_t take = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), left);
  std::memcpy(out, in->bytes->data() + in->pos, take);
  in->pos += take;
  return static_cast<int>(take);
}

// A null map gives 0 entries and an empty rgb; each entry adds three bytes.
void CopyMap(const ColorMapObject* map, int& entries, std::vector<std::uint8_t>& rgb) {
  entries = map ? map->ColorCount : 0;
  rgb.clear();
  for (int i = 0; i < entries; ++i) {
    rgb.push_back(map->Colors[i].Red);
    rgb.push_back(map->Colors[i].Green);
    rgb.push_back(map->Colors[i].Blue);
  }
}

// Walks a list of extension blocks: comments (with their continuation
// sub-blocks), looping extensions.
void ReadExtensions(int count, const ExtensionBlock* blocks, std::vector<std::string>& comments, int& loopCount) {
  int current = 0;  // function of the extension the continuation blocks belong to
  // Set only by an 11-byte NETSCAPE2.0 or ANIMEXTS1.0 application block and cleared by any other
  // non-continuation block, so only that extension's sub-blocks can set loopCount.
  bool looping = false;
  for (int i = 0; i < count; ++i) {
    const ExtensionBlock& b = blocks[i];
    const auto* data = reinterpret_cast<const char*>(b.Bytes);
    if (b.Function != CONTINUE_EXT_FUNC_CODE) {
      current = b.Function;
      looping = false;
      if (current == COMMENT_EXT_FUNC_CODE) comments.emplace_back(data, static_cast<std::size_t>(b.ByteCount));
      // Browsers take ANIMEXTS1.0 as the looping extension too.
      if (current == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
          (std::memcmp(data, "NETSCAPE2.0", 11) == 0 || std::memcmp(data, "ANIMEXTS1.0", 11) == 0))
        looping = true;
      continue;
    }
    // The emptiness check keeps a stray continuation from being appended to nothing.
    if (current == COMMENT_EXT_FUNC_CODE && !comments.empty()) {
      comments.back().append(data, static_cast<std::size_t>(b.ByteCount));
    } else if (looping && b.ByteCount >= 3 && b.Bytes[0] == 1) {
      loopCount = b.Bytes[1] | (b.Bytes[2] << 8);
    }
  }
}

}  // namespace

GiflibFile ReadWithGiflib(const std::vector<std::uint8_t>& bytes) {
  GiflibFile file;
  MemoryInput input{&bytes, 0};
  int error = 0;
  // On failure nothing else is read: opened stays false and only errorCode is set.
  GifFileType* gif = DGifOpen(&input, &ReadFromMemory, &error);
  if (!gif) {
    file.errorCode = error;
    return file;
  }
  file.opened = true;
  // On failure the header fields are still copied below, since giflib read them when opening.
  file.complete = DGifSlurp(gif) == GIF_OK;
  if (!file.complete) file.errorCode = gif->Error;
  file.screenWidth = gif->SWidth;
  file.screenHeight = gif->SHeight;
  file.background = gif->SBackGroundColor;
  file.aspectByte = gif->AspectByte;
  file.colorResolution = gif->SColorResolution;
  file.globalPalette = gif->SColorMap != nullptr;
  CopyMap(gif->SColorMap, file.globalEntries, file.globalRGB);

  // When DGifSlurp fails, the image it was reading is incomplete: keep only
  // the ones before it.
  const int images = file.complete ? gif->ImageCount : std::max(0, gif->ImageCount - 1);
  for (int i = 0; i < images; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    GiflibFrame f;
    f.left = s.ImageDesc.Left;
    f.top = s.ImageDesc.Top;
    f.width = s.ImageDesc.Width;
    f.height = s.ImageDesc.Height;
    f.interlaced = s.ImageDesc.Interlace;
    f.localPalette = s.ImageDesc.ColorMap != nullptr;
    // With no local map the global one applies; with neither, paletteEntries is 0 and paletteRGB
    // empty.
    CopyMap(f.localPalette ? s.ImageDesc.ColorMap : gif->SColorMap, f.paletteEntries, f.paletteRGB);
    // Indices stay empty when there is no raster or a dimension is zero.
    if (s.RasterBits && f.width > 0 && f.height > 0)
      f.indices.assign(s.RasterBits, s.RasterBits + static_cast<std::size_t>(f.width) * f.height);
    // The last graphic control extension before the image counts, as in
    // browsers (giflib's own DGifSavedExtensionToGCB takes the first).
    for (int e = 0; e < s.ExtensionBlockCount; ++e) {
      const ExtensionBlock& b = s.ExtensionBlocks[e];
      // Every block is looked at, so a later control block overwrites an earlier one's values.
      if (b.Function != GRAPHICS_EXT_FUNC_CODE || b.ByteCount < 4) continue;
      f.hasGraphicControl = true;
      // Packed byte: bit 0 transparency flag, bit 1 user input, bits 2 to 4 disposal; the delay is
      // little-endian.
      f.disposal = (b.Bytes[0] >> 2) & 7;
      f.userInput = (b.Bytes[0] & 2) != 0;
      f.delay = b.Bytes[1] | (b.Bytes[2] << 8);
      f.transparentIndex = (b.Bytes[0] & 1) ? b.Bytes[3] : -1;
    }
    // file.loopCount is shared by every image's blocks and then the trailing ones, so the last
    // looping extension in the file wins.
    ReadExtensions(s.ExtensionBlockCount, s.ExtensionBlocks, f.comments, file.loopCount);
    file.frames.push_back(std::move(f));
  }
  ReadExtensions(gif->ExtensionBlockCount, gif->ExtensionBlocks, file.trailingComments, file.loopCount);
  // Everything needed has already been copied out of giflib's structures before they are freed
  // here.
  DGifCloseFile(gif, &error);
  return file;
}

GiflibFile ReadWithGiflib(const std::filesystem::path& path) { return ReadWithGiflib(ReadAll(path)); }

}  // namespace tvtest
