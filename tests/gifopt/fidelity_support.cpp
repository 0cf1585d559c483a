#include "gifopt/fidelity_support.h"

#include "gif/gif_document.h"
#include "gifopt/optimized_save.h"
#include "support/test_support.h"

namespace tvtest {

FidelityResult OptimiseAndCompare(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& work, int eOM,
                                  bool secondPalettePass, GifWriteMode mode) {
  FidelityResult r;
  r.sourceBytes = bytes.size();
  r.source = BuildTimeline(bytes);
  tv::cGIF doc;
  // As the GIF path: a file with a frame left out for the size limits is
  // refused whole.
  r.loaded = doc.LoadFromStream(bytes) && doc.LoadRefusal().empty();
  if (!r.loaded) return r;
  const std::filesystem::path out = work / "result.gif";
  std::error_code ec;
  std::filesystem::remove(out, ec);
  if (mode == GifWriteMode::Standard) {
    r.saved = tv::pvSaveOptimizedTmpGIF(doc, out.string(), eOM, secondPalettePass, true, true);
  } else {
    // As the GIF path's thorough mode: the standard result in memory, then
    // the choice.
    std::vector<std::uint8_t> standard;
    const bool haveStandard =
        tv::OptimizeGifDocument(doc, eOM, secondPalettePass, true, true) && doc.SaveToStream(standard);
    const tv::ThoroughResult t = tv::ChooseThoroughResult(bytes, haveStandard ? &standard : nullptr);
    r.choice = t.choice;
    r.thoroughCheckFailed = t.checkFailed;
    WriteAll(out, t.bytes);
    r.saved = true;
  }
  if (!r.saved) return r;
  const auto written = ReadAll(out);
  r.resultBytes = written.size();
  r.result = BuildTimeline(written);
  r.difference = CompareTimelines(r.source, r.result);
  return r;
}

}  // namespace tvtest

namespace tvtest {

std::string ThoroughPromises(const FidelityResult& r) {
  if (r.thoroughCheckFailed) return "the planned file failed the program's own check";
  if (r.resultBytes > r.sourceBytes)
    return "result of " + std::to_string(r.resultBytes) + " bytes is larger than its source of " +
           std::to_string(r.sourceBytes);
  return {};
}

}  // namespace tvtest
