// libFuzzer target for the thorough GIF mode: load, the standard passes,
// the thorough choice, reload. Whatever the input: the chosen file loads
// again and is never larger than the input, and a planned file never fails
// the program's own check. Wherever the source defines one animation (by
// the giflib reference renderer, independent of the program's screen
// model) and the program checked its choice, the chosen file shows it (a
// standard result it could not check is the GIF path target's to judge).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "base/limits.h"
#include "gif/gif_document.h"
#include "gifopt/optimized_save.h"
#include "gifopt/thorough/thorough_gif.h"
#include "support/gif_render_reference.h"

namespace {

// Small limits keep every input fast (as the GIF path's target): frames of
// up to 16K pixels, 1 MiB of memory per document, which also bounds the
// thorough mode's screens (to about 20K pixels).
constexpr std::int64_t kMaxPixels = 1 << 14;
constexpr std::int64_t kMaxDocumentBytes = 1 << 20;
constexpr std::int64_t kMaxComposedPixels = 256 << 10;

[[noreturn]] void Fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tv::SetMaxFramePixels(kMaxPixels);
  tv::SetMaxDocumentBytes(kMaxDocumentBytes);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  tv::cGIF doc;
  if (!doc.LoadFromStream(bytes) || !doc.LoadRefusal().empty()) return 0;
  std::vector<std::uint8_t> standard;
  const bool haveStandard = tv::OptimizeGifDocument(doc, 0, false, true, true) && doc.SaveToStream(standard);
  const tv::ThoroughResult r = tv::ChooseThoroughResult(bytes, haveStandard ? &standard : nullptr);
  if (r.checkFailed) Fail("a planned file failed the program's check", r.note);
  if (r.bytes.size() > size) Fail("the result is larger than the input", std::to_string(r.bytes.size()));
  if (r.choice == tv::ThoroughChoice::Source) {
    if (r.bytes != std::vector<std::uint8_t>(bytes.begin(), bytes.end())) Fail("kept bytes differ", "");
    return 0;
  }
  if (!r.checked) return 0;
  tv::cGIF back;
  if (!back.LoadFromStream(r.bytes)) Fail("the written file does not load again", r.note);

  const tvtest::GifTimeline source = tvtest::BuildTimeline(bytes, 0, kMaxPixels, kMaxComposedPixels);
  if (!source.info.Unambiguous() || source.info.endedEarly) return 0;
  const tvtest::GifTimeline result = tvtest::BuildTimeline(r.bytes, 0, kMaxPixels, kMaxComposedPixels);
  if (result.info.failed) return 0;  // past the reference's own budget
  const std::string diff = tvtest::CompareTimelines(source, result);
  if (!diff.empty()) Fail("the result shows a different animation than the source", diff + " (" + r.note + ")");
  return 0;
}
