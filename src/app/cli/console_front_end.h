// The console as a front end of the reduction engine: messages and error
// boxes go to stderr, progress to a line on stderr when it is a terminal,
// and each finished file to the report printer as it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cli/report_printer.h"
#include "app/engine/front_end.h"

namespace tv::cli {

class ConsoleFrontEnd : public FrontEnd {
 public:
  // showProgress: draw the progress line (only when stderr is a terminal).
  // quiet: leave out the run's closing "Done.".
  ConsoleFrontEnd(RunChoices choices, ReportPrinter& printer, bool showProgress, bool quiet = false);

  RunChoices Choices() override { return choices_; }
  void ShowMessage(const std::string& text) override;
  void ShowErrorBox(const ErrorBoxInfo& info) override;
  void SetProgressValue(double value) override;
  double ProgressValue() override { return progress_; }
  void SetProgressText(const std::string& text) override;
  std::string ProgressText() override { return progressText_; }
  void YieldToEventLoop() override {}
  void SetPointer(Pointer pointer) override { pointer_ = pointer; }
  Pointer GetPointer() override { return pointer_; }
  Previews& BmpPreviews() override { return previews_; }
  void FileFinished(const FileReport& report) override;
  // A termination signal (StopOnTerminationSignals) stops the run. Safe
  // from any thread.
  bool StopRequested() override;

  // The number of files of the run, for the progress line's "n/N".
  void SetFileCount(std::int32_t count) { fileCount_ = count; }
  // Removes the progress line for good (before the total is printed).
  void EndProgress();

  const std::vector<std::string>& messages() const { return messages_; }

 private:
  void DrawProgress();
  void ClearProgress();
  std::string TimeLeftText() const;

  RunChoices choices_;
  ReportPrinter& printer_;
  bool showProgress_;
  bool quiet_;
  bool progressShown_ = false;
  double progress_ = 0;
  std::string progressText_ = "Progress Bar";
  std::int32_t fileCount_ = 0;
  std::int32_t filesDone_ = 0;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  Pointer pointer_ = Pointer::Default;
  OwnedPreviews previews_;
  std::vector<std::string> messages_;
};

}  // namespace tv::cli
