#include "app/cli/console_front_end.h"

#include <algorithm>

#include "app/cli/report.h"
#include "app/engine/engine.h"
#include "process/interrupt_cleanup.h"

namespace tv::cli {

ConsoleFrontEnd::ConsoleFrontEnd(RunChoices choices, ReportPrinter& printer, bool showProgress, bool quiet)
    : choices_(std::move(choices)), printer_(printer), showProgress_(showProgress), quiet_(quiet) {}

void ConsoleFrontEnd::ShowMessage(const std::string& text) {
  ClearProgress();
  messages_.push_back(text);
  if (quiet_ && (text == kMsgDone || text == kMsgStopped)) return;
  // Messages name files; a name must not break the line or reach the
  // terminal as commands.
  std::fprintf(stderr, "%s\n", EscapeControlCharacters(text).c_str());
}

void ConsoleFrontEnd::ShowErrorBox(const ErrorBoxInfo& info) {
  ClearProgress();
  messages_.push_back(FormatErrorBox(info));
  // A console gets one line: what failed and where. The window's request for
  // a screenshot means nothing here. The description may name a file, so it
  // is escaped.
  std::fprintf(stderr, "%s: %s (in %s.%s at line %d)\n", kErrorBoxCaption,
               EscapeControlCharacters(info.description).c_str(), info.module.c_str(), info.procedure.c_str(),
               info.line);
}

void ConsoleFrontEnd::SetProgressValue(double value) {
  progress_ = value;
  DrawProgress();
}

void ConsoleFrontEnd::SetProgressText(const std::string& text) {
  progressText_ = text;
  DrawProgress();
}

void ConsoleFrontEnd::FileFinished(const FileReport& report) {
  ++filesDone_;
  // The report line may go to the same terminal: it must not land in the
  // middle of the progress line.
  ClearProgress();
  printer_.FileDone(report);
  DrawProgress();
}

bool ConsoleFrontEnd::StopRequested() { return TerminationSignalReceived() != 0; }

void ConsoleFrontEnd::EndProgress() {
  ClearProgress();
  showProgress_ = false;
}

// "about 2 min left" from the pace of the files done so far; nothing
// before the first file has ended.
std::string ConsoleFrontEnd::TimeLeftText() const {
  if (filesDone_ <= 0 || filesDone_ >= fileCount_) return {};
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  const double left = elapsed / filesDone_ * (fileCount_ - filesDone_);
  if (left < 60) return ", about " + std::to_string(static_cast<int>(left + 0.5)) + " s left";
  if (left < 3600) return ", about " + std::to_string(static_cast<int>(left / 60 + 0.5)) + " min left";
  return ", about " + std::to_string(static_cast<int>(left / 3600 + 0.5)) + " h left";
}

void ConsoleFrontEnd::DrawProgress() {
  if (!showProgress_) return;
  const int width = 20;
  int filled = static_cast<int>(std::clamp(progress_, 0.0, 100.0) / 100.0 * width + 0.5);
  std::string text = EscapeControlCharacters(progressText_);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  std::string counts;
  if (fileCount_ > 0)
    counts = std::to_string(filesDone_) + "/" + std::to_string(fileCount_) + " files" + TimeLeftText();
  std::fprintf(stderr, "\r\033[K[%s%s] %s  %s", std::string(filled, '#').c_str(),
               std::string(width - filled, '.').c_str(), counts.c_str(), text.c_str());
  std::fflush(stderr);
  progressShown_ = true;
}

void ConsoleFrontEnd::ClearProgress() {
  if (!progressShown_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  progressShown_ = false;
}

}  // namespace tv::cli
