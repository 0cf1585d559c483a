#include "gifopt/fidelity_support.h"

#include "gif/gif_document.h"
#include "gifopt/optimized_save.h"
#include "support/test_support.h"

namespace tvtest {

FidelityResult OptimiseAndCompare(const std::vector<std::uint8_t>& bytes, const std::filesystem::path& work, int eOM,
                                  bool secondPalettePass) {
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
  r.saved = tv::pvSaveOptimizedTmpGIF(doc, out.string(), eOM, secondPalettePass, true, true);
  if (!r.saved) return r;
  const auto written = ReadAll(out);
  r.resultBytes = written.size();
  r.result = BuildTimeline(written);
  r.difference = CompareTimelines(r.source, r.result);
  return r;
}

}  // namespace tvtest
