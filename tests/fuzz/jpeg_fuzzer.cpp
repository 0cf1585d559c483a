// libFuzzer target for the JPEG path: any bytes as a .jpg file through the
// decoder; a picture it takes is encoded again as the run does and the
// written file must decode to the same size and kind; then the same with
// the thorough save and the details kept.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "fuzz_files.h"
#include "base/limits.h"
#include "jpeg/exif_orientation.h"
#include "jpeg/jpeg_codec.h"

using fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small pictures keep every execution fast and within the memory limit.
  tv::SetMaxFramePixels(1 << 20);
  tv::SetMaxDocumentBytes(16 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string input = fuzz::TempPath("jpeg", "in", ".jpg");
  static const std::string output = fuzz::TempPath("jpeg", "out", ".jpg");
  fuzz::WriteFile(input, data, size);
  tv::JpegPicture picture;
  try {
    picture = tv::LoadJpegPicture(input);
  } catch (const tv::Error&) {
    return 0;  // refused with a reason
  }
  Check(picture.width > 0 && picture.height > 0, "a picture without pixels was returned");
  Check(picture.components == 1 || picture.components == 3, "components");
  Check(picture.pixels.size() ==
            static_cast<std::size_t>(picture.width) * picture.height * static_cast<std::size_t>(picture.components),
        "pixel buffer size");
  tv::SavePictureAsJPG(picture, output, 75);
  const tv::JpegPicture back = tv::LoadJpegPicture(output);  // our own file must always load
  Check(back.width == picture.width && back.height == picture.height && back.components == picture.components,
        "written file");

  // The thorough save with the details kept: every candidate, and the
  // source's own coefficients whenever they may be used (quality 100).
  tv::JpegLoadOptions how;
  how.keepMetadata = true;
  how.thorough = true;
  how.quality = 100;
  tv::JpegPicture full;
  try {
    full = tv::LoadJpegPicture(input, how);
  } catch (const tv::Error&) {
    return 0;  // the kept source and details may pass the memory limit
  }
  tv::SaveThoroughJPG(full, output, 100);
  const tv::JpegPicture again = tv::LoadJpegPicture(output, how);
  Check(again.width == picture.width && again.height == picture.height, "thorough file");
  // The EXIF written is well-formed and upright: cleaning it changes nothing.
  for (const tv::JpegMarker& m : again.metadata.markers) {
    if (m.code != tv::kJpegApp1 || m.data.size() < 6 || std::memcmp(m.data.data(), "Exif\0\0", 6) != 0) continue;
    Check(tv::ReadExifOrientation(m.data.data(), m.data.size()) == tv::kOrientationUpright, "EXIF orientation");
    Check(tv::CleanExifForUprightPicture(m.data.data(), m.data.size(), static_cast<std::uint32_t>(again.width),
                                         static_cast<std::uint32_t>(again.height)) == m.data,
          "written EXIF is not well-formed");
  }
  return 0;
}
