// PlanThoroughGif: the plan made from the survey, picture by picture, as
// the source is composed a second time.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "base/limits.h"
#include "gif/gif_blocks.h"
#include "gif/gif_document.h"
#include "gifopt/thorough/canvas_areas.h"
#include "gifopt/thorough/frame_coder.h"
#include "gifopt/thorough/frame_writer.h"
#include "gifopt/thorough/global_palette.h"
#include "gifopt/thorough/survey.h"
#include "gifopt/thorough/thorough_gif.h"
#include "gifopt/thorough/work_limits.h"

namespace tv {
namespace thorough {
namespace {

// One way of disposing of the pending picture, and what the next frame
// then costs.
struct Option {
  int disposal;
  View state;
  Area region;   // where the state may differ from next, with
  Rect region2;  // this besides
  Image image;
  Image redrawn;  // the pending image again, for a larger cleared area
  std::size_t cost = 0;
  Rect rect;  // what the next frame must cover
};

// Follows the second composition of the source picture by picture. The
// last picture is held pending, not yet written, since its disposal
// depends on the next one. Canvases: before = the screen the pending frame
// is drawn over, target = what it shows, next = the picture after it. Work
// is done only where pictures change: next differs from target only in the
// source's changed rectangle, target from before only in the pending
// frame's rectangle.
class PictureSequence {
 public:
  PictureSequence(const SourceSurvey& survey, bool still, FrameCoder& coder, FrameWriter& writer, int W, int H)
      : survey_(survey),
        still_(still),
        coder_(coder),
        writer_(writer),
        W_(W),
        before_(W * static_cast<std::size_t>(H)),
        target_(before_.size()),
        next_(before_.size()) {}
  // For each composed frame; false stops the composition.
  bool Add(const ScreenFrame& frame);
  // Writes the last picture; whether every picture was planned and written.
  bool Finish() {
    return !failed_ && havePending_ && pictureAt_ == survey_.pictures.size() &&
           writer_.Add(std::move(pendingImage_), kKeep, pendingDelay_);
  }
  bool failed() const { return failed_; }

 private:
  bool Fail() { return failed_ = true, false; }
  bool Start(const Area& d, int delay);
  bool Follow(const Area& d, int delay);
  void Clearance(const Area& d, const Rect& rp, Rect& grow, bool& restorable) const;
  bool MakeOptions(const Area& d, const Rect& rp, const Rect& cleared, bool keepable, bool restorable,
                   std::vector<Option>& options);
  Option* Cheapest(std::vector<Option>& options);

