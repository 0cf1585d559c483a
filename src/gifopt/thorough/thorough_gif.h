// The thorough way of writing a GIF file (trimvane-cli --thorough): the
// file is planned anew from what it shows (the screen model), choosing by
// encoded size among disposals, changed rectangles, transparency for
// unchanged pixels, palettes and code sizes. Its result is composed again
// and compared with the source before it is used; the standard result is
// the fallback, and the source's own bytes are used where nothing is
// smaller. The pieces: survey.h (the first pass), planner.cpp (the plan),
// chooser.cpp (the checked choice).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/gif_document.h"
#include "gif/screen_model.h"

namespace tv {

struct ThoroughPlan {
  std::optional<std::vector<std::uint8_t>> bytes;  // empty when no plan was made
  std::string why;                                 // why not, when empty
  ScreenTimeline source;                           // what the source shows
  // The plan was given up once it reached the source's size (it could
  // never be chosen); bytes is then empty.
  bool notSmaller = false;
};

// Memory the thorough choice takes besides the source and the standard
// result, for reserving it before anything is made: the canvases and the
// composition (a fixed number of bytes a screen pixel), the survey's
// bookkeeping per image and colour, one frame's coded blocks, the plan
// (given up at the source's size) with the file made of it, the
// composition's copy of an image's data, and the chosen bytes.
// measure: the source's (cGIF::MeasureLoad), for its screen, images and
// colour tables.
std::int64_t ThoroughWorkBytes(std::int64_t sourceBytes, const GifLoadMeasure& measure);

// Plans the file anew. No plan for a source that is damaged or ambiguous,
// past the composition limits or the memory budget, or whose pictures
// cannot be written with 256 colours a frame. The source and ThoroughWorkBytes
// are reserved from the thread's file budget (base/limits.h) with
// heldBytes more, what the caller holds besides (the standard result).
ThoroughPlan PlanThoroughGif(std::span<const std::uint8_t> source, std::int64_t heldBytes = 0);

enum class ThoroughChoice {
  Thorough,  // the planned file, checked
  Standard,  // the standard result (smaller, or the plan failed its check)
  Source,    // the source's own bytes: nothing checked was smaller
};

struct ThoroughResult {
  ThoroughChoice choice = ThoroughChoice::Source;
  std::vector<std::uint8_t> bytes;
  // Set when the planned file did not show the source's animation.
  bool checkFailed = false;
  // The bytes were found to show the source's animation (always so for the
  // planned file and the source's own bytes; the standard result is
  // checked too, except where the source could not be composed).
  bool checked = false;
  // What the report should say beside the result; empty when the planned
  // file was used.
  std::string note;
};

// The bytes to write for source: the smaller of the planned file and the
// standard result (when given), each used only when it shows the source's
// animation, or the source itself when neither is smaller than it.
// standardNotSmaller: there is a standard result, but it was given up at
// the source's size (cGIF::SaveToStream with a limit) and is not given.
ThoroughResult ChooseThoroughResult(std::span<const std::uint8_t> source,
                                    const std::vector<std::uint8_t>* standardResult, bool standardNotSmaller = false);

// The same with the standard result made meanwhile (on another thread):
// standard() is called once, after the plan, and gives it (null for none)
// with whether it was given up at the source's size. heldBytes: the memory
// the caller holds besides the source, as for PlanThoroughGif.
struct StandardResult {
  const std::vector<std::uint8_t>* bytes = nullptr;
  bool notSmaller = false;
};
ThoroughResult ChooseThoroughResult(std::span<const std::uint8_t> source,
                                    const std::function<StandardResult()>& standard, std::int64_t heldBytes);

// Tests only: changes the planned file before it is checked (a fault the
// check must catch). nullptr for none.
using ThoroughFault = void (*)(std::vector<std::uint8_t>&);
void SetThoroughFaultForTesting(ThoroughFault fault);

}  // namespace tv
