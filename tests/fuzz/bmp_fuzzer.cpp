// libFuzzer target for the BMP path: any bytes through the BMP decoder; a
// picture it takes goes the way the run takes it (32-bit surface, optimal
// palette, ordered dither to 8 bits, BMP writer) and the written file must
// decode again to the same size at 8 bits per pixel.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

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

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small pictures keep every execution fast: the point is the logic of
  // the formats, not their size. 1024 pixels is a 32 x 32 picture; 2 KiB
  // of decoded rows stops a 32-bit picture first, a paletted one at the
  // pixel limit, so both refusals are reached.
  tv::SetMaxFramePixels(1 << 10);
  tv::SetMaxDocumentBytes(2 << 10);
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
  std::vector<std::uint8_t> written;
  target.SaveToStream(written);
  const tv::StdPicture back = tv::DecodeBmp(written);  // our own file must always load
  Check(back.width == picture.width && back.height == picture.height && back.bpp == 8, "written file");
  return 0;
}
