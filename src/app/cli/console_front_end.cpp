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
  std::string text = FormatErrorBox(info);
  // The box's bare carriage returns become line breaks on a console; the
  // description (which may name a file) is escaped first.
  ErrorBoxInfo escaped = info;
  escaped.description = EscapeControlCharacters(info.description);
  const std::string console = FormatErrorBox(escaped);
  std::string shown;
  for (std::size_t i = 0; i < console.size(); ++i) {
    if (console[i] == '\r') {
      if (i + 1 < console.size() && console[i + 1] == '\n') ++i;
      shown.push_back('\n');
    } else {
      shown.push_back(console[i]);
    }
  }
  messages_.push_back(text);
  std::fprintf(stderr, "%s: %s\n", kErrorBoxCaption, shown.c_str());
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
