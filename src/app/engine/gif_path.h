// The GIF path: the run's one GIF document, loaded per file, optimised and
// written.
#pragma once

#include <memory>
#include <string>

namespace tv {

class GifPath {
 public:
  GifPath();
  ~GifPath();
  GifPath(const GifPath&) = delete;
  GifPath& operator=(const GifPath&) = delete;

  // Replaces the document with the file; false when the reader refuses it.
  bool LoadFromFile(const std::string& path);
  // Optimises the loaded document with the run's settings and writes it;
  // the result of the save (false when a step or the save failed).
  bool SaveOptimized(const std::string& outputPath);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tv
