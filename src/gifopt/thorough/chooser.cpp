// ChooseThoroughResult: the planned file, the standard result or the
// source's own bytes, each used only once it is known to show the source's
// animation.
#include <atomic>
#include <string>
#include <utility>

#include "gifopt/thorough/thorough_gif.h"
#include "gifopt/thorough/work_limits.h"

namespace tv {
namespace {

std::atomic<ThoroughFault> gFault{nullptr};

bool Smaller(const std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> source) {
  return bytes.size() < source.size();
}

// Whether bytes show what the source shows.
bool Shows(const ScreenTimeline& shown, const std::vector<std::uint8_t>& bytes, const ScreenLimits& limits) {
  return CompareScreenTimelines(shown, BuildScreenTimeline(bytes, limits)).empty();
}

ThoroughResult& UseSource(ThoroughResult& result, std::span<const std::uint8_t> source, std::string note) {
  result.choice = ThoroughChoice::Source;
  result.bytes.assign(source.begin(), source.end());
  result.note = std::move(note);
  result.checked = true;
  return result;
}

// Nothing to check against (the source does not define one animation):
// the standard result, as without the mode.
ThoroughResult Unchecked(std::span<const std::uint8_t> source, const ThoroughPlan& plan,
                         const std::vector<std::uint8_t>* standardResult) {
  ThoroughResult result;
  const std::string why = (plan.why.empty() ? std::string("the source does not define one animation") : plan.why) +
                          "; the standard result is used";
  if (standardResult && Smaller(*standardResult, source)) {
    result.choice = ThoroughChoice::Standard;
    result.bytes = *standardResult;
    result.note = why;
    return result;
  }
  return UseSource(result, source, "nothing smaller than the source was found; the original's bytes are kept");
}

// What the report says before the choice when the plan was not used.
std::string WhyNotPlanned(const ThoroughResult& result, const ThoroughPlan& plan) {
  if (result.checkFailed) return "the thorough result did not show the same animation; ";
  if (!plan.bytes && !plan.notSmaller) return "no thorough plan (" + plan.why + "); ";
  return {};
}

}  // namespace

void SetThoroughFaultForTesting(ThoroughFault fault) { gFault.store(fault); }

ThoroughResult ChooseThoroughResult(std::span<const std::uint8_t> source,
                                    const std::vector<std::uint8_t>* standardResult, bool standardNotSmaller) {
  const auto given = [&] { return StandardResult{standardResult, standardNotSmaller}; };
  return ChooseThoroughResult(source, given, standardResult ? static_cast<std::int64_t>(standardResult->size()) : 0);
}

ThoroughResult ChooseThoroughResult(std::span<const std::uint8_t> source,
                                    const std::function<StandardResult()>& standard, std::int64_t heldBytes) {
  const ScreenLimits limits = thorough::LimitsForThorough();
  // The plan composes the source first; its timeline is what every
  // result is checked against.
  ThoroughPlan plan = PlanThoroughGif(source, heldBytes);
  const StandardResult made = standard();
  const std::vector<std::uint8_t>* standardResult = made.bytes;
  const ScreenTimeline& shown = plan.source;
  if (!shown.info.Unambiguous()) return Unchecked(source, plan, standardResult);

  ThoroughResult result;
  bool planShown = false;
  if (plan.bytes) {
    if (ThoroughFault fault = gFault.load()) fault(*plan.bytes);
    planShown = Shows(shown, *plan.bytes, limits);
    result.checkFailed = !planShown;
  }
  // A plan given up at the source's size is larger than anything else
  // that could be chosen: it stands as a plan that is not smaller.
  const bool planStands = planShown || plan.notSmaller;
  const std::size_t planSize = plan.bytes ? plan.bytes->size() : SIZE_MAX;
  // The standard result is checked only where it would be chosen.
  const bool standardWins = standardResult && (!planStands || standardResult->size() < planSize);
  const std::string why = WhyNotPlanned(result, plan);
  if (standardWins && Shows(shown, *standardResult, limits)) {
    if (!Smaller(*standardResult, source))
      return UseSource(result, source, why + "nothing smaller than the source; the original's bytes are kept");
    result.choice = ThoroughChoice::Standard;
    result.bytes = *standardResult;
    result.note = why.empty() ? "the standard result was smaller" : why + "the standard result is used";
    result.checked = true;
    return result;
  }
  if (planStands) {
    if (!plan.bytes || !Smaller(*plan.bytes, source))
      return UseSource(result, source, "nothing smaller than the source; the original's bytes are kept");
    result.choice = ThoroughChoice::Thorough;
    result.bytes = std::move(*plan.bytes);
    result.checked = true;
    return result;
  }
  if (made.notSmaller)
    return UseSource(result, source, why + "nothing smaller than the source; the original's bytes are kept");
  return UseSource(result, source, why + "no checked result; the original's bytes are kept");
}

}  // namespace tv
