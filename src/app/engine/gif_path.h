// The GIF path: the run's one GIF document, loaded per file, optimised and
// written.
#pragma once

#include <memory>
#include <string>

#include "gifopt/thorough/thorough_gif.h"

namespace tv {

class GifPath {
 public:
  GifPath();
  ~GifPath();
  GifPath(const GifPath&) = delete;
  GifPath& operator=(const GifPath&) = delete;

  // Replaces the document with the file; false when the reader refuses it.
  // With keepSource the file's bytes are kept for SaveThorough. With
  // keepMetadata the file's comments and XMP blocks go into every result
  // (after the looping extension, in their order in the file); without
  // it results have neither.
  bool LoadFromFile(const std::string& path, bool keepSource = false, bool keepMetadata = false);
  // Optimises the loaded document with the run's settings and writes it;
  // the result of the save (false when a step or the save failed).
  bool SaveOptimized(const std::string& outputPath);
  // The thorough mode (after a load with keepSource): the standard result
  // is made in memory, and the bytes ChooseThoroughResult picks are
  // written, except the source's own when writeSourceBytes is false (the
  // output is the source). False when writing failed.
  bool SaveThorough(const std::string& outputPath, bool writeSourceBytes, ThoroughResult& outcome);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tv
