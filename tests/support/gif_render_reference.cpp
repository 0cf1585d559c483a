/*
 * Renders GIF bytes with giflib into one full RGBA screen picture per image, applying each image's
 * graphic control settings and disposal, and records problems in a GifRenderInfo. Before decoding,
 * CleanImageStreams walks the file itself, and LzwStreamIsClean replays each image's code stream,
 * so images whose data giflib would fill with made-up pixels are flagged. BuildTimeline hashes the
 * rendered pictures with HashWords and merges consecutive identical ones into entries with summed
 * durations. CompareTimelines reports the first way two timelines differ, or an empty string when
 * they match.
 */
#include "support/gif_render_reference.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace tvtest {

namespace {

// Read position in a byte span, handed to giflib through UserData.
struct MemoryReader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;
};

// giflib read callback: copies up to wanted bytes and returns how many it copied. It returns fewer
// at the end of the data and 0 once the data is used up, so pos never passes the span size.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int wanted) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  if (wanted <= 0) return 0;
  std::size_t left = reader->bytes.size() - reader->pos;
  std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(wanted));
  if (n > 0) std::memcpy(out, reader->bytes.data() + reader->pos, n);
  reader->pos += n;
  return static_cast<int>(n);
}

// Settings of one graphic control extension, waiting for its image.
struct ControlBlock {
  bool present = false;
  int delayCs = 0;
  int disposal = 0;
  bool transparent = false;
  int transparentIndex = 0;
};

// Rows of an interlaced image in the order they are stored: four passes
// starting at rows 0, 4, 2, 1 with steps 8, 8, 4, 2.
std::vector<int> StoredRowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  rows.reserve(static_cast<std::size_t>(height));
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  // For height 5 this gives rows 0, 4, 2, 1, 3.
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  return rows;
}

// Skips the LZW data of an image whose pixels are not read.
bool SkipImageData(GifFileType* gif) {
  int codeSize = 0;
  GifByteType* block = nullptr;
  // DGifGetCode returns the first data block and DGifGetCodeNext each further one, leaving block
  // null after the last. This positions giflib at the next record.
  if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) return false;
  while (block != nullptr) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

bool IsLoopApplication(const GifByteType* block) {
  // block[0] is the block length; the 11 bytes after it are compared as the identifier.
  if (block == nullptr || block[0] != 11) return false;
  return std::memcmp(block + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(block + 1, "ANIMEXTS1.0", 11) == 0;
}

void HashWords(const std::uint8_t* data, std::size_t size, std::uint64_t& a, std::uint64_t& b) {
  // Two separate 64-bit hashes, both seeded with the size, so buffers that differ only in length
  // also hash apart. Full 8-byte words are mixed first, then the remaining 0 to 7 bytes one at a
  // time. Words are read in host byte order.
  std::uint64_t ha = 0x9E3779B97F4A7C15ull ^ size;
  std::uint64_t hb = 0xC2B2AE3D27D4EB4Full + size;
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data + i, 8);
    ha = (ha ^ w) * 0xFF51AFD7ED558CCDull;
    ha ^= ha >> 29;
    hb = (hb + w) * 0x9FB21C651E98DF25ull;
    hb ^= hb >> 31;
  }
  for (; i < size; ++i) {
    ha = (ha ^ data[i]) * 0x100000001B3ull;
    hb = (hb + data[i]) * 0xC4CEB9FE1A85EC53ull;
  }
  a = ha ^ (ha >> 33);
  b = hb ^ (hb >> 29);
}

