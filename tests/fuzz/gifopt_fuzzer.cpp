// libFuzzer target for the GIF path: load, every optimiser pass as the run
// calls them, save, reload, and check that the result shows what the source
// showed, wherever the source defines one animation (the reference renderer
// finds no damaged image data and a colour table for every image). The
// files are written to memory: the point is the logic, not the disk.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "base/limits.h"
#include "gif/gif_document.h"
#include "gifopt/optimized_save.h"
#include "support/gif_render_reference.h"

namespace {

// Small limits keep every input fast: the point is the logic, not the size.
// Frames of up to 16K pixels (a 128 x 128 frame), 16 KiB of surfaces per
// document. The reference renderer composes the whole screen for every
// image, so it stops past 256K composed pixels (say, a file of thousands of
// tiny images on a large screen); such an input is only checked for memory
// errors and by the reload.
constexpr std::int64_t kMaxPixels = 1 << 14;
constexpr std::int64_t kMaxSurfaceBytes = 16 << 10;
constexpr std::int64_t kMaxComposedPixels = 256 << 10;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

tvtest::GifTimeline Timeline(std::span<const std::uint8_t> bytes) {
  return tvtest::BuildTimeline(bytes, 0, kMaxPixels, kMaxComposedPixels);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tv::SetMaxFramePixels(kMaxPixels);
  tv::SetMaxDocumentBytes(kMaxSurfaceBytes);
  return 0;
}

// Two oracles. The passes must never change what the reader and writer show
// on their own: the document saved without passes and the optimised one
// render alike. And with TV_GIFOPT_FUZZ_STRICT set, the optimised file must
// render like the source itself (this also catches reader and writer
// differences).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  static const bool strict = std::getenv("TV_GIFOPT_FUZZ_STRICT") != nullptr;
  tv::cGIF plain;
  if (!plain.LoadFromStream(bytes) || !plain.LoadRefusal().empty()) return 0;
  std::vector<std::uint8_t> plainBytes;
  if (!plain.SaveToStream(plainBytes)) return 0;

  // The run's optimise-and-save step, with the document written to memory.
  tv::cGIF doc;
  if (!doc.LoadFromStream(bytes)) Fail("second load differs", "");
  if (!tv::OptimizeGifDocument(doc, 0, false, true, true)) Fail("the passes failed", "");
  std::vector<std::uint8_t> written;
  if (!doc.SaveToStream(written)) Fail("optimised save failed", "");
  // The reader also counts its copy of the coded data against the budget;
  // a frame the source coded short (its end missing) is written whole, so
  // the reload may hold up to the written file's size more.
  tv::SetMaxDocumentBytes(kMaxSurfaceBytes + static_cast<std::int64_t>(written.size()));
  tv::cGIF back;
  const bool reloaded = back.LoadFromStream(written);
  tv::SetMaxDocumentBytes(kMaxSurfaceBytes);
  if (!reloaded) Fail("the written file does not load again", back.LoadRefusal());

  const tvtest::GifTimeline before = Timeline(plainBytes);
  const tvtest::GifTimeline after = Timeline(written);
  if (before.info.Unambiguous() && !before.info.endedEarly) {
    const std::string diff = tvtest::CompareTimelines(before, after);
    if (!diff.empty()) Fail("the passes changed the animation", diff);
  }
  if (strict) {
    const tvtest::GifTimeline source = Timeline(bytes);
    if (source.info.Unambiguous() && !source.info.endedEarly) {
      const std::string diff = tvtest::CompareTimelines(source, after);
      if (!diff.empty()) Fail("optimised file shows a different animation than the source", diff);
    }
  }
  return 0;
}
