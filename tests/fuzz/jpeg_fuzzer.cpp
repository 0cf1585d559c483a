// libFuzzer target for the JPEG path: any bytes as a .jpg file through the
// decoder; a picture it takes is encoded again as the run does and the
// written file must decode to the same size and kind.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/error.h"
#include "base/limits.h"
#include "jpeg/jpeg_codec.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// The decoder and encoder take paths and every save is flushed to disk, so
// the files live in memory (/dev/shm) where there is such a folder: on a
// disk the flushes, not the code, would set the pace.
std::string TempPath(const char* name) {
  std::filesystem::path folder = "/dev/shm";
  if (::access(folder.c_str(), W_OK) != 0) folder = std::filesystem::temp_directory_path();
  return (folder / ("jpeg_fuzz_" + std::to_string(::getpid()) + "_" + name + ".jpg")).string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small pictures keep every execution fast and within the memory limit.
  tv::SetMaxFramePixels(1 << 20);
  tv::SetMaxDocumentBytes(16 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string input = TempPath("in");
  static const std::string output = TempPath("out");
  {
    std::FILE* f = std::fopen(input.c_str(), "wb");
    Check(f != nullptr, "cannot write the input file");
    Check(std::fwrite(data, 1, size, f) == size || size == 0, "short write of the input file");
    std::fclose(f);
  }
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
  return 0;
}