  const SourceSurvey& survey_;
  bool still_;
  FrameCoder& coder_;
  FrameWriter& writer_;
  int W_;
  Canvas before_, target_, next_;
  Image pendingImage_;
  int pendingDelay_ = 0;
  bool havePending_ = false;
  bool failed_ = false;
  std::size_t pictureAt_ = 0;
  Area changed_;  // where next may differ from target
};

bool PictureSequence::Add(const ScreenFrame& frame) {
  changed_.Add(frame);
  const auto& pictures = survey_.pictures;
  if (pictureAt_ >= pictures.size() || frame.index != pictures[pictureAt_].firstImage) return true;
  const int delay = still_ ? 0 : pictures[pictureAt_].delayCs;
  ++pictureAt_;
  const Area d = std::exchange(changed_, Area{});
  for (const Rect& r : d) CopyRect(frame.screen, next_, r, W_);
  return havePending_ ? Follow(d, delay) : Start(d, delay);
}

// The first picture: everything outside d is still transparent in next,
// as in before.
bool PictureSequence::Start(const Area& d, int delay) {
  const View empty{&before_, {}};
  pendingImage_ = coder_.Plan(empty, next_, coder_.Changes(empty, next_, Pieces(d, {})));
  if (!pendingImage_.ok) return Fail();
  for (const Rect& r : d) CopyRect(next_, target_, r, W_);
  pendingDelay_ = delay;
  havePending_ = true;
  return true;
}

// Writes the pending picture with the disposal that makes the next frame
// cheapest, and makes the next picture the pending one.
bool PictureSequence::Follow(const Area& d, int delay) {
  const Rect rp = pendingImage_.rect;
  Rect grow;
  bool restorable = true;
  Clearance(d, rp, grow, restorable);
  const Rect cleared = Union(rp, grow);
  std::vector<Option> options;
  if (!MakeOptions(d, rp, cleared, grow.Empty(), restorable, options)) return Fail();
  Option* best = Cheapest(options);
  if (!best) return Fail();
  if (!writer_.Add(std::move(best->redrawn.ok ? best->redrawn : pendingImage_), best->disposal, pendingDelay_))
    return Fail();
  // The screen the next picture is drawn over, then the next picture.
  if (best->disposal == kKeep) {
    CopyRect(target_, before_, rp, W_);
  } else if (best->disposal == kClear) {
    CopyRect(target_, before_, cleared, W_);
    ZeroRect(before_, cleared, W_);
  }
  for (const Rect& r : d) CopyRect(next_, target_, r, W_);
  pendingImage_ = std::move(best->image);
  pendingDelay_ = delay;
  return true;
}

// Pixels the next picture shows transparent over an opaque one: keeping
// the pending frame cannot show them (grow: their bounds); clearing must
// reach them; the screen before it must already have them to restore it.
// They can only lie where the next picture changed or the pending frame
// drew (each scanned on its own: the two may be far apart on a large
// screen).
void PictureSequence::Clearance(const Area& d, const Rect& rp, Rect& grow, bool& restorable) const {
  grow = Rect{};
  restorable = true;
  for (const Rect& area : Pieces(d, rp)) {
    for (int y = area.top; y < area.bottom; ++y) {
      const std::size_t row = static_cast<std::size_t>(y) * W_;
      const std::uint32_t* n = next_.data() + row;
      // Only transparent pixels of next matter: found by a plain search,
      // as most screens have few.
      for (int x = area.left; x < area.right; ++x) {
        x = static_cast<int>(std::find(n + x, n + area.right, 0u) - n);
        if (x == area.right) break;
        const std::size_t i = row + x;
        if (target_[i] != 0) grow = Union(grow, Rect{x, y, x + 1, y + 1});
        if (before_[i] != 0) restorable = false;
      }
    }
  }
}

// The disposals the pending picture may take, each with the rectangle the
// next frame must then cover; false when a redrawn pending image cannot
// be written.
bool PictureSequence::MakeOptions(const Area& d, const Rect& rp, const Rect& cleared, bool keepable, bool restorable,
                                  std::vector<Option>& options) {
  if (keepable) options.push_back({kKeep, View{&target_, {}}, d, {}, {}, {}, 0, {}});
  Option clear{kClear, View{&target_, cleared}, d, cleared, {}, {}, 0, {}};
  if (!(cleared == rp)) {
    clear.redrawn = coder_.Plan(View{&before_, {}}, target_, cleared);
    if (!clear.redrawn.ok) return false;
  }
  options.push_back(std::move(clear));
  if (restorable) options.push_back({kRestore, View{&before_, {}}, d, rp, {}, {}, 0, {}});
  for (Option& o : options) o.rect = coder_.Changes(o.state, next_, Pieces(o.region, o.region2));
  return true;
}

// The option whose frames cost least; null when none can be written.
// Where the frame can be kept, clearing or restoring is measured only when
// it leaves the next frame less to cover.
Option* PictureSequence::Cheapest(std::vector<Option>& options) {
  std::int64_t keptArea = INT64_MAX;
  for (const Option& o : options)
    if (o.disposal == kKeep) keptArea = std::int64_t{o.rect.Width()} * o.rect.Height();
  Option* best = nullptr;
  for (Option& o : options) {
    if (o.disposal != kKeep && std::int64_t{o.rect.Width()} * o.rect.Height() >= keptArea) continue;
    std::size_t other = o.redrawn.ok ? o.redrawn.estimate : pendingImage_.estimate;
    // A control block the pending frame would not need otherwise.
    if (o.disposal != kKeep && !pendingImage_.transparent && pendingDelay_ == 0) other += 8;
    // An option already dearer than the best is not measured to the end.
    const std::size_t limit = best ? (best->cost > other ? best->cost - other : 0) : SIZE_MAX;
    if (limit == 0) continue;
    o.image = coder_.Plan(o.state, next_, o.rect, limit);
    if (!o.image.ok) continue;
    o.cost = o.image.estimate + other;
    if (!best || o.cost < best->cost) best = &o;
  }
  return best;
}

// The source's memory, ThoroughWorkBytes and what the caller holds, against
// the file's memory budget, before anything is made; false (and why) when
// they do not fit.
bool ReserveWork(std::span<const std::uint8_t> source, std::int64_t heldBytes, ThoroughPlan& plan) {
  if (source.size() < 10) return true;
  const std::int64_t sourceBytes = static_cast<std::int64_t>(source.size());
  const GifLoadMeasure measure = cGIF().MeasureLoad(source);
  if (ReserveDocumentBytes(sourceBytes + heldBytes + ThoroughWorkBytes(sourceBytes, measure))) return true;
  plan.why = "the screen is too large for the thorough mode's memory";
  plan.source.info.failed = true;
  plan.source.info.message = plan.why;
  return false;
}

// Whether the survey can be planned (else why not). One screen throughout
// is a still: one frame, its time does not show.
bool Plannable(SourceSurvey& survey, bool& still, std::string& why) {
  const ScreenModelInfo& info = survey.timeline.info;
  if (!info.Unambiguous()) {
    why = "the source does not define one animation (" + info.message + ")";
    return false;
  }
  if (info.width <= 0 || info.height <= 0 || survey.pictures.empty()) {
    why = "the source shows nothing";
    return false;
  }
  still = survey.timeline.entries.size() == 1;
  if (still) {
    survey.pictures.resize(1);
    survey.pictureSets.resize(std::min<std::size_t>(survey.pictureSets.size(), 1));
    return true;
  }
  for (const Picture& p : survey.pictures)
    if (p.delayCs > 65535) {
      why = "a picture is shown longer than one frame can say";
      return false;
    }
  return true;
}

// The file: header, screen, the global table as far as frames use it, the
// looping block (not for a still), the frames and the trailer.
std::vector<std::uint8_t> PlannedFile(const FrameWriter& writer, const ScreenModelInfo& info, bool still,
                                      const std::vector<std::uint8_t>& frames) {
  std::vector<std::uint8_t> out;
  out.reserve(frames.size() + 1024);
  const bool loops = !still && info.loopCount.has_value();
  PutHeader(out, writer.anyControl() || loops);
  const FrameCoder& coder = writer.coder();
  const int globalBits = coder.WritesGlobal() ? coder.GlobalBits() : 0;
  PutScreenDescriptor(out, static_cast<std::uint16_t>(info.width), static_cast<std::uint16_t>(info.height),
                      ScreenDescriptorFlags(globalBits, false), 0, info.aspectByte);
  if (coder.WritesGlobal()) coder.GlobalTable(out);
  if (loops) PutLoopExtension(out, static_cast<std::uint16_t>(*info.loopCount));
  out.insert(out.end(), frames.begin(), frames.end());
  PutTrailer(out);
  return out;
}

}  // namespace
}  // namespace thorough

ThoroughPlan PlanThoroughGif(std::span<const std::uint8_t> source, std::int64_t heldBytes) {
  using namespace thorough;
  ThoroughPlan plan;
  const ScreenLimits limits = LimitsForThorough();
  if (!ReserveWork(source, heldBytes, plan)) return plan;
  SourceSurvey survey = Survey(source, limits);
  plan.source = survey.timeline;
  bool still = false;
  if (!Plannable(survey, still, plan.why)) return plan;
  const ScreenModelInfo& info = survey.timeline.info;
  const int W = info.width, H = info.height;

  FrameCoder coder(W, H, GlobalPalette(survey));
  survey.colors = {};
  // The plan is given up once it is as large as the source (it could not
  // be chosen): so it never holds more than the source and one frame.
  std::vector<std::uint8_t> frames;
  frames.reserve(source.size() + static_cast<std::size_t>(GifBlockBytesBound(std::int64_t{W} * H)));
  FrameWriter writer(coder, source.size(), W * static_cast<std::size_t>(H), frames);
  PictureSequence sequence(survey, still, coder, writer, W, H);
  // Composed again without hashes: the pictures are known by their first
  // image.
  ScreenLimits planLimits = limits;
  planLimits.hashes = false;
  const ScreenModelInfo second = ComposeScreens(
      source, [&](const ScreenFrame& frame) { return sequence.Add(frame); }, planLimits);
  bool complete = !second.failed && sequence.Finish();
  complete = writer.Finish() && complete;
  if (writer.notSmaller()) {
    plan.notSmaller = true;
    plan.why = "the plan was not smaller than the source";
    return plan;
  }
  if (!complete) {
    plan.why = sequence.failed() ? "a frame needs more than 256 colours" : "the source could not be composed again";
    return plan;
  }
  plan.bytes = PlannedFile(writer, info, still, frames);
  return plan;
}

}  // namespace tv
