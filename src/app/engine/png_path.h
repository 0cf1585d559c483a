// The PNG path: a work copy of the file is recompressed by OptiPNG and
// copied to the output.
//
// Each run works in a private work folder of its own, so two runs never
// share a work file. OptiPNG is the
// installed program, found on PATH or at a path the user sets; nothing is
// ever run from a temporary folder, and what runs is the file that was
// checked. A tool runs under an address-space limit derived from the
// memory limit, optionally a time limit, and its result is used only when
// libpng decodes it to the same picture as the source.
#pragma once

#include <cstdint>
#include <string>

#include "process/checked_program.h"
#include "process/work_folder.h"
#include "app/engine/front_end.h"
#include "app/engine/path_result.h"

namespace tv {

struct PngToolConfig {
  std::string optipng;    // path to OptiPNG; empty: look it up on PATH
  std::string converter;  // optional converter run before OptiPNG; empty: skipped
  double timeoutSeconds = 0;  // > 0: a tool still running after this long is stopped
};

// Address space a tool may take beyond the memory limit of one file: its
// code, libraries and buffers (OptiPNG itself needs about 5 MiB besides
// the picture).
inline constexpr std::int64_t kToolAddressSpaceHeadroom = std::int64_t{256} << 20;

// Name of the work file inside the run's work folder.
inline constexpr const char* kPngWorkFileName = "current.png";
// Report texts for a PNG file that was copied through without OptiPNG.
inline constexpr const char* kMsgOptiPngNotFound = "OptiPNG not found; copied unchanged";
inline constexpr const char* kMsgOptiPngNotStarted = "OptiPNG could not be started; copied unchanged";
// The note of a file the run was stopped on while it was in hand: nothing
// of it was written.
inline constexpr const char* kMsgPngStopped = "not done: the run was stopped while OptiPNG worked on it";
inline constexpr const char* kMsgPngStoppedZopfli = "not done: the run was stopped while Zopfli worked on it";

// The run's choices that change what the PNG path writes; both off: the
// path writes what OptiPNG makes (or the source), as it always has.
struct PngFileChoices {
  // After OptiPNG, the chosen file's image data is recompressed with
  // Zopfli for a few filter choices, and the smaller file is written.
  bool thorough = false;
  // The result keeps the source's text, time and EXIF chunks: where the
  // tools dropped or changed them, the source's are put back.
  bool keepMetadata = false;
};

class PngPath {
 public:
  explicit PngPath(PngToolConfig config);
  ~PngPath();  // removes the work folder if the run did not
  PngPath(const PngPath&) = delete;
  PngPath& operator=(const PngPath&) = delete;

  // Start of a run: finds the tools and tells the user once which one is
  // missing. The work folder is made at the first PNG file, so runs
  // without one leave nothing in the temporary folder.
  void BeginRun(FrontEnd& ui);
  // One file: work copy, converter, OptiPNG, copy back to outputPath.
  // Done when OptiPNG's result was written. A file OptiPNG could not work
  // on is still copied through (CopiedUnchanged), or in place left as it
  // is (LeftAsItIs), when it could be read; the note says why it was not
  // reduced. Failed when nothing could be written. A stop asked for while
  // the tools run abandons the file: Stopped with kMsgPngStopped, and
  // nothing is written. With choices.thorough, a Done result's note says
  // when Zopfli's file won.
  PathResult ReduceFile(FrontEnd& ui, const std::string& source, const std::string& outputPath, std::int32_t itemCount,
                        const PngFileChoices& choices = {});
  // End of a run: removes the work folder.
  void EndRun();

  // The run's work folder; empty before the first PNG file and after EndRun.
  const std::string& workFolder() const { return workFolder_.path(); }

 private:
  void TellMissingToolsOnce(FrontEnd& ui);

  PngToolConfig config_;
  std::string optipng_;       // resolved OptiPNG; empty when it cannot be used
  CheckedProgram optipngProgram_;  // the checked, open OptiPNG
  std::string optipngWhy_;    // why not, for the message
  const char* optipngNote_ = kMsgOptiPngNotFound;  // report text while optipng_ is empty
  std::string converter_;     // resolved converter; empty: step skipped
  CheckedProgram converterProgram_;
  std::string converterWhy_;  // why a configured converter is skipped
  bool told_ = false;
  WorkFolder workFolder_;
};


}  // namespace tv
