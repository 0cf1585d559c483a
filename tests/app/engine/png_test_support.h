// Helpers for the process-runner and PNG-path tests: a front end that
// records what the run shows, an independent PNG decoder (libpng), and a
// private system temporary folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/engine/front_end.h"
#include "support/test_support.h"

namespace pngtest {

class RecordingFrontEnd : public tv::FrontEnd {
 public:
  tv::RunChoices choices;
  std::vector<std::string> messages;
  std::vector<std::string> errors;
  // Progress changes in order: "text:<text>" and "value:<value>".
  std::vector<std::string> progress;
  std::vector<tv::FileReport> reports;
  int yields = 0;
  std::function<void()> onYield;
  std::function<void(const std::string&)> onText;

  tv::RunChoices Choices() override { return choices; }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  void ShowErrorBox(const tv::ErrorBoxInfo& info) override {
    errors.push_back(info.description + " at " + std::to_string(info.line));
  }
  void SetProgressValue(double value) override;
  double ProgressValue() override { return value_; }
  void SetProgressText(const std::string& text) override;
  std::string ProgressText() override { return text_; }
  void YieldToEventLoop() override {
    ++yields;
    if (onYield) onYield();
  }
  void SetPointer(tv::Pointer p) override { pointer_ = p; }
  tv::Pointer GetPointer() override { return pointer_; }
  tv::Previews& BmpPreviews() override { return previews_; }
  void FileFinished(const tv::FileReport& r) override { reports.push_back(r); }

 private:
  double value_ = 0;
  std::string text_ = "Progress Bar";
  tv::Pointer pointer_ = tv::Pointer::Default;
  tv::OwnedPreviews previews_;
};

class VectorList : public tv::ItemList {
 public:
  explicit VectorList(std::vector<std::string> items) : items_(std::move(items)) {}
  std::int32_t Count() const override { return static_cast<std::int32_t>(items_.size()); }
  std::string Item(std::int32_t index) const override;

 private:
  std::vector<std::string> items_;
};

// Pixels decoded by libpng, every format widened to 16-bit RGBA (big-endian
// samples), without gamma or any other colour change.
struct DecodedPng {
  bool ok = false;
  std::string error;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba16;
};
DecodedPng DecodePng(const std::filesystem::path& path);

// Points TMPDIR at a fresh private folder for the object's lifetime, so a
// test can see everything the code under test leaves in "the" temporary
// folder.
class PrivateSystemTemp {
 public:
  PrivateSystemTemp();
  ~PrivateSystemTemp();
  const std::filesystem::path& path() const { return path_; }
  // Names of what is in the folder now.
  std::vector<std::string> Entries() const;

 private:
  tvtest::TempDir holder_;
  std::filesystem::path path_;
  std::string old_;
  bool hadOld_ = false;
};

// Chunks spliced into a PNG file (libpng writes only the chunks it knows,
// and not in every form a test needs): type and data; length and CRC are
// added.
struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> data;
};
// The file with `beforeData` inserted before its first IDAT chunk and
// `afterData` before IEND.
std::vector<std::uint8_t> WithChunks(const std::vector<std::uint8_t>& png, const std::vector<PngChunk>& beforeData,
                                     const std::vector<PngChunk>& afterData = {});
// A PNG made of exactly these chunks (after the signature).
std::vector<std::uint8_t> PngFromChunks(const std::vector<PngChunk>& chunks);
// The data of the file's first IDAT chunk.
std::vector<std::uint8_t> FirstImageData(const std::vector<std::uint8_t>& png);
std::vector<std::uint8_t> BigEndian32(std::initializer_list<std::uint32_t> values);

using tvtest::WriteScript;

// The whole file as text ("" when it cannot be read).
std::string ReadText(const std::filesystem::path& path);

// True once the process is gone (or only a zombie waiting for its parent);
// false when it is still running after about two seconds.
bool ProcessGone(pid_t pid);

// The corpus file, or an empty path when the corpus is absent.
std::filesystem::path CorpusPng(const std::string& relative);

}  // namespace pngtest
