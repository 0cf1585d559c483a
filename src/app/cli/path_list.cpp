#include "app/cli/path_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "base/file_access.h"
#include "base/paths.h"
#include "scan/folder_scan.h"

namespace tv::cli {

void PathList::Add(std::string item, std::string root, std::string skipReason) {
  items_.push_back(std::move(item));
  roots_.push_back(std::move(root));
  skipReasons_.push_back(std::move(skipReason));
}

std::string PathList::Item(std::int32_t index) const {
  if (index < 1 || index > Count()) Raise(ErrorNumber::SubscriptOutOfRange);
  return items_[static_cast<std::size_t>(index - 1)];
}

std::string PathList::ScanRoot(std::int32_t index) const {
  if (index < 1 || index > Count()) Raise(ErrorNumber::SubscriptOutOfRange);
  return roots_[static_cast<std::size_t>(index - 1)];
}

std::string PathList::SkipReason(std::int32_t index) const {
  if (index < 1 || index > Count()) Raise(ErrorNumber::SubscriptOutOfRange);
  return skipReasons_[static_cast<std::size_t>(index - 1)];
}

bool ReadNameList(const std::string& file, bool nulSeparated, std::vector<std::string>& names, std::string& error) {
  const bool standardInput = file == "-";
  const int fd = standardInput ? STDIN_FILENO : ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read the list " + file + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read the list " + file + ": " + std::strerror(errno);
      if (!standardInput) ::close(fd);
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!standardInput) ::close(fd);
  const char separator = nulSeparated ? '\0' : '\n';
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string::npos) end = text.size();
    if (end > start) names.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

bool BuildPathList(const CommandLine& line, PathList& list, std::string& error) {
  std::vector<std::string> paths = line.paths;
  for (const std::string& file : line.filesFrom)
    if (!ReadNameList(file, line.nullSeparated, paths, error)) return false;

  // A folder stands for the files of its tree, as "Add All Image File(s)
  // In Folder" adds them, but whatever bytes the names hold: the console
  // neither shows nor gives back names through a code page. Everything the
  // scan passes over (hidden entries, "~" names, FIFOs, devices, folders
  // it could not list, ...) is listed with its reason and reported
  // skipped, so no file of the tree goes missing without a word.
  // Files found under a folder are opened beneath it, never through a link
  // in between; a link to a folder is listed and reported skipped.
  ScanHooks hooks;
  hooks.everyName = true;
  // The output folder inside a scanned tree holds this run's results (and
  // an earlier run's): they are not sources. It is known by device and
  // inode, so no other spelling of its path, or link to it, gets it in.
  if (line.choices.saveToFolder) {
    const int fd = ::open(line.choices.outputFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat out {};
    if (fd >= 0 && ::fstat(fd, &out) == 0)
      hooks.leaveOut.push_back({out.st_dev, out.st_ino, "the output folder of this run"});
    if (fd >= 0) ::close(fd);
  }
  for (const std::string& path : paths) {
    if (!FolderExists(path)) {
      // A named file below --tree-root is placed as a scan of the root
      // would place it, and opened beneath the root as such a file is.
      std::string relative;
      const bool below = !line.treeRoot.empty() && FolderBelow(line.treeRoot, GetFolderPart(path), relative);
      list.Add(path, below ? line.treeRoot : std::string());
      continue;
    }
    ErrorBoxInfo where;
    where.procedure = "PushButton3_Click";
    hooks.linkToFolder = [&](const std::string& link) { list.Add(link, path); };
    hooks.passedOver = [&](const std::string& entry, const std::string& reason) { list.Add(entry, path, reason); };
    ForEachFileInTree(
        path, ExtensionPattern(line.extension), [&](const std::string& file) { list.Add(file, path); }, hooks, where);
  }
  return true;
}

}  // namespace tv::cli
