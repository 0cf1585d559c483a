// A front end that records what the run shows, for the engine tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "app/engine/engine.h"
#include "app/engine/front_end.h"
#include "support/test_support.h"

namespace tvtest {

class FakeFrontEnd : public tv::FrontEnd {
 public:
  tv::RunChoices choices;
  std::vector<std::string> messages;
  std::vector<tv::ErrorBoxInfo> errorBoxes;
  std::vector<double> progressValues;
  std::vector<std::string> progressTexts;
  std::vector<tv::FileReport> reports;
  std::function<void()> onYield;  // runs inside YieldToEventLoop
  int yields = 0;

  tv::RunChoices Choices() override { return choices; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowErrorBox(const tv::ErrorBoxInfo& info) override { errorBoxes.push_back(info); }
  void SetProgressValue(double value) override {
    progress_ = value;
    progressValues.push_back(value);
  }
  double ProgressValue() override { return progress_; }
  void SetProgressText(const std::string& text) override {
    text_ = text;
    progressTexts.push_back(text);
  }
  std::string ProgressText() override { return text_; }
  void YieldToEventLoop() override {
    ++yields;
    if (onYield) onYield();
  }
  void SetPointer(tv::Pointer pointer) override { pointer_ = pointer; }
  tv::Pointer GetPointer() override { return pointer_; }
  tv::Previews& BmpPreviews() override { return previews_; }
  void FileFinished(const tv::FileReport& report) override { reports.push_back(report); }

  // Every error box description, one per line, for failure messages.
  std::string ErrorTexts() const {
    std::string all;
    for (const auto& e : errorBoxes) all += std::to_string(e.line) + ": " + e.description + "\n";
    return all;
  }

 private:
  double progress_ = 0;
  std::string text_ = "Progress Bar";
  tv::Pointer pointer_ = tv::Pointer::Default;
  tv::OwnedPreviews previews_;
};

// A list the test can change while the run is going on.
class VectorList : public tv::ItemList {
 public:
  std::vector<std::string> items;
  VectorList() = default;
  explicit VectorList(std::vector<std::string> list) : items(std::move(list)) {}
  std::int32_t Count() const override { return static_cast<std::int32_t>(items.size()); }
  std::string Item(std::int32_t index) const override {
    if (index < 1 || index > Count()) tv::Raise(tv::ErrorNumber::SubscriptOutOfRange);
    return items[static_cast<std::size_t>(index - 1)];
  }
};

// A run from an "in" folder into an "out" folder ("Save results to this
// folder:"), seen through a recording front end of type UI.
template <typename UI = FakeFrontEnd>
class RunFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "in");
    std::filesystem::create_directory(dir_ / "out");
    ui_.choices.saveToFolder = true;
    ui_.choices.saveInPlace = false;
    ui_.choices.outputFolder = (dir_ / "out").string();
  }
  std::string In(const std::string& name) const { return (dir_ / "in" / name).string(); }
  std::string Out(const std::string& name) const { return (dir_ / "out" / name).string(); }
  void Run(const std::vector<std::string>& items) {
    list_.items = items;
    engine_.Run(ui_, list_);
  }

  TempDir dir_;
  UI ui_;
  VectorList list_;
  tv::ReductionEngine engine_;
};

}  // namespace tvtest
