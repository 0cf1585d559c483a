// libFuzzer target for the GIF path: load, every optimiser pass as the run
// calls them, save, reload, and check that the result shows what the source
// showed, wherever the source defines one animation (the reference renderer
// finds no damaged image data and a colour table for every image).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gif/gif_document.h"
#include "gifopt/optimized_save.h"
#include "support/gif_render_reference.h"

namespace {

// Small limits keep every input fast: the point is the logic, not the size.
constexpr std::int64_t kMaxPixels = 1 << 20;

std::string OutputPath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("gifopt_fuzz_" + std::to_string(getpid()) + ".gif")).string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  tv::cGIF doc;
  doc.SetLoadLimits(kMaxPixels, kMaxPixels * 8);
  if (!doc.LoadFromStream(bytes)) return 0;

  const tvtest::GifTimeline source = tvtest::BuildTimeline(bytes, 0, kMaxPixels);
  const std::string out = OutputPath();
  std::error_code ec;
  std::filesystem::remove(out, ec);
  if (!tv::pvSaveOptimizedTmpGIF(doc, out, 0, false, true, true)) return 0;

  std::vector<std::uint8_t> written;
  if (FILE* f = std::fopen(out.c_str(), "rb")) {
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) written.insert(written.end(), buf, buf + n);
    std::fclose(f);
  }
  tv::cGIF back;
  back.SetLoadLimits(kMaxPixels, kMaxPixels * 8);
  if (!back.LoadFromStream(written)) {
    std::fprintf(stderr, "the written file does not load again\n");
    std::abort();
  }
  if (source.info.Unambiguous() && !source.info.endedEarly) {
    const tvtest::GifTimeline result = tvtest::BuildTimeline(written, 0, kMaxPixels);
    const std::string diff = tvtest::CompareTimelines(source, result);
    if (!diff.empty()) {
      std::fprintf(stderr, "optimised file shows a different animation: %s\n", diff.c_str());
      std::abort();
    }
  }
  return 0;
}
