#include "app/engine/gif_path.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "base/error.h"
#include "base/limits.h"
#include "base/safe_write.h"
#include "base/source_file.h"
#include "gif/gif_document.h"
#include "gif/gif_metadata.h"
#include "gifopt/optimized_save.h"

namespace tv {
namespace {

// What one GIF file takes at its peak, worked out from the file's bytes
// before the document is made, so that the whole of it is reserved from
// the shared budget at once and held until the file is done:
//  - reading: the file's bytes, the reader's copies and the frames;
//  - optimising: the frames and what the passes add (OptimizerWorkBytes);
//  - writing: the frames and one frame's blocks (Save writes frame by
//    frame);
//  - thorough: the file's bytes are kept throughout, and the standard
//    result is made in memory only up to the source's size; then the
//    frames are freed, and the plan takes ThoroughWorkBytes beside the
//    source and the standard result. Where the plan cannot fit the limit
//    only the rest is reserved (the plan then declines and the standard
//    result is used, as ChooseThoroughResult says).
// Returns the total to reserve; `needed` gets the part that must fit for
// the file not to be refused. `besidePlan`: when the total lets the
// standard result be made while the plan runs (the document, the passes
// and the plan held at once), what the plan is to count as held beside it
// and the source; else 0.
std::int64_t FileMemoryNeed(const GifLoadMeasure& m, std::int64_t fileBytes, bool thorough, std::int64_t& needed,
                            std::int64_t& besidePlan) {
  besidePlan = 0;
  const std::int64_t frames = m.frameBytes;
  const std::int64_t passes = OptimizerWorkBytes(m);
  const std::int64_t frameBlocks = GifBlockBytesBound(m.largestFramePixels);
  if (!thorough) {
    needed = frames + std::max({fileBytes + m.readingBytes, passes, frameBlocks});
    return needed;
  }
  const std::int64_t standard = fileBytes + frameBlocks;  // SaveToStream's buffer with a limit
  needed = fileBytes + frames + std::max({m.readingBytes, passes, standard});
  const std::int64_t plan = fileBytes + standard + ThoroughWorkBytes(fileBytes, m);
  if (DocumentWithinLimit(needed + plan)) {
    besidePlan = needed + standard;
    return needed + plan;
  }
  return DocumentWithinLimit(plan) ? std::max(needed, plan) : needed;
}


}  // namespace

// The run keeps one document for all its GIF files; each load replaces its
// whole content, and each save empties it again (its memory is reserved
// for that file only).
struct GifPath::Impl {
  cGIF document;
  std::vector<std::uint8_t> source;  // the file's bytes, for the thorough mode
  std::int64_t besidePlan = 0;      // > 0: the standard result may be made beside the plan
  std::vector<std::uint8_t> metadata;  // the file's comment and XMP blocks, when kept
};

GifPath::GifPath() : impl_(std::make_unique<Impl>()) {}
GifPath::~GifPath() = default;

bool GifPath::LoadFromFile(const std::string& path, bool keepSource, bool keepMetadata) {
  // A FIFO or a device is refused saying what it is; the document's own
  // load (which never opens one) would only say that it failed.
  RefuseNonRegularFile(path);
  impl_->source = {};
  impl_->metadata = {};
  impl_->besidePlan = 0;
  impl_->document.Destroy();
  // Read once: the measure, the document and the thorough plan see the
  // same bytes.
  std::vector<std::uint8_t> bytes;
  bool read = false;
  try {
    bytes = ReadSourceFile(path);
    read = true;
  } catch (const Error&) {
    // The document's own load says what the standard path says.
  }
  auto refuse = [&](const std::string& why) {
    impl_->document.Destroy();
    Raise(ErrorNumber::OutOfMemory, why + " (" + path + ")");
  };
  bool loaded = false;
  if (read) {
    // A frame left out for the size limits or the frame count would be
    // missing from the result: refuse the whole file, saying why, instead
    // of writing a shorter one. Known before anything is allocated.
    const GifLoadMeasure measure = impl_->document.MeasureLoad(bytes);
    if (!measure.refusal.empty()) refuse(measure.refusal);
    std::int64_t needed = 0;
    std::int64_t total =
        FileMemoryNeed(measure, static_cast<std::int64_t>(bytes.size()), keepSource, needed, impl_->besidePlan);
    // The kept blocks (never more than the file), held here and by the
    // document.
    if (keepMetadata) {
      needed += 2 * static_cast<std::int64_t>(bytes.size());
      total += 2 * static_cast<std::int64_t>(bytes.size());
    }
    // With several files at once this may wait for others to finish.
    if (!ReserveDocumentBytes(total)) refuse(DocumentTooLargeText(needed));
    loaded = !bytes.empty() && impl_->document.LoadFromStream(bytes);
  } else {
    loaded = impl_->document.LoadFromFile(path);
  }
  if (!impl_->document.LoadRefusal().empty()) refuse(impl_->document.LoadRefusal());
  if (loaded && keepMetadata) {
    CollectGifMetadata(bytes, impl_->metadata);
    impl_->document.SetLeadingBlocks(impl_->metadata);
  }
  if (keepSource) impl_->source = std::move(bytes);
  return loaded;
}

bool GifPath::SaveOptimized(const std::string& outputPath) {
  // The optimiser passes in the run's order and settings: difference mode
  // 0, no second palette pass, interlacing off, comments removed. Nothing
  // is written when a step before the save fails.
  const bool saved = pvSaveOptimizedTmpGIF(impl_->document, outputPath, 0, false, true, true);
  impl_->document.Destroy();
  return saved;
}

bool GifPath::SaveThorough(const std::string& outputPath, bool writeSourceBytes, ThoroughResult& outcome) {
  // The standard result only matters when it is smaller than the source:
  // it is made up to the source's size and no further. Where the memory
  // reserved allows, it is made on another thread while the plan runs.
  std::vector<std::uint8_t> standard;
  bool standardNotSmaller = false;
  bool haveStandard = false;
  auto makeStandard = [&] {
    haveStandard = OptimizeGifDocument(impl_->document, 0, false, true, true) &&
                   impl_->document.SaveToStream(standard, impl_->source.size(), standardNotSmaller);
    impl_->document.Destroy();  // its memory is not needed for the plan
  };
  std::exception_ptr makerError;
  // Declared after what it uses: however this is left, it is joined first.
  std::jthread maker;
  if (impl_->besidePlan > 0) {
    try {
      maker = std::jthread([&] {
        try {
          makeStandard();
        } catch (...) {
          makerError = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      // No thread: made first, as without the room.
    }
  }
  if (!maker.joinable()) {
    makeStandard();
    outcome = ChooseThoroughResult(impl_->source, haveStandard ? &standard : nullptr, standardNotSmaller);
  } else {
    outcome = ChooseThoroughResult(impl_->source, [&] {
      maker.join();
      if (makerError) std::rethrow_exception(makerError);
      return StandardResult{haveStandard ? &standard : nullptr, standardNotSmaller};
    }, impl_->besidePlan);
  }
  standard = {};
  // The planned file is made from what the source shows: the kept blocks
  // go in now (the standard result has them from the document). Where
  // that makes it no smaller than the source, the source is kept.
  if (outcome.choice == ThoroughChoice::Thorough && !impl_->metadata.empty() &&
      InsertGifMetadata(outcome.bytes, impl_->metadata) && outcome.bytes.size() >= impl_->source.size()) {
    outcome.choice = ThoroughChoice::Source;
    outcome.bytes = std::move(impl_->source);
    outcome.note = "nothing smaller than the source; the original's bytes are kept";
  }
  impl_->source = {};
  impl_->metadata = {};
  if (outcome.choice == ThoroughChoice::Source && !writeSourceBytes) return true;
  try {
    WriteFileAtomically(outputPath, outcome.bytes);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tv
