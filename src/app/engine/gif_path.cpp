#include "app/engine/gif_path.h"

#include "base/error.h"
#include "base/safe_write.h"
#include "base/source_file.h"
#include "gif/gif_document.h"
#include "gifopt/optimized_save.h"

namespace tv {

// The run keeps one document for all its GIF files; each load replaces its
// whole content.
struct GifPath::Impl {
  cGIF document;
  std::vector<std::uint8_t> source;  // the file's bytes, for the thorough mode
};

GifPath::GifPath() : impl_(std::make_unique<Impl>()) {}
GifPath::~GifPath() = default;

bool GifPath::LoadFromFile(const std::string& path, bool keepSource) {
  // A FIFO or a device is refused saying what it is; the document's own
  // load (which never opens one) would only say that it failed.
  RefuseNonRegularFile(path);
  impl_->source.clear();
  impl_->source.shrink_to_fit();
  bool loaded = false;
  bool read = false;
  if (keepSource) {
    // Read once: the document and the thorough plan see the same bytes.
    try {
      impl_->source = ReadSourceFile(path);
      read = true;
    } catch (const Error&) {
      // The document's own load says what the standard path says.
    }
  }
  if (read) loaded = !impl_->source.empty() && impl_->document.LoadFromStream(impl_->source);
  else loaded = impl_->document.LoadFromFile(path);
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

bool GifPath::SaveThorough(const std::string& outputPath, bool writeSourceBytes, ThoroughResult& outcome) {
  std::vector<std::uint8_t> standard;
  const bool haveStandard = OptimizeGifDocument(impl_->document, 0, false, true, true) &&
                            impl_->document.SaveToStream(standard);
  impl_->document.Destroy();  // its memory is not needed for the plan
  outcome = ChooseThoroughResult(impl_->source, haveStandard ? &standard : nullptr);
  standard = {};
  impl_->source = {};
  if (outcome.choice == ThoroughChoice::Source && !writeSourceBytes) return true;
  try {
    WriteFileAtomically(outputPath, outcome.bytes);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tv
