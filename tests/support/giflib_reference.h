// Reads a GIF file with giflib, as an independent reference for our codec.
// giflib is a test-only dependency. Everything it reports is copied into
// plain structures so that tests need no giflib header.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tvtest {

struct GiflibFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  // width * height palette indices, row by row from the top, interlaced
  // images already put into display order.
  std::vector<std::uint8_t> indices;
  // The colour map that applies (local, else global): R,G,B per entry.
  bool localPalette = false;
  int paletteEntries = 0;
  std::vector<std::uint8_t> paletteRGB;
  // Graphic control extension of this image: the last one between the
  // previous image and this one (browsers' rule); none gives all zero.
  bool hasGraphicControl = false;
  int delay = 0;             // hundredths of a second
  int disposal = 0;          // 0..7
  bool userInput = false;
  int transparentIndex = -1; // -1: none
  // Comment extensions between the previous image and this one (giflib
  // drops comments without any data sub-block).
  std::vector<std::string> comments;
};

struct GiflibFile {
  bool opened = false;      // the header and screen descriptor were read
  bool complete = false;    // giflib read the whole file without an error
  int errorCode = 0;        // giflib's error code when not complete
  int screenWidth = 0, screenHeight = 0, background = 0, aspectByte = 0;
  int colorResolution = 0;
  bool globalPalette = false;
  int globalEntries = 0;
  std::vector<std::uint8_t> globalRGB;
  // Count of the last looping extension (NETSCAPE2.0, or ANIMEXTS1.0 as
  // browsers accept), -1 when there is none.
  int loopCount = -1;
  std::vector<GiflibFrame> frames;  // the images giflib read completely
  std::vector<std::string> trailingComments;
};

GiflibFile ReadWithGiflib(const std::vector<std::uint8_t>& bytes);
GiflibFile ReadWithGiflib(const std::filesystem::path& path);

}  // namespace tvtest
