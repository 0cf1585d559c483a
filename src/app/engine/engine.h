// The reduction run: walks the file list, picks each file's path by its
// extension, derives the output path and reports progress through the
// front end. One engine object lives as long as its front end; its busy
// flag refuses a second run started from inside the first.
#pragma once

#include <cstdint>
#include <string>

#include "app/engine/front_end.h"
#include "app/engine/png_path.h"

namespace tv {

struct EngineOptions {
  PngToolConfig png;
  // Every file is reduced as usual, but its result is written to a private
  // work folder, measured for the report and removed: nothing is written
  // to the output folders and no original is touched.
  bool dryRun = false;
};

inline constexpr const char* kMsgNoFilesAdded = "No files added.";
inline constexpr const char* kMsgFolderDoesNotExist = "Folder does not exist. Please select another folder.";
inline constexpr const char* kMsgDone = "Done.";
// The closing message of a run the user stopped.
inline constexpr const char* kMsgStopped = "Stopped.";
inline constexpr const char* kMsgErrorLoadingGif = "Error loading gif file: ";

class ReductionEngine {
 public:
  explicit ReductionEngine(EngineOptions options = {});

  // One run over the list (the window's "Start Reducing"). Returns at
  // once when a run is going on.
  void Run(FrontEnd& ui, const ItemList& list);
  // True while a run is going on (the window keeps its event loop alive
  // during one, so a second start can reach the engine).
  bool Running() const { return running_; }
  // The same run with the files shared out among `workers` threads
  // (trimvane-cli -j). Each worker has its own surfaces, GIF document and
  // PNG work folder; the front end is called from this thread only, each
  // file's messages and report together, in the order the files end
  // (StopRequested aside: the workers ask it, so it must be safe to call
  // from any thread). Files that share a source or output path are done
  // in list order by one worker. workers <= 1 is the single-threaded run.
  void RunParallel(FrontEnd& ui, const ItemList& list, int workers);

  const EngineOptions& options() const { return options_; }
  void setOptions(EngineOptions options) { options_ = std::move(options); }

 private:
  EngineOptions options_;
  bool running_ = false;
};

// The output path of one file: the chosen folder (saveToFolder) or the
// source's own folder (saveInPlace), the base name and the type's
// lower-case extension, with doubled separators collapsed. With neither
// set the chosen folder is used, as with saveToFolder. In place, a name that differs from the
// source's only in letter case (photo.JPG, photo.jpg) is the source's own:
// the result replaces the source, never a file of the other spelling.
// subFolder (with a chosen folder only) is a relative folder path below the
// chosen folder, for a run that keeps the scanned sub-folders.
std::string OutputPathFor(const RunChoices& choices, const std::string& sourcePath, const std::string& baseName,
                          const std::string& typeExtension, const std::string& subFolder = {});

}  // namespace tv
