#include "app/engine/gif_path.h"

#include "base/error.h"
#include "base/source_file.h"
#include "gif/gif_document.h"
#include "gifopt/optimized_save.h"

namespace tv {

// The run keeps one document for all its GIF files; each load replaces its
// whole content.
struct GifPath::Impl {
  cGIF document;
};

GifPath::GifPath() : impl_(std::make_unique<Impl>()) {}
GifPath::~GifPath() = default;

bool GifPath::LoadFromFile(const std::string& path) {
  // A FIFO or a device is refused saying what it is; the document's own
  // load (which never opens one) would only say that it failed.
  RefuseNonRegularFile(path);
  const bool loaded = impl_->document.LoadFromFile(path);
  // A frame left out for the size limits or the frame count would be
  // missing from the result:
  // refuse the whole file, saying why, instead of writing a shorter one.
  if (!impl_->document.LoadRefusal().empty()) {
    const std::string why = impl_->document.LoadRefusal();
    impl_->document.Destroy();
    Raise(ErrorNumber::OutOfMemory, why + " (" + path + ")");
  }
  return loaded;
}

bool GifPath::SaveOptimized(const std::string& outputPath) {
  // The optimiser passes in the run's order and settings: difference mode
  // 0, no second palette pass, interlacing off, comments removed. Nothing
  // is written when a step before the save fails.
  return pvSaveOptimizedTmpGIF(impl_->document, outputPath, 0, false, true, true);
}

}  // namespace tv
