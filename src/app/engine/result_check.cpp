#include "app/engine/result_check.h"

#include <sys/stat.h>

#include "base/file_access.h"
#include "base/paths.h"

namespace tv {

ResultCheck::ResultCheck(const std::string& sourcePath, bool neverLarger, bool keepTimes)
    : sourcePath_(sourcePath), neverLarger_(neverLarger), keepTimes_(keepTimes) {
  // The file this file's work opened, where one is bound; else by path.
  known_ = !sourcePath.empty() &&
           (file_access::BoundSourceStatus(sourcePath, source_) || ::stat(sourcePath.c_str(), &source_) == 0) &&
           S_ISREG(source_.st_mode);
}

bool ResultCheck::BeforeCommit(int fd, const std::string& targetPath) {
  if (!known_ || (!target_.empty() && targetPath != target_)) return true;
  // Looked at last, when the result is complete: a file that grew or was
  // rewritten since it was opened was not read whole, or not as it is.
  struct stat now {};
  if (file_access::BoundSourceStatus(sourcePath_, now) &&
      (now.st_size != source_.st_size || now.st_mtim.tv_sec != source_.st_mtim.tv_sec ||
       now.st_mtim.tv_nsec != source_.st_mtim.tv_nsec)) {
    changed_ = true;
    return false;
  }
  if (neverLarger_) {
    struct stat result {};
    if (::fstat(fd, &result) == 0 && static_cast<std::uintmax_t>(result.st_size) >= sourceBytes()) {
      declined_ = true;
      declinedBytes_ = static_cast<std::uintmax_t>(result.st_size);
      return false;
    }
  }
  if (keepTimes_) {
    // The last write is done, so nothing moves the time on again; a file
    // system that refuses the times still gets the result.
    const struct timespec times[2] = {source_.st_atim, source_.st_mtim};
    ::futimens(fd, times);
  }
  return true;
}

void ResultCheck::KeepSourceAt(const std::string& outputPath) {
  if (file_access::ResultIsFile(outputPath, source_)) return;  // the source itself: it stays untouched
  // The copy is the source's own bytes: only the times are still to apply.
  const bool neverLarger = neverLarger_;
  neverLarger_ = false;
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{neverLarger_, neverLarger};
  ScopedCommitCheck check(*this);
  CopyFileAtomically(sourcePath_, outputPath);
}

}  // namespace tv