// giflib decodes invalid LZW codes into made-up pixels where browsers stop
// (leaving the rest of the image undrawn). To know which images every
// decoder agrees on, each image's code stream is checked here: true when it
// yields `pixels` pixels before any invalid code or the end of the data.
bool LzwStreamIsClean(int codeSize, const std::vector<std::uint8_t>& data, std::int64_t pixels) {
  // Code sizes outside 1 to 11 count as not clean.
  if (codeSize < 1 || codeSize > 11) return false;
  const int clear = 1 << codeSize, eoi = clear + 1;
  // Tracks only the length of each entry's string, since the check needs just how many pixels each
  // code yields. Roots have length 1.
  std::vector<std::int32_t> length(4096, 0);
  for (int i = 0; i < clear; ++i) length[static_cast<std::size_t>(i)] = 1;
  // For codeSize 2: Clear is 4, End is 5, the first free code is 6, and codes stay three bits wide
  // until next reaches 8.
  int width = codeSize + 1, next = clear + 2, prev = -1;
  std::int64_t produced = 0;
  std::size_t bitPos = 0;
  const std::size_t totalBits = data.size() * 8;
  while (produced < pixels) {
    // Running out of bits before the image is full means not clean.
    if (bitPos + static_cast<std::size_t>(width) > totalBits) return false;
    int code = 0;
    // Codes are read least significant bit first, across byte boundaries.
    for (int i = 0; i < width; ++i, ++bitPos)
      code |= ((data[bitPos >> 3] >> (bitPos & 7)) & 1) << i;
    // Clear resets the width and the free code, and makes the next code a root again.
    if (code == clear) {
      width = codeSize + 1;
      next = clear + 2;
      prev = -1;
      continue;
    }
    // End of Information before the image is full means a short image.
    if (code == eoi) return false;
    std::int32_t len;
    if (prev < 0) {
      // After Clear, or at the start, only a root code is valid, since codes above End have no
      // entry yet.
      if (code > eoi) return false;
      len = length[static_cast<std::size_t>(code)];
    } else {
      // A code may be at most the next free one. Equal to it means the previous string plus one
      // pixel, so it is one longer than prev. At 4096 the table is full, and such a code is
      // invalid.
      if (code > next || (code == next && next >= 4096)) return false;
      len = code == next ? length[static_cast<std::size_t>(prev)] + 1 : length[static_cast<std::size_t>(code)];
      // Each code after the first adds one entry. The width grows when the free code reaches a
      // power of two, up to 12 bits, and a full table stops adding.
      if (next < 4096) {
        length[static_cast<std::size_t>(next)] = length[static_cast<std::size_t>(prev)] + 1;
        ++next;
        if (next == (1 << width) && width < 12) ++width;
      }
    }
    // Reaching pixels ends the check; any codes left over are ignored.
    produced += len;
    prev = code;
  }
  return true;
}

// For each image in file order: whether its code stream is clean. Walks the
// blocks as giflib does; stops where the structure breaks.
std::vector<bool> CleanImageStreams(std::span<const std::uint8_t> d) {
  std::vector<bool> clean;
  // The 6-byte signature and the 7-byte screen descriptor come first. Bit 7 of byte 10 flags a
  // global table of 3 * 2^(n+1) bytes, where n is that byte's low three bits.
  std::size_t p = 13;
  if (d.size() < p) return clean;
  if (d[10] & 0x80) p += 3u * (2u << (d[10] & 7));
  auto skipSubBlocks = [&](std::vector<std::uint8_t>* keep) {
    // Stops at the zero terminator or at the end of the data; a block running past the end is
    // stepped over without being kept. The final ++p steps over the terminator and may leave p
    // past the end, which ends the walk.
    while (p < d.size() && d[p] != 0) {
      const std::size_t n = d[p];
      if (keep && p + 1 + n <= d.size()) keep->insert(keep->end(), d.begin() + static_cast<std::ptrdiff_t>(p + 1),
                                                      d.begin() + static_cast<std::ptrdiff_t>(p + 1 + n));
      p += n + 1;
    }
    ++p;
  };
  while (p < d.size()) {
    const std::uint8_t b = d[p];
    if (b == 0x21) {
      // Steps over the introducer and label; none of the extension data is kept.
      p += 2;
      skipSubBlocks(nullptr);
    } else if (b == 0x2C) {
      if (p + 10 > d.size()) break;
      // Width and height sit little-endian at offsets 5 to 8 of the 10-byte descriptor, after left
      // and top.
      const std::int64_t w = d[p + 5] | (d[p + 6] << 8), h = d[p + 7] | (d[p + 8] << 8);
      const std::uint8_t packed = d[p + 9];
      p += 10;
      if (packed & 0x80) p += 3u * (2u << (packed & 7));
      if (p >= d.size()) break;
      const int codeSize = d[p++];
      std::vector<std::uint8_t> data;
      skipSubBlocks(&data);
      // An image with zero area needs no data and counts as clean. The list is in image order,
      // matching the index RenderGif gives each image.
      clean.push_back(w * h == 0 || LzwStreamIsClean(codeSize, data, w * h));
    } else {
      // The trailer, or any other unexpected byte, ends the walk.
      break;
    }
  }
  return clean;
}

}  // namespace

