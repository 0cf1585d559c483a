/*
 * Splits and normalises '/'-separated path strings, checks files and folders through stat and
 * lstat, and deletes, copies and writes files, while also resolving links for in-place results and
 * finding the desktop folder. GetFolderPart, StripExtension and GetExtension raise Overflow for
 * text over kMaxPosition16 characters. CopyFileGuarded trims, collapses and checks both paths
 * before handing them to CopyFileQuiet, which swallows any failure of CopyFileAtomically.
 * GetDesktopFolder tries the XDG user-dirs entry, then ~/Desktop, then HOME.
 */
#include "base/paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/error.h"
#include "base/file_access.h"
#include "base/safe_write.h"
#include "base/yield.h"

namespace tv {
namespace {

// The largest value a signed 16-bit counter holds; a text of exactly 32,767 characters still
// passes.
constexpr std::size_t kMaxPosition16 = 32767;

// Only the length is tested, and before any search, so an overlong path raises instead of giving a
// cut-off result.
void CheckPosition16(const std::string& text) {
  if (text.size() > kMaxPosition16) Raise(ErrorNumber::Overflow);
}

// Replaces every non-overlapping pair of separators, scanning from the left.
std::string CollapsePairs(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // When a separator is followed by another, the second is skipped and scanning resumes after it:
  // "a///b" keeps the first '/', skips the second, keeps the third, giving "a//b".
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == kSep && i + 1 < text.size() && text[i + 1] == kSep) ++i;
  }
  return out;
}

// Only spaces are removed; a text of nothing but spaces becomes empty.
std::string Trimmed(const std::string& text) {
  auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(' ');
  // For "  ab ", first is 2 and last is 3, so substr(2, 2) gives "ab".
  return text.substr(first, last - first + 1);
}

}  // namespace

std::string GetFileName(const std::string& path) {
  auto pos = path.rfind(kSep);
  // A trailing separator yields an empty name: "a/b/" gives "".
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string GetFolderPart(const std::string& path) {
  CheckPosition16(path);
  auto pos = path.rfind(kSep);
  // The separator is kept, so "/x/y" gives "/x/".
  return pos == std::string::npos ? std::string() : path.substr(0, pos + 1);
}

std::string StripExtension(const std::string& fileName) {
  CheckPosition16(fileName);
  auto pos = fileName.rfind('.');
  // pos == 0 is a leading dot, so ".jpg" comes back whole; "a.b.c" gives "a.b".
  if (fileName.empty() || pos == std::string::npos || pos == 0) return fileName;
  return fileName.substr(0, pos);
}

std::string GetExtension(const std::string& path) {
  CheckPosition16(path);
  auto pos = path.rfind('.');
  // The last dot may sit in a folder name: "dir.v2/file" gives "v2/file".
  return pos == std::string::npos ? path : path.substr(pos + 1);
}

std::string CollapseBackslashes(const std::string& path) {
  if (path.empty() || path[0] != kSep) return CollapsePairs(path);
  // "///a//b" has its first non-separator at 3, so the result is "/" followed by "a/b".
  auto rest = path.find_first_not_of(kSep);
  if (rest == std::string::npos) return std::string(1, kSep);
  return std::string(1, kSep) + CollapsePairs(path.substr(rest));
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // The empty path is refused before stat; stat follows links, so a link that leads nowhere gives
  // false.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool FileExistsStrict(const std::string& path) {
  // Only regular files: opening a FIFO or a device for a copy could block
  // or read without end.
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool FolderExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void ForceDeleteFile(const std::string& path) {
  std::error_code ec;
  // remove returns false without an error when nothing was there; that case and every error other
  // than a permission error raise FileNotFound.
  if (!std::filesystem::remove(path, ec) || ec) {
    if (ec == std::errc::permission_denied || ec == std::errc::operation_not_permitted)
      Raise(ErrorNumber::PermissionDenied);
    Raise(ErrorNumber::FileNotFound);
  }
}

void DeleteFileQuiet(const std::string& path) {
  YieldToEventLoop();
  struct stat st {};
  // lstat means a link is removed itself, never its target; folders are left alone.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  // A plain unlink is tried first; ForceDeleteFile runs only to retry, and whatever it raises is
  // dropped.
  if (::unlink(path.c_str()) == 0) return;
  try {
    ForceDeleteFile(path);
  } catch (...) {
    // Deletes never report failures.
  }
}

void CopyFileQuiet(const std::string& source, const std::string& destination) {
  try {
    CopyFileAtomically(source, destination);
  } catch (...) {
    // Copies never report failures; the destination is left as it was.
  }
}

void CopyFileGuarded(const std::string& source, const std::string& destination) {
  // Blank names end the call without copying or raising.
  if (Trimmed(destination).empty() || Trimmed(source).empty()) return;
  std::string src = CollapseBackslashes(source);
  std::string dst = CollapseBackslashes(destination);
  // Wildcards are not expanded: the source is tested as a literal name, and the destination
  // shrinks to its folder part.
  if (src.find_first_of("?*") != std::string::npos) dst = GetFolderPart(dst);
  if (FileExistsStrict(src) && FolderExists(GetFolderPart(dst))) CopyFileQuiet(src, dst);
}

void WriteBytesToFile(std::span<const std::uint8_t> bytes, const std::string& path) {
  YieldToEventLoop();
  // Anything already at the path, a folder included, makes this return without writing.
  if (FileExists(path)) return;
  // O_EXCL: never follow or replace something that appeared meanwhile.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) Raise(ErrorNumber::PathFileAccessError);
  std::size_t done = 0;
  // Short writes are continued and EINTR retried; on failure the partial file is unlinked.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      ::unlink(path.c_str());
      Raise(ErrorNumber::DeviceIoError);
    }
    done += static_cast<std::size_t>(n);
  }
  // A failing close can report a write error that surfaced late, so it also removes the file and
  // raises.
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    Raise(ErrorNumber::DeviceIoError);
  }
}

