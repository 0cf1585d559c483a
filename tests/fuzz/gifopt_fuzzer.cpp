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

std::vector<std::uint8_t> ReadBack(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    std::uint8_t buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

// Two oracles. The passes must never change what the reader and writer show
// on their own: the document saved without passes and the optimised one
// render alike. And with TV_GIFOPT_FUZZ_STRICT set, the optimised file must
// render like the source itself (this also catches reader and writer
// differences).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  static const bool strict = std::getenv("TV_GIFOPT_FUZZ_STRICT") != nullptr;
  tv::cGIF plain;
  plain.SetLoadLimits(kMaxPixels, kMaxPixels * 8);
  if (!plain.LoadFromStream(bytes) || !plain.LoadRefusal().empty()) return 0;
  const std::string out = OutputPath();
  std::error_code ec;
  std::filesystem::remove(out, ec);
  if (!plain.Save(out)) return 0;
  const std::vector<std::uint8_t> plainBytes = ReadBack(out);

  tv::cGIF doc;
  doc.SetLoadLimits(kMaxPixels, kMaxPixels * 8);
  if (!doc.LoadFromStream(bytes)) Fail("second load differs", "");
  std::filesystem::remove(out, ec);
  if (!tv::pvSaveOptimizedTmpGIF(doc, out, 0, false, true, true)) Fail("optimised save failed", "");
  const std::vector<std::uint8_t> written = ReadBack(out);
  tv::cGIF back;
  back.SetLoadLimits(kMaxPixels, kMaxPixels * 8);
  if (!back.LoadFromStream(written)) Fail("the written file does not load again", "");

  const tvtest::GifTimeline before = tvtest::BuildTimeline(plainBytes, 0, kMaxPixels);
  const tvtest::GifTimeline after = tvtest::BuildTimeline(written, 0, kMaxPixels);
  if (before.info.Unambiguous() && !before.info.endedEarly) {
    const std::string diff = tvtest::CompareTimelines(before, after);
    if (!diff.empty()) Fail("the passes changed the animation", diff);
  }
  if (strict) {
    const tvtest::GifTimeline source = tvtest::BuildTimeline(bytes, 0, kMaxPixels);
    if (source.info.Unambiguous() && !source.info.endedEarly) {
      const std::string diff = tvtest::CompareTimelines(source, after);
      if (!diff.empty()) Fail("optimised file shows a different animation than the source", diff);
    }
  }
  return 0;
}
