// The BMP decoder behind the picture loader: BITMAPCOREHEADER (OS/2 1.x),
// OS/2 2.x headers of 16 to 64 bytes, BITMAPINFOHEADER and the V2 to V5
// headers; 1, 2, 4, 8, 16, 24 and 32 bits per pixel; RLE8, RLE4, OS/2
// RLE24; bit-field masks of any width up to 32 bits; top-down rows.
//
// Every size a file states is checked against the real length of the file
// (and the surface pixel limit) before memory is taken for it, so a short
// file claiming a huge picture costs nothing. Failures raise tv::Error
// InvalidPicture with a description that says what is wrong.
#pragma once

#include <cstdint>
#include <span>

#include "imaging/std_picture.h"

namespace tv {

// Decodes a whole BMP file held in memory.
StdPicture DecodeBmp(std::span<const std::uint8_t> file);

// As above for the first bytes of a file of fileSize bytes; data must hold
// at least BmpBytesNeeded bytes.
StdPicture DecodeBmp(std::span<const std::uint8_t> data, std::uint64_t fileSize);

// How many leading bytes of the file the decoder reads, found from the
// headers at the start of the file (the first 64 KiB are always enough).
// Raises as DecodeBmp for a header it refuses.
std::uint64_t BmpBytesNeeded(std::span<const std::uint8_t> head, std::uint64_t fileSize);

// True when the bytes start like a BMP file ("BM").
bool LooksLikeBmp(std::span<const std::uint8_t> head);

}  // namespace tv
