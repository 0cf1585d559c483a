#include "app/cli/console_front_end.h"

#include <algorithm>

#include "app/cli/report.h"

namespace tv::cli {

ConsoleFrontEnd::ConsoleFrontEnd(RunChoices choices, bool showProgressBar)
    : choices_(std::move(choices)), showBar_(showProgressBar) {}

void ConsoleFrontEnd::ShowMessage(const std::string& text) {
  ClearBar();
  messages_.push_back(text);
  // Messages name files; a name must not break the line or reach the
  // terminal as commands.
  std::fprintf(stderr, "%s\n", EscapeControlCharacters(text).c_str());
}

void ConsoleFrontEnd::ShowErrorBox(const ErrorBoxInfo& info) {
  ClearBar();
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
  DrawBar();
}

void ConsoleFrontEnd::SetProgressText(const std::string& text) {
  progressText_ = text;
  DrawBar();
}

void ConsoleFrontEnd::DrawBar() {
  if (!showBar_) return;
  const int width = 30;
  int filled = static_cast<int>(std::clamp(progress_, 0.0, 100.0) / 100.0 * width + 0.5);
  std::string text = EscapeControlCharacters(progressText_);
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  std::fprintf(stderr, "\r\033[K[%s%s] %3d%% %s", std::string(filled, '#').c_str(),
               std::string(width - filled, '.').c_str(), static_cast<int>(progress_ + 0.5), text.c_str());
  std::fflush(stderr);
  barShown_ = true;
}

void ConsoleFrontEnd::ClearBar() {
  if (!barShown_) return;
  std::fprintf(stderr, "\r\033[K");
  barShown_ = false;
}

}  // namespace tv::cli
