// A run's private work folder for outside programs: made fresh in the
// system's temporary folder, readable only by the user, named after the
// run's process, removed at the end of the run, also when it fails or is
// interrupted. Making one also removes the work folders of earlier runs
// whose process is gone.
#pragma once

#include <string>

namespace tv {

// The start of a work folder's name; the process id and a random part
// follow.
inline constexpr const char* kWorkFolderPrefix = "trimvane-";

class WorkFolder {
 public:
  WorkFolder() = default;
  ~WorkFolder();  // removes the folder
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // Makes the folder on first use; returns its path. Raises
  // PathFileAccessError when it cannot be made.
  const std::string& Make();
  // Removes the folder and what it holds; nothing when there is none.
  void Remove();
  // Empty before Make and after Remove.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int slot_ = -1;  // its place on the list the signal handlers clear
};

// The system's temporary folder: TMPDIR when it names an existing folder
// by an absolute path, else /tmp.
std::string SystemTempFolder();

// Removes every work folder still present. For signal handlers: only
// async-signal-safe calls. Stop the running programs first
// (KillRunningProcessesForSignal), so that none writes into a folder while
// it goes.
void RemoveWorkFoldersForSignal() noexcept;

// The work folder name for a process: the prefix, the process id and the
// process id namespace (so runs in other containers sharing the folder
// are told apart), and a random part (XXXXXX, for mkdtemp).
std::string WorkFolderTemplate(long processId);
// Removes, from the folder, the work folders of earlier runs whose process
// no longer exists: only folders of our name pattern and namespace, owned
// by us, mode 0700, not links. Returns how many were removed.
int RemoveStaleWorkFolders(const std::string& folder);

}  // namespace tv
