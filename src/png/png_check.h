// Checks of PNG files for the PNG path, with libpng: what a file's header
// claims, and whether an outside tool's result shows the same picture as
// its source, so that a result is only used when it is right.
#pragma once

#include <cstdint>
#include <string>

namespace tv {

// The IHDR fields of a PNG file, read from its first 33 bytes.
struct PngHeader {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  int bitDepth = 0;
  int colourType = 0;
  bool interlaced = false;
  // Bytes of the picture as rows of its own format (what a PNG tool holds).
  std::int64_t RowBytesTotal() const;
};

// False when the file does not start with a PNG signature and IHDR chunk.
bool ReadPngHeader(const std::string& path, PngHeader& header);

// Whether result shows exactly what source shows. Both are decoded by
// libpng into 16-bit RGBA (palette and transparency expanded, grey made
// RGB, no gamma applied) and compared pixel for pixel, and any damaged
// chunk fails. The chunks that change how those pixels look must say the
// same, as read from the files: gAMA, cHRM and sRGB byte for byte, the
// iCCP profile (its inflated data, not its name or compression; at most
// 64 MiB of profile per file), sBIT per colour channel (a tool that turns
// RGB into grey rewrites it); and the animation chunks (acTL, fcTL, and
// fdAT by length and CRC), which libpng does not read. bKGD, pHYs, text
// and time are not compared: they do not change the pixels shown. libpng
// reads only the chunks that make the pixels and passes over the others
// after checking their CRC, so no text is ever inflated. Memory: a few
// rows of each, unless only one of them is interlaced (that one is then
// decoded whole, reserved against the memory limit).
// Empty when the same; otherwise what differs, or why a file could not be
// decoded (a source that libpng cannot decode gives no usable result).
std::string WhyNotSamePng(const std::string& sourcePath, const std::string& resultPath);

}  // namespace tv
