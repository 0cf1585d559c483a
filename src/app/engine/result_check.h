// The two result options of a run, applied to each file's complete result
// before it replaces anything:
// - never larger: a result that is not smaller than its source is dropped.
//   In place the source then stays exactly as it was; with a chosen folder
//   the source's own bytes are written to the output name instead, so the
//   folder still holds every file.
// - keep times: the result gets its source's access and modification
//   times, so a replaced file keeps its date.
// - always: a source whose size or modification time changed since it
//   was opened (a file still being copied in, or edited meanwhile) is
//   not replaced and gets no result made from what was read of it.
// All work through the safe-write helper's commit check, so every path
// (JPEG, BMP, GIF, PNG) is covered by the same code.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "base/safe_write.h"

namespace tv {

class ResultCheck : public CommitCheck {
 public:
  // Reads the source's size and times now, before anything replaces it.
  ResultCheck(const std::string& sourcePath, bool neverLarger, bool keepTimes);

  bool BeforeCommit(int fd, const std::string& targetPath) override;

  // The file's output path: only results written there are checked (the
  // window may save its own files while a run yields).
  void SetTarget(const std::string& targetPath) { target_ = targetPath; }
  // A result was dropped because the source changed while it was read.
  bool sourceChanged() const { return changed_; }

  // Whether the source could be read (a missing source checks nothing).
  bool sourceKnown() const { return known_; }
  std::uintmax_t sourceBytes() const { return known_ ? static_cast<std::uintmax_t>(source_.st_size) : 0; }
  // A result was dropped for not being smaller; its size.
  bool declined() const { return declined_; }
  std::uintmax_t declinedBytes() const { return declinedBytes_; }

  // After a dropped result: writes the source's bytes to outputPath (with
  // the source's times when they are kept), unless outputPath is the
  // source itself. Raises when the copy fails.
  void KeepSourceAt(const std::string& outputPath);

 private:
  std::string sourcePath_;
  bool neverLarger_;
  bool keepTimes_;
  bool known_ = false;
  struct stat source_ {};
  std::string target_;
  bool changed_ = false;
  bool declined_ = false;
  std::uintmax_t declinedBytes_ = 0;
};

}  // namespace tv
