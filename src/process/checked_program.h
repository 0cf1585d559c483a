// Outside programs the run may start, and the check that no one but root
// or the user could have put them where they are or changed them.
//
// The program is checked once and held open; what is started is that open
// file, so swapping the file at its path after the check changes nothing.
#pragma once

#include <string>

namespace tv {

// A program that passed the check, held open by a descriptor (O_PATH) for
// as long as the object lives. Move-only.
class CheckedProgram {
 public:
  CheckedProgram() = default;
  ~CheckedProgram();
  CheckedProgram(CheckedProgram&& other) noexcept;
  CheckedProgram& operator=(CheckedProgram&& other) noexcept;
  CheckedProgram(const CheckedProgram&) = delete;
  CheckedProgram& operator=(const CheckedProgram&) = delete;

  // Checks the program at path, and every folder from / down to it, and
  // opens it. On failure the object is empty and `why` says what is wrong:
  // "not found", "not a file", "not executable", "owned by another user",
  // "writable by other users", or "folder F is owned by another user" /
  // "folder F is writable by other users". A folder that others may write
  // passes only when it is sticky and owned by root (as /tmp is), where no
  // one can rename or remove another user's files.
  static CheckedProgram Open(const std::string& path, std::string& why);

  bool valid() const { return fd_ >= 0; }
  // The checked file's path, with links and "." resolved.
  const std::string& path() const { return path_; }
  // The open file, for starting it (fexecve).
  int fd() const { return fd_; }
  // A script (#!) is run by its interpreter through /dev/fd; where that is
  // missing (a chroot without /proc) it is started by its path instead,
  // after WhyNotRunnableNow has found the same file there.
  bool startByPath() const { return startByPath_; }

  // The check again, on the open file, right before a start: its owner and
  // mode may have been changed since; for startByPath, the path must still
  // name this file. Empty when it may run.
  std::string WhyNotRunnableNow() const;

 private:
  int fd_ = -1;
  std::string path_;
  bool startByPath_ = false;
};

// Whether a program may be run (CheckedProgram::Open): empty when it may;
// else why not.
std::string WhyNotRunnable(const std::string& path);

// Finds a program by name on PATH. Only absolute entries are searched and
// the temporary folders are skipped, compared by their canonical paths (so
// "//tmp" or "/./tmp" or a link to /tmp is skipped too), so nothing is run
// from the current folder or from a folder where anyone may put files.
// Empty when absent.
std::string FindProgramOnPath(const std::string& name);

}  // namespace tv
