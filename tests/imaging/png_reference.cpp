/*
 * Decodes a PNG file with libpng's simplified API into top-down 8-bit RGBA, giving an empty image
 * (width 0) when reading fails.
 */
#include "png_reference.h"

#include <png.h>

#include <cstring>

namespace tvtest {

RgbaImage ReadPngRgba(const std::string& path) {
  RgbaImage out;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return out;
  // Setting the format after begin_read makes libpng convert any input to RGBA, so the buffer
  // holds width × height × 4 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return out;
  }
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgba = std::move(pixels);
  return out;
}

}  // namespace tvtest