// Delays of 1 cs or less count as 10 cs when timing pictures; for example, 1 gives 10 and 2 stays
// 2.
int EffectiveDelayCs(int delayCs) { return delayCs <= 1 ? 10 : delayCs; }

GifRenderInfo RenderGif(std::span<const std::uint8_t> bytes, const FrameSink& sink, std::int64_t maxScreenPixels,
                        std::int64_t maxComposedPixels) {
  GifRenderInfo info;
  // Only the two GIF signatures are accepted before giflib is asked to open the data.
  if (bytes.size() < 6 ||
      (std::memcmp(bytes.data(), "GIF87a", 6) != 0 && std::memcmp(bytes.data(), "GIF89a", 6) != 0)) {
    info.failed = true;
    info.message = "not a GIF87a/GIF89a file";
    return info;
  }
  MemoryReader reader{bytes, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
  if (gif == nullptr) {
    info.failed = true;
    info.message = std::string("giflib cannot open it: ") + GifErrorString(error);
    return info;
  }
  info.screenWidth = gif->SWidth;
  info.screenHeight = gif->SHeight;
  const std::int64_t W = gif->SWidth;
  const std::int64_t H = gif->SHeight;
  // The size is checked before allocating the screen at four bytes per pixel; a 1000 x 1000 screen
  // needs 4,000,000 bytes.
  if (W * H > maxScreenPixels) {
    info.failed = true;
    info.message = "screen too large to compose";
    DGifCloseFile(gif, &error);
    return info;
  }
  // Computed once for the whole file and indexed by image number below.
  const std::vector<bool> cleanStreams = CleanImageStreams(bytes);
  // The screen starts fully transparent black, with every RGBA byte zero.
  std::vector<std::uint8_t> screen(static_cast<std::size_t>(W * H * 4), 0);
  // Copy of the screen for disposal 3 and 4, taken before such an image is drawn.
  std::vector<std::uint8_t> saved;
  // Control settings wait here until the next image uses them, and are then reset.
  ControlBlock control;
  std::vector<GifPixelType> line;

  bool done = false;
  while (!done) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
      info.endedEarly = true;
      info.message = std::string("record: ") + GifErrorString(gif->Error);
      break;
    }
    switch (type) {
      case EXTENSION_RECORD_TYPE: {
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
          info.endedEarly = true;
          info.message = std::string("extension: ") + GifErrorString(gif->Error);
          done = true;
          break;
        }
        bool loopApp = false;
        // block[0] is the length. block[1] holds the disposal in bits 2 to 4 and the transparency
        // flag in bit 0, block[2..3] the delay little-endian, and block[4] the transparent index.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
          control.present = true;
          control.disposal = (block[1] >> 2) & 7;
          control.transparent = (block[1] & 1) != 0;
          control.delayCs = block[2] | (block[3] << 8);
          control.transparentIndex = block[4];
        } else if (code == APPLICATION_EXT_FUNC_CODE) {
          loopApp = IsLoopApplication(block);
        }
        // Every sub-block is read so giflib reaches the next record. A failure sets done, because
        // the break below only leaves this inner loop.
        while (block != nullptr) {
          if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
            info.endedEarly = true;
            info.message = std::string("extension data: ") + GifErrorString(gif->Error);
            done = true;
            break;
          }
          // A looping sub-block starts with id 1, followed by the count; a later one overwrites an
          // earlier one.
          if (loopApp && block != nullptr && block[0] >= 3 && block[1] == 1) {
            info.loopCount = block[2] | (block[3] << 8);
          }
        }
        break;
      }
      case IMAGE_DESC_RECORD_TYPE: {
        // Caps the total composed pixels: with a 10 x 10 screen and a cap of 1000, the eleventh
        // image stops rendering. A zero-area screen has no cap.
        if (W * H > 0 && info.imageCount >= maxComposedPixels / (W * H)) {
          info.failed = true;
          info.message = "too many images to compose";
          done = true;
          break;
        }
        if (DGifGetImageDesc(gif) == GIF_ERROR) {
          // The image was started but cannot be read: it shows for its delay
          // with nothing drawn, and reading ends there.
          info.incompleteImage = true;
          info.endedEarly = true;
          info.message = std::string("image descriptor: ") + GifErrorString(gif->Error);
          RenderedFrame frame;
          // Still counts as an image, so frame indices stay aligned with the file.
          frame.index = info.imageCount++;
          frame.delayCs = control.present ? control.delayCs : 0;
          frame.disposal = control.present ? control.disposal : 0;
          frame.hasControlBlock = control.present;
          frame.screen = screen;
          if (sink) sink(frame);
          done = true;
          break;
        }
        const GifImageDesc& desc = gif->Image;
        // A local table takes precedence over the global one.
        const ColorMapObject* colors = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
        if (colors == nullptr) info.missingColorTable = true;
        const int left = desc.Left, top = desc.Top, w = desc.Width, h = desc.Height;

        RenderedFrame frame;
        frame.index = info.imageCount++;
        // An image whose stream failed LzwStreamIsClean, or that the manual walk never reached, is
        // marked incomplete but is still drawn from giflib's output.
        if (static_cast<std::size_t>(frame.index) >= cleanStreams.size() ||
            !cleanStreams[static_cast<std::size_t>(frame.index)]) {
          info.incompleteImage = true;
          info.message = "image " + std::to_string(frame.index) + ": invalid or short LZW data";
        }
        frame.delayCs = control.present ? control.delayCs : 0;
        frame.disposal = control.present ? control.disposal : 0;
        frame.hasControlBlock = control.present;
        frame.left = left;
        frame.top = top;
        frame.width = w;
        frame.height = h;
        frame.interlaced = desc.Interlace;

        // The part of the screen the image covers.
        const std::int64_t x0 = std::clamp<std::int64_t>(left, 0, W);
        const std::int64_t y0 = std::clamp<std::int64_t>(top, 0, H);
        const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{left} + w, 0, W);
        const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{top} + h, 0, H);
        // Disposal 3 restores the screen as it was before this image, and 4 is handled the same
        // way.
        const bool restores = frame.disposal == 3 || frame.disposal == 4;
        if (restores) saved = screen;

        bool imageOk = true;
        if (w <= 0 || h <= 0) {
          // Zero-sized images draw nothing, but their data must still be consumed.
          imageOk = SkipImageData(gif);
          if (!imageOk) info.incompleteImage = true;
        } else {
          line.assign(static_cast<std::size_t>(w), 0);
          // giflib hands out rows in stored order, so each line is placed at the row
          // StoredRowOrder gives for it.
          for (int y : StoredRowOrder(h, desc.Interlace)) {
            if (DGifGetLine(gif, line.data(), w) == GIF_ERROR) {
              imageOk = false;
              info.incompleteImage = true;
              info.message = std::string("image data: ") + GifErrorString(gif->Error);
              break;
            }
            const std::int64_t sy = std::int64_t{top} + y;
            // Parts of the image outside the screen are decoded but not drawn.
            if (sy < 0 || sy >= H) continue;
            for (int x = 0; x < w; ++x) {
              const std::int64_t sx = std::int64_t{left} + x;
              if (sx < 0 || sx >= W) continue;
              const int index = line[static_cast<std::size_t>(x)];
              // The transparent index leaves the screen pixel unchanged, but only when a control
              // block set transparency.
              if (control.present && control.transparent && index == control.transparentIndex) continue;
              std::uint8_t* px = &screen[static_cast<std::size_t>((sy * W + sx) * 4)];
              // An index past the table, or any index when there is no table, draws opaque black.
              // Only the first case sets outOfRangeIndex.
              if (colors != nullptr && index < colors->ColorCount) {
                px[0] = colors->Colors[index].Red;
                px[1] = colors->Colors[index].Green;
                px[2] = colors->Colors[index].Blue;
              } else {
                if (colors != nullptr) info.outOfRangeIndex = true;
                px[0] = px[1] = px[2] = 0;
              }
              px[3] = 255;
            }
          }
        }
        // The picture for this image is the screen after drawing and before disposal.
        frame.screen = screen;
        if (sink) sink(frame);

        // Disposal 2 clears the covered area to transparent black before the next image.
        if (frame.disposal == 2) {
          for (std::int64_t sy = y0; sy < y1; ++sy)
            std::fill(screen.begin() + (sy * W + x0) * 4, screen.begin() + (sy * W + x1) * 4, 0);
        } else if (restores) {
          // The swap brings back the screen from before this image.
          screen.swap(saved);
        }
        // Settings apply to one image only.
        control = ControlBlock{};
        if (!imageOk) {
          // giflib cannot find the next block after damaged image data.
          info.endedEarly = true;
          done = true;
        }
        break;
      }
      case TERMINATE_RECORD_TYPE:
        done = true;
        break;
      default:
        break;
    }
  }
  DGifCloseFile(gif, &error);
  return info;
}