std::string CanonicalPath(const std::string& path) {
  if (path.empty()) return {};
  // With nullptr, realpath allocates the result, which is copied and then freed.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string result(resolved);
  std::free(resolved);
  return result;
}

std::string ResolveInPlaceTarget(const std::string& path) {
  struct stat link {};
  // Missing paths and anything that is not a link come back unchanged.
  if (path.empty() || ::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return path;
  const std::string resolved = CanonicalPath(path);
  struct stat target {};
  if (resolved.empty() || ::stat(resolved.c_str(), &target) != 0)
    Raise(ErrorNumber::FileNotFound, "File not found: " + path + " is a link that leads to no file");
  // Someone who may plant a link in a folder must not get another user's
  // file rewritten through it (the rule the kernel's protected_symlinks
  // applies in shared folders).
  if (link.st_uid != target.st_uid && link.st_uid != 0 && link.st_uid != ::geteuid())
    Raise(ErrorNumber::PermissionDenied, "Permission denied: the link " + path +
                                             " and the file it leads to belong to different users; it is not followed");
  return resolved;
}

bool SourceExists(const std::string& path) {
  struct stat st {};
  // The file bound for this thread's work counts even when the name now leads elsewhere; stat at
  // the path is the fallback.
  return file_access::BoundSourceStatus(path, st) || FileExists(path);
}

namespace {

// Reads XDG_DESKTOP_DIR from the user-dirs file, expanding $HOME.
std::string XdgDesktopDir(const std::string& home) {
  std::string configHome;
  // A non-empty XDG_CONFIG_HOME wins; otherwise HOME/.config, and without either nothing is read.
  if (const char* c = std::getenv("XDG_CONFIG_HOME"); c && *c) configHome = c;
  else if (!home.empty()) configHome = home + "/.config";
  if (configHome.empty()) return {};
  std::ifstream in(configHome + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DESKTOP_DIR=";
    // rfind at position 0 is a prefix test; the first matching line wins, and an unreadable file
    // gives empty.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // "$HOME/Desktop" with home "/home/u" becomes "/home/u/Desktop".
    if (value.rfind("$HOME", 0) == 0) value = home + value.substr(5);
    return value;
  }
  return {};
}

}  // namespace

std::string GetSpecialFolderPath(std::int32_t folderId) {
  // Only the desktop, id 0, is known; every other id gives empty.
  if (folderId != 0) return {};
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) home = h;
  std::string desktop = XdgDesktopDir(home);
  // The XDG entry is used only when that folder exists.
  if (!desktop.empty() && FolderExists(desktop)) return desktop;
  if (!home.empty() && FolderExists(home + "/Desktop")) return home + "/Desktop";
  return {};
}

std::string GetDesktopFolder() {
  std::string folder = GetSpecialFolderPath(0);
  if (folder.empty()) {
    if (const char* h = std::getenv("HOME"); h && *h) folder = h;
  }
  if (folder.empty()) return {};
  if (folder.back() != kSep) folder.push_back(kSep);
  return folder;
}

bool ListContainsText(const std::vector<std::string>& items, const std::string& text) {
  bool found = false;
  // There is no early exit: every item is compared even after a match.
  for (const auto& item : items) found = found || item == text;  // every item is visited
  return found;
}

}  // namespace tv
