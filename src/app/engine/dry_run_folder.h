// Where a dry run's results go: each file gets a fresh folder of its own
// inside a private work folder, its result is written there exactly as it
// would be written at its output, measured, and removed with the folder.
// Nothing reaches the output folders or the originals.
#pragma once

#include <atomic>
#include <string>

#include "base/file_access.h"
#include "process/work_folder.h"

namespace tv {

class DryRunFolder {
 public:
  // Makes the private work folder. Raises PathFileAccessError when it
  // cannot be made.
  DryRunFolder();
  ~DryRunFolder();  // removes it with everything left in it
  DryRunFolder(const DryRunFolder&) = delete;
  DryRunFolder& operator=(const DryRunFolder&) = delete;

  // A new, empty folder for one file's result; `name` receives its name
  // for RemoveFileFolder. Safe to call from several threads.
  FolderHandle NewFileFolder(std::string& name);
  // Removes a file's folder and the files in it.
  void RemoveFileFolder(const std::string& name) noexcept;

  const std::string& path() const { return work_.path(); }

 private:
  WorkFolder work_;
  FolderHandle root_;
  std::atomic<unsigned> next_{0};
};

}  // namespace tv
