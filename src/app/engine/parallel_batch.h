// Pieces of a run that reduces several files at once (trimvane-cli -j):
// a front end that records what one worker's file shows, a fixed copy of
// the list, the grouping that keeps files sharing a path in list order on
// one worker, and the hand-over of finished files as they end.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/front_end.h"

namespace tv::parallel {

// A plain message or an error box, as a worker's file showed it.
struct Shown {
  bool errorBox = false;
  std::string message;
  ErrorBoxInfo box;
};

// Everything one list item produced, to be passed on when it ends.
struct ItemOutcome {
  FileReport report;
  std::vector<Shown> shown;
};

// The front end of one worker: the user's choices as they were when the
// run started, its own preview surfaces, and a record of what its current
// file shows. Progress, pointer and event loop belong to the window's
// thread and are not touched from here.
class WorkerFrontEnd : public FrontEnd {
 public:
  explicit WorkerFrontEnd(RunChoices choices) : choices_(std::move(choices)) {}

  RunChoices Choices() override { return choices_; }
  void ShowMessage(const std::string& text) override { shown_.push_back({false, text, {}}); }
  void ShowErrorBox(const ErrorBoxInfo& info) override { shown_.push_back({true, {}, info}); }
  void SetProgressValue(double value) override { progress_ = value; }
  double ProgressValue() override { return progress_; }
  void SetProgressText(const std::string& text) override { progressText_ = text; }
  std::string ProgressText() override { return progressText_; }
  void YieldToEventLoop() override {}
  void SetPointer(Pointer pointer) override { pointer_ = pointer; }
  Pointer GetPointer() override { return pointer_; }
  Previews& BmpPreviews() override { return previews_; }
  void FileFinished(const FileReport& report) override;
  bool StopRequested() override { return stopRequested && stopRequested(); }

  // Called with each finished file and what it showed.
  std::function<void(ItemOutcome)> onFinished;
  // Whether the run is to stop (asked from this worker's thread).
  std::function<bool()> stopRequested;
  // Drops what was shown outside a file (worker start and end).
  void Forget() { shown_.clear(); }

 private:
  RunChoices choices_;
  std::vector<Shown> shown_;
  double progress_ = 0;
  std::string progressText_;
  Pointer pointer_ = Pointer::Default;
  OwnedPreviews previews_;
};

// The list as read once at the start, so workers never call into the
// window's list. An item that could not be read raises again here.
class SnapshotList : public ItemList {
 public:
  SnapshotList(std::vector<std::optional<std::string>> items, std::vector<std::string> roots,
               std::vector<std::string> skipReasons = {})
      : items_(std::move(items)), roots_(std::move(roots)), skipReasons_(std::move(skipReasons)) {}
  std::int32_t Count() const override { return static_cast<std::int32_t>(items_.size()); }
  std::string Item(std::int32_t index) const override;
  std::string ScanRoot(std::int32_t index) const override;
  std::string SkipReason(std::int32_t index) const override;

 private:
  std::vector<std::optional<std::string>> items_;
  std::vector<std::string> roots_;
  std::vector<std::string> skipReasons_;
};

// Groups of 0-based item positions. Items that name a common path (the
// source of one, the output of another, or the same output) land in one
// group, in list order, so one worker does them one after the other as
// the single-threaded run would. Groups are ordered by their first item.
std::vector<std::vector<std::int32_t>> GroupBySharedPaths(const std::vector<std::vector<std::string>>& pathsOfItem);

// Finished items, handed from the workers to the thread that reports them
// in the order they end.
class FinishedOutcomes {
 public:
  void Put(ItemOutcome outcome);
  // Waits until an item is finished and takes the earliest one.
  ItemOutcome Take();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<ItemOutcome> finished_;
};

// The worker count for -j with no number: the processors this process may
// run on.
int DefaultWorkerCount();

}  // namespace tv::parallel
