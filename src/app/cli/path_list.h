// The run's list as the command line gives it: the PATHs, then the names
// read from each --files-from file; a folder stands for the files of its
// tree, found by the folder scan.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/engine/front_end.h"

namespace tv::cli {

class PathList : public ItemList {
 public:
  // root: the folder whose scan found the item (or --tree-root for a named
  // file below it); empty for a named file. skipReason: why the scan
  // passed the item over; empty for an item the run is to look at.
  void Add(std::string item, std::string root, std::string skipReason = {});
  std::int32_t Count() const override { return static_cast<std::int32_t>(items_.size()); }
  std::string Item(std::int32_t index) const override;
  std::string ScanRoot(std::int32_t index) const override;
  std::string SkipReason(std::int32_t index) const override;

 private:
  std::vector<std::string> items_;
  std::vector<std::string> roots_;
  std::vector<std::string> skipReasons_;
};

// The names in a --files-from file ("-": standard input), split at each
// newline or, with nulSeparated, each NUL byte; empty names are left out.
// Returns false, with why in `error`, when the file cannot be read.
bool ReadNameList(const std::string& file, bool nulSeparated, std::vector<std::string>& names, std::string& error);

// Fills `list` from the command line's PATHs and --files-from names.
// Returns false, with why in `error`, when a --files-from file cannot be
// read.
bool BuildPathList(const CommandLine& line, PathList& list, std::string& error);

}  // namespace tv::cli
