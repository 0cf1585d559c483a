// libFuzzer target for the thorough PNG step: any bytes as a PNG file
// through the Zopfli recompression (one iteration, so each run stays
// short). A smaller file it makes from a file libpng reads must show the
// same picture and keep the colour chunks, as the lossless check judges.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/limits.h"
#include "png/png_check.h"
#include "png/png_zopfli.h"

namespace {

void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

std::string TempPath(const char* name) {
  std::filesystem::path folder = "/dev/shm";
  if (::access(folder.c_str(), W_OK) != 0) folder = std::filesystem::temp_directory_path();
  return (folder / ("png_fuzz_" + std::to_string(::getpid()) + "_" + name + ".png")).string();
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr, "temporary file opened");
  Check(std::fwrite(data, 1, size, f) == size, "temporary file written");
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small pictures keep every execution fast and within the memory limit.
  tv::SetMaxFramePixels(1 << 16);
  tv::SetMaxDocumentBytes(64 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string input = TempPath("in");
  static const std::string output = TempPath("out");
  tv::ZopfliPngSettings settings;
  settings.iterations = 1;
  settings.iterationsLarge = 1;
  const std::vector<std::uint8_t> file(data, data + size);
  const tv::ZopfliPngResult result = tv::ZopfliRecompressPng(file, nullptr, settings);
  if (result.outcome != tv::ZopfliOutcome::Smaller) {
    Check(result.bytes.empty(), "no file unless smaller");
    return 0;
  }
  Check(result.bytes.size() < size, "the result is smaller");
  Write(input, data, size);
  // Only a source libpng reads whole can be compared with its result.
  if (!tv::WhyNotSamePng(input, input).empty()) return 0;
  Write(output, result.bytes.data(), result.bytes.size());
  const std::string why = tv::WhyNotSamePng(input, output);
  if (!why.empty()) std::fprintf(stderr, "%s (%s)\n", why.c_str(), result.note.c_str());
  Check(why.empty(), "the result shows the source's picture");
  return 0;
}
