// The PNG path: a work copy of the file is recompressed by OptiPNG and
// copied to the output.
#pragma once

#include <cstdint>
#include <string>

#include "app/engine/front_end.h"

namespace tv {

struct PngToolConfig {
  std::string optipng;    // path to OptiPNG; empty: look it up on PATH
  std::string converter;  // optional converter run before OptiPNG; empty: skipped
};

class PngPath {
 public:
  explicit PngPath(PngToolConfig config);
  ~PngPath();
  PngPath(const PngPath&) = delete;
  PngPath& operator=(const PngPath&) = delete;

  // Start of a run: prepares the tools and the private work folder.
  void BeginRun(FrontEnd& ui);
  // One file: work copy, tools, copy back to outputPath.
  void ReduceFile(FrontEnd& ui, const std::string& source, const std::string& outputPath, std::int32_t itemCount);
  // End of a run: removes the work folder.
  void EndRun();

 private:
  PngToolConfig config_;
};

}  // namespace tv