std::int64_t GifTimeline::TotalCs() const {
  std::int64_t total = 0;
  // Sums the effective durations, so frames written with 0 or 1 cs each count 10 cs.
  for (const auto& e : entries) total += e.durationCs;
  return total;
}

GifTimeline BuildTimeline(std::span<const std::uint8_t> bytes, std::size_t keepPixelBytes,
                          std::int64_t maxScreenPixels, std::int64_t maxComposedPixels) {
  GifTimeline timeline;
  std::size_t kept = 0;
  // The sink runs once per rendered picture, in file order.
  timeline.info = RenderGif(bytes, [&](const RenderedFrame& frame) {
    std::uint64_t a = 0, b = 0;
    HashWords(frame.screen.data(), frame.screen.size(), a, b);
    const int duration = EffectiveDelayCs(frame.delayCs);
    // A picture equal to the previous one extends that entry instead of starting a new one. Two
    // identical 5 cs frames therefore give one entry of 10 cs covering two images.
    if (!timeline.entries.empty() && timeline.entries.back().hashA == a && timeline.entries.back().hashB == b) {
      timeline.entries.back().durationCs += duration;
      // writtenCs sums the delays as stored, whereas durationCs sums the effective ones.
      timeline.entries.back().writtenCs += frame.delayCs;
      timeline.entries.back().imageCount += 1;
      return;
    }
    TimelineEntry entry;
    entry.hashA = a;
    entry.hashB = b;
    entry.durationCs = duration;
    entry.writtenCs = frame.delayCs;
    entry.firstImage = frame.index;
    entry.imageCount = 1;
    // Pixels are kept while the budget allows. Every screen has the same size, so once one does
    // not fit, no later one does, and those entries carry only hashes.
    if (kept + frame.screen.size() <= keepPixelBytes) {
      entry.rgba.assign(frame.screen.begin(), frame.screen.end());
      kept += frame.screen.size();
    }
    timeline.entries.push_back(std::move(entry));
  }, maxScreenPixels, maxComposedPixels);
  return timeline;
}

