// The console as a front end of the reduction engine: messages and error
// boxes go to stderr, progress to a bar on stderr when it is a terminal,
// and each finished file to the report.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/engine/front_end.h"

namespace tv::cli {

class ConsoleFrontEnd : public FrontEnd {
 public:
  ConsoleFrontEnd(RunChoices choices, bool showProgressBar);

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
  void FileFinished(const FileReport& report) override { reports_.push_back(report); }

  const std::vector<FileReport>& reports() const { return reports_; }
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  void DrawBar();
  void ClearBar();

  RunChoices choices_;
  bool showBar_;
  bool barShown_ = false;
  double progress_ = 0;
  std::string progressText_ = "Progress Bar";
  Pointer pointer_ = Pointer::Default;
  OwnedPreviews previews_;
  std::vector<FileReport> reports_;
  std::vector<std::string> messages_;
};

}  // namespace tv::cli
