// Small JPEG fixtures made in code, and access to libjpeg-turbo's own
// command-line tools as an independent reader and writer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "jpeg/jpeg_codec.h"

namespace tvtest {

// A smooth colour (or grey) gradient with some detail, like a photo.
tv::JpegPicture MakeGradient(int width, int height, int components);
// Four flat quadrants: top-left red, top-right green, bottom-left blue,
// bottom-right white.
tv::JpegPicture MakeQuadrants(int width, int height);

// Encodes with the program's own encoder.
std::vector<std::uint8_t> EncodeJpeg(const tv::JpegPicture& picture, int quality);
void WriteJpeg(const std::filesystem::path& path, const tv::JpegPicture& picture, int quality = 90);

// Encodes an RGB picture with libjpeg itself as a progressive JPEG without
// chroma subsampling (4:4:4), in `scans` scans (2 to 190): the DC of all
// components, then one AC coefficient of one component per scan. Empty on
// failure.
std::vector<std::uint8_t> EncodeProgressive444(const tv::JpegPicture& picture, int scans);

// The RGB picture as a 4-component CMYK JPEG written by libjpeg itself
// (quality 95, no subsampling): inks C, M, Y are the complements of R, G,
// B, and K is blackInk everywhere. With adobe, the Adobe marker is written
// and the values are stored inverted (255 = no ink), as Adobe applications
// do; without it they are stored as inks.
std::vector<std::uint8_t> EncodeCmykJpeg(const tv::JpegPicture& rgb, int blackInk, bool adobe);

// Inserts an APP1 EXIF segment holding only an Orientation tag right after
// SOI. bigEndian picks the "MM" or "II" byte order.
std::vector<std::uint8_t> WithExifOrientation(const std::vector<std::uint8_t>& jpeg, int orientation,
                                              bool bigEndian);

// Writes the picture as binary PPM (P6) or PGM (P5).
void WritePnm(const std::filesystem::path& path, const tv::JpegPicture& picture);

// Mean absolute difference of two pictures of the same shape (255 when
// the shapes differ).
double MeanAbsDiff(const tv::JpegPicture& a, const tv::JpegPicture& b);
// The pixel at (x, y).
std::vector<int> PixelAt(const tv::JpegPicture& picture, int x, int y);

// libjpeg-turbo's djpeg, cjpeg; empty when not installed.
std::string DjpegPath();
std::string CjpegPath();

}  // namespace tvtest