GifTimeline BuildTimelineFromFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // An unreadable file gives empty bytes, which RenderGif reports as not a GIF.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return BuildTimeline(bytes);
}

std::string CompareTimelines(const GifTimeline& source, const GifTimeline& result) {
  std::ostringstream out;
  // Checks run in a fixed order: failure, screen size, picture content, count, timing, then
  // looping. Only the first difference found is reported.
  if (source.info.failed) return "source does not render: " + source.info.message;
  if (result.info.failed) return "result does not render: " + result.info.message;
  if (source.info.screenWidth != result.info.screenWidth || source.info.screenHeight != result.info.screenHeight) {
    out << "screen " << source.info.screenWidth << "x" << source.info.screenHeight << " became "
        << result.info.screenWidth << "x" << result.info.screenHeight;
    return out.str();
  }
  const auto& s = source.entries;
  const auto& r = result.entries;
  const std::size_t common = std::min(s.size(), r.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (s[i].hashA != r[i].hashA || s[i].hashB != r[i].hashB) {
      out << "picture " << i << " differs (source image " << s[i].firstImage << ", result image "
          << r[i].firstImage << ")";
      // A pixel count is given only when both pictures were kept at the same size.
      if (!s[i].rgba.empty() && s[i].rgba.size() == r[i].rgba.size()) {
        const int W = source.info.screenWidth;
        std::size_t count = 0, first = s[i].rgba.size();
        for (std::size_t p = 0; p < s[i].rgba.size(); p += 4) {
          if (std::memcmp(&s[i].rgba[p], &r[i].rgba[p], 4) != 0) {
            if (first == s[i].rgba.size()) first = p;
            ++count;
          }
        }
        if (count > 0) {
          // Converts a byte offset to a pixel position: with a width of 10, offset 172 is pixel
          // 43, at (3,4).
          const std::size_t px = first / 4;
          out << ": " << count << " pixels, first at (" << px % W << "," << px / W << ") rgba "
              << int(s[i].rgba[first]) << "," << int(s[i].rgba[first + 1]) << "," << int(s[i].rgba[first + 2]) << ","
              << int(s[i].rgba[first + 3]) << " became " << int(r[i].rgba[first]) << "," << int(r[i].rgba[first + 1])
              << "," << int(r[i].rgba[first + 2]) << "," << int(r[i].rgba[first + 3]);
        }
      }
      return out.str();
    }
  }
  // The common pictures all match, but one timeline has more.
  if (s.size() != r.size()) {
    out << "source shows " << s.size() << " pictures, result " << r.size();
    return out.str();
  }
  // One picture is a still image: its time and the looping do not show.
  if (s.size() <= 1) return {};
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i].durationCs != r[i].durationCs) {
      out << "picture " << i << " shown " << s[i].durationCs << " cs in the source, " << r[i].durationCs
          << " cs in the result";
      return out.str();
    }
    // Equal effective durations can hide different written delays: 0 and 10 cs both last 10 cs.
    if (s[i].writtenCs != r[i].writtenCs) {
      out << "picture " << i << " has delays of " << s[i].writtenCs << " cs in the source, " << r[i].writtenCs
          << " cs in the result (players that take delays as written)";
      return out.str();
    }
  }
  // Reached only for animations whose timings all agree.
  if (source.info.loopCount != result.info.loopCount) {
    auto text = [](const std::optional<int>& l) {
      return l ? "loop count " + std::to_string(*l) : std::string("no looping extension");
    };
    return text(source.info.loopCount) + " became " + text(result.info.loopCount);
  }
  return {};
}

}  // namespace tvtest
