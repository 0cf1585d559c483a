// The EXIF Orientation tag and how it places the stored pixels upright.
// The re-encoded file carries no metadata, so the orientation has to be
// applied to the pixels, or a camera photo would show turned on its side.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tv {

// Orientation values of the EXIF/TIFF standard: 1 upright, 2 mirrored
// left-right, 3 turned 180 degrees, 4 mirrored top-bottom, 5 transposed,
// 6 needs a quarter turn clockwise, 7 transverse, 8 needs a quarter turn
// anticlockwise.
inline constexpr int kOrientationUpright = 1;

// Reads the Orientation tag (0x0112) of IFD0 from an APP1 payload that
// starts with "Exif\0\0". Returns 1 when the payload is missing, malformed
// or holds a value outside 1..8. Every offset is bounds-checked.
int ReadExifOrientation(const std::uint8_t* app1, std::size_t size);

// True for 5..8, where the upright picture is the stored one with width
// and height exchanged.
inline bool OrientationSwapsAxes(int orientation) { return orientation >= 5 && orientation <= 8; }

// Copies stored row y (width pixels of `components` bytes) to its upright
// place in `upright`, whose rows are (swapped ? height : width) pixels wide.
// `width` and `height` are the stored dimensions.
void PlaceOrientedRow(int orientation, std::uint32_t width, std::uint32_t height, int components, std::uint32_t y,
                      const std::uint8_t* row, std::uint8_t* upright);

}  // namespace tv
