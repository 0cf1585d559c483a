// libFuzzer target for the thorough PNG step: any bytes as a PNG file
// through the Zopfli recompression (one iteration, so each run stays
// short). A smaller file it makes from a file libpng reads must show the
// same picture and keep the colour chunks, as the lossless check judges.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/limits.h"
#include "fuzz_files.h"
#include "png/png_check.h"
#include "png/png_zopfli.h"

using fuzz::Check;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Small pictures keep every execution fast and within the memory limit.
  tv::SetMaxFramePixels(1 << 16);
  tv::SetMaxDocumentBytes(64 << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string input = fuzz::TempPath("png", "in", ".png");
  static const std::string output = fuzz::TempPath("png", "out", ".png");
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
  fuzz::WriteFile(input, data, size);
  // Only a source libpng reads whole can be compared with its result.
  if (!tv::WhyNotSamePng(input, input).empty()) return 0;
  fuzz::WriteFile(output, result.bytes.data(), result.bytes.size());
  const std::string why = tv::WhyNotSamePng(input, output);
  if (!why.empty()) std::fprintf(stderr, "%s (%s)\n", why.c_str(), result.note.c_str());
  Check(why.empty(), "the result shows the source's picture");
  return 0;
}
