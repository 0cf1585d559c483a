#include "jpeg_fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "support/test_support.h"

namespace tvtest {

tv::JpegPicture MakeGradient(int width, int height, int components) {
  tv::JpegPicture p;
  p.width = width;
  p.height = height;
  p.components = components;
  p.pixels.resize(static_cast<std::size_t>(width) * height * components);
  std::size_t i = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double ripple = 20.0 * std::sin(x * 0.15) * std::cos(y * 0.11);
      for (int c = 0; c < components; ++c) {
        double v = (c == 0 ? 255.0 * x / width : c == 1 ? 255.0 * y / height : 255.0 * (x + y) / (width + height));
        v = std::clamp(v + ripple, 0.0, 255.0);
        p.pixels[i++] = static_cast<std::uint8_t>(v);
      }
    }
  }
  return p;
}

tv::JpegPicture MakeQuadrants(int width, int height) {
  tv::JpegPicture p;
  p.width = width;
  p.height = height;
  p.components = 3;
  p.pixels.resize(static_cast<std::size_t>(width) * height * 3);
  const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int q = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
      for (int c = 0; c < 3; ++c) p.pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] = colours[q][c];
    }
  return p;
}

std::vector<std::uint8_t> EncodeJpeg(const tv::JpegPicture& picture, int quality) {
  TempDir dir;
  auto path = dir / "fixture.jpg";
  tv::SavePictureAsJPG(picture, path.string(), static_cast<std::uint8_t>(quality));
  return ReadAll(path);
}

void WriteJpeg(const std::filesystem::path& path, const tv::JpegPicture& picture, int quality) {
  WriteAll(path, EncodeJpeg(picture, quality));
}

std::vector<std::uint8_t> WithExifOrientation(const std::vector<std::uint8_t>& jpeg, int orientation,
                                              bool bigEndian) {
  auto u16 = [&](std::vector<std::uint8_t>& v, unsigned x) {
    if (bigEndian) v.insert(v.end(), {static_cast<std::uint8_t>(x >> 8), static_cast<std::uint8_t>(x)});
    else v.insert(v.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x >> 8)});
  };
  auto u32 = [&](std::vector<std::uint8_t>& v, unsigned x) {
    if (bigEndian) {
      u16(v, x >> 16);
      u16(v, x & 0xFFFF);
    } else {
      u16(v, x & 0xFFFF);
      u16(v, x >> 16);
    }
  };
  std::vector<std::uint8_t> tiff;
  tiff.insert(tiff.end(), bigEndian ? std::initializer_list<std::uint8_t>{'M', 'M'}
                                    : std::initializer_list<std::uint8_t>{'I', 'I'});
  u16(tiff, 42);
  u32(tiff, 8);  // IFD0 right after the header
  u16(tiff, 2);  // two entries: a harmless one first, then Orientation
  u16(tiff, 0x011A);  // XResolution (RATIONAL), value elsewhere; not read
  u16(tiff, 5);
  u32(tiff, 1);
  u32(tiff, 0);
  u16(tiff, 0x0112);
  u16(tiff, 3);
  u32(tiff, 1);
  u16(tiff, static_cast<unsigned>(orientation));
  u16(tiff, 0);
  u32(tiff, 0);  // no next IFD
  std::vector<std::uint8_t> segment = {0xFF, 0xE1};
  const std::size_t length = 2 + 6 + tiff.size();
  segment.push_back(static_cast<std::uint8_t>(length >> 8));
  segment.push_back(static_cast<std::uint8_t>(length));
  segment.insert(segment.end(), {'E', 'x', 'i', 'f', 0, 0});
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.insert(out.end(), segment.begin(), segment.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

void WritePnm(const std::filesystem::path& path, const tv::JpegPicture& picture) {
  std::ofstream out(path, std::ios::binary);
  out << (picture.components == 1 ? "P5" : "P6") << "\n" << picture.width << " " << picture.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(picture.pixels.data()), static_cast<std::streamsize>(picture.pixels.size()));
}

double MeanAbsDiff(const tv::JpegPicture& a, const tv::JpegPicture& b) {
  if (a.width != b.width || a.height != b.height || a.components != b.components || a.pixels.empty()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) sum += std::abs(int{a.pixels[i]} - int{b.pixels[i]});
  return sum / static_cast<double>(a.pixels.size());
}

std::vector<int> PixelAt(const tv::JpegPicture& picture, int x, int y) {
  std::vector<int> px;
  for (int c = 0; c < picture.components; ++c)
    px.push_back(picture.pixels[(static_cast<std::size_t>(y) * picture.width + x) * picture.components + c]);
  return px;
}

namespace {
std::string Which(const char* configured) {
  std::string path = configured;
  return !path.empty() && ::access(path.c_str(), X_OK) == 0 ? path : std::string();
}
}  // namespace

std::string DjpegPath() { return Which(TV_DJPEG); }
std::string CjpegPath() { return Which(TV_CJPEG); }

}  // namespace tvtest
