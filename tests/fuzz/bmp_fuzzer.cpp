// libFuzzer target for the BMP path: any bytes through the BMP decoder; a
// picture it takes goes the way the run takes it (32-bit surface, optimal
// palette, ordered dither to 8 bits, BMP writer) and the written file must
// decode again to the same size at 8 bits per pixel.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "base/error.h"
#include "base/limits.h"
#include "imaging/bmp_reader.h"
#include "imaging/dib.h"
#include "imaging/dither8bpp.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

const std::string& OutputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("bmp_fuzz_" + std::to_string(::getpid()) + ".bmp")).string();
  return path;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small pictures keep every execution fast and within the memory limit.
  tv::SetMaxFramePixels(1 << 20);
  tv::SetMaxDocumentBytes(32 << 20);
  tv::InitDitherTables();
  tv::SetDitherPaletteMode(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tv::StdPicture picture;
  try {
    picture = tv::DecodeBmp(std::span<const std::uint8_t>(data, size));
  } catch (const tv::Error&) {
    return 0;  // refused with a reason: what a bad file should get
  }
  Check(!picture.Empty(), "a picture without pixels was returned");
  Check(picture.bits.size() == static_cast<std::size_t>(picture.strideBytes) * picture.height, "pixel buffer size");

  tv::cDIB source;
  tv::cDIB target;
  Check(source.CreateFromStdPicture(picture, true) != 0, "a decoded picture did not make a surface");
  tv::DitherTo8bpp(source, target);
  Check(target.Width() == picture.width && target.Height() == picture.height, "dithered size");
  target.Save(OutputPath());
  const std::vector<std::uint8_t> written = ReadAll(OutputPath());
  const tv::StdPicture back = tv::DecodeBmp(written);  // our own file must always load
  Check(back.width == picture.width && back.height == picture.height && back.bpp == 8, "written file");
  return 0;
}
