#include "filelist/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <new>
#include <set>
#include <utility>

#include "base/error.h"
#include "base/paths.h"
#include "base/yield.h"
#include "filelist/name_pattern.h"

namespace tv {
namespace {

[[noreturn]] void RaiseListingError(int err) {
  if (err == EACCES || err == EPERM) Raise(ErrorNumber::PermissionDenied);
  if (err == ENOENT || err == ENOTDIR) Raise(ErrorNumber::PathNotFound);
  Raise(ErrorNumber::DeviceIoError);
}

std::string WithSeparator(const std::string& folder) {
  if (!folder.empty() && folder.back() == kSep) return folder;
  return folder + kSep;
}

// The folder's own name: its last component, trailing separators ignored.
std::string LastComponent(const std::string& folder) {
  auto end = folder.find_last_not_of(kSep);
  if (end == std::string::npos) return {};
  auto start = folder.rfind(kSep, end);
  start = start == std::string::npos ? 0 : start + 1;
  return folder.substr(start, end - start + 1);
}

bool IsRootFolder(const std::string& folder) {
  return !folder.empty() && folder.find_first_not_of(kSep) == std::string::npos;
}

// The stand-in for "attributes exactly hidden + system + directory": a
// hidden folder that is not the root.
bool IsHiddenSystemFolder(const std::string& folder) {
  return !IsRootFolder(folder) && IsHiddenName(LastComponent(folder));
}

// Identity of a real folder, so a folder reached again through a link is
// not collected twice (and a link to an ancestor does not loop).
using FolderId = std::pair<dev_t, ino_t>;

bool GetFolderId(const std::string& path, FolderId& id) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

std::string Describe(const std::exception& e) {
  if (const auto* err = dynamic_cast<const Error*>(&e)) return err->description();
  if (dynamic_cast<const std::bad_alloc*>(&e)) return StandardDescription(ErrorNumber::OutOfMemory);
  return e.what();
}

// Runs one numbered statement; a failure shows the error box for it and
// the caller goes on with the next statement.
template <typename Fn>
void Guarded(const ScanHooks& hooks, const ErrorBoxInfo& where, int line, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    ErrorBoxInfo info = where;
    info.description = Describe(e);
    info.line = line;
    hooks.ShowErrorBox(info);
  }
}

ErrorBoxInfo CollectorLocation() {
  ErrorBoxInfo where;
  where.prefix = kAddFolderPrefix;
  where.module = "AddFolder";
  where.procedure = "GetSubDirectories2016";
  return where;
}

void CollectLevels(std::vector<std::string>& given, bool recurse, const ScanHooks& hooks,
                   std::set<FolderId>& seen) {
  const ErrorBoxInfo where = CollectorLocation();
  std::vector<std::string> found;  // (100)
  const std::vector<std::string> level = given;
  for (const std::string& folder : level) {  // (102)
    if (hooks.StopRequested()) return;
    bool searchable = false;
    Guarded(hooks, where, 104, [&] { searchable = FolderExists(folder) && folder.size() < kMaxScanPath; });
    if (!searchable) continue;
    Guarded(hooks, where, 106, [&] { YieldToEventLoop(); });
    bool search = false;
    Guarded(hooks, where, 108, [&] { search = !IsHiddenSystemFolder(folder); });
    if (!search) continue;
    Guarded(hooks, where, 110, [&] {
      try {
        hooks.list(folder, [&](const FolderEntry& entry) {
          if (!entry.isFolder) return;
          YieldToEventLoop();
          const std::string& name = entry.name;
          if (name.size() >= kMaxScanName || HasUnusualChars(name) || name.find('?') != std::string::npos ||
              name == "." || name == "..")
            return;
          // Hidden folders are never searched nor kept; skipping them here
          // keeps a visible link to one from being mistaken for a repeat.
          if (IsHiddenName(name)) return;
          if (entry.isLink) {
            if (hooks.linkToFolder) hooks.linkToFolder(CollapseBackslashes(WithSeparator(folder) + name));
            return;
          }
          std::string sub = WithSeparator(folder) + name + kSep;
          FolderId id;
          if (!GetFolderId(sub, id) || !seen.insert(id).second) return;
          found.push_back(std::move(sub));
        });
      } catch (const Error& e) {
        // A refused or vanished folder leaves the scan, its files with it.
        if (e.number() == static_cast<int>(ErrorNumber::PermissionDenied) ||
            e.number() == static_cast<int>(ErrorNumber::PathNotFound)) {
          auto it = std::find(given.begin(), given.end(), folder);
          if (it != given.end()) given.erase(it);
        }
        // Any other listing failure only ends this folder's listing.
      }
    });
  }
  const std::size_t foundHere = found.size();
  if (recurse && !found.empty()) {
    Guarded(hooks, where, 112, [&] { CollectLevels(found, true, hooks, seen); });
  }
  for (std::size_t i = 0; i < found.size(); ++i) {  // (114)
    if (hooks.StopRequested()) return;
    const std::string& sub = found[i];
    // The deeper levels the recursion appended have passed these tests one
    // level down already; testing them again at every level above made a
    // chain of n folders cost n * n existence tests.
    if (i >= foundHere) {
      given.push_back(sub);
      continue;
    }
    Guarded(hooks, where, 116, [&] {
      if (!FolderExists(sub)) return;
      YieldToEventLoop();
      if (IsRootFolder(sub) || !IsHiddenSystemFolder(sub)) given.push_back(sub);
    });
  }
}

// Yields while files are being added, at most every few tens of
// milliseconds: often enough that the window answers, rarely enough that
// the list's relayout after each turn (linear in its length) stays a small
// share of the time. Per-file yields made a 50 000-file tree take 15 times
// as long to list.
class YieldPacer {
 public:
  void Tick() {
    if (++calls_ % 64 != 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < kInterval) return;
    YieldToEventLoop();
    last_ = std::chrono::steady_clock::now();
  }

 private:
  static constexpr std::chrono::milliseconds kInterval{40};
  unsigned calls_ = 0;
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

bool IsUtf8(const std::string& name) {
  for (char32_t c : DecodeName(name))
    if (c >= kInvalidByteBase) return false;
  return true;
}

}  // namespace

void ScanHooks::ShowErrorBox(const ErrorBoxInfo& info) const {
  if (showErrorBox) showErrorBox(info);
  else std::fprintf(stderr, "%s\n", FormatErrorBox(info).c_str());
}

bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

bool HasUnusualChars(const std::string& text) {
  for (char32_t c : DecodeName(text)) {
    if (c < 32 || (c >= 127 && c <= 159) || c == U'?' || c >= kInvalidByteBase) return true;
  }
  return false;
}

void ListFolderPosix(const std::string& folder, const FolderVisitor& visit) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) RaiseListingError(errno);
  const std::string base = WithSeparator(folder);
  std::vector<FolderEntry> entries;
  int readError = 0;
  for (;;) {
    errno = 0;
    const dirent* d = ::readdir(dir);
    if (!d) {
      readError = errno;
      break;
    }
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    bool isFolder = false;
    bool isLink = d->d_type == DT_LNK;
    if (d->d_type == DT_DIR) {
      isFolder = true;
    } else if (d->d_type == DT_LNK || d->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (d->d_type == DT_UNKNOWN && ::lstat((base + name).c_str(), &st) == 0) isLink = S_ISLNK(st.st_mode);
      isFolder = ::stat((base + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.push_back({std::move(name), isFolder, isLink});
  }
  ::closedir(dir);

  // Sort by the folded name once per entry, not per comparison.
  std::vector<std::pair<std::u32string, std::size_t>> order;
  order.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order.emplace_back(FoldedName(entries[i].name), i);
  std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return entries[a.second].name < entries[b.second].name;
  });
  for (const auto& o : order) visit(entries[o.second]);
  if (readError != 0) RaiseListingError(readError);
}

void GetSubDirectories2016(std::vector<std::string>& folders, bool recurse, const ScanHooks& hooks) {
  std::set<FolderId> seen;
  for (const std::string& folder : folders) {
    FolderId id;
    if (GetFolderId(folder, id)) seen.insert(id);
  }
  CollectLevels(folders, recurse, hooks, seen);
}

std::vector<std::string> GetFilesInFolder(const std::string& folder, const std::string& pattern,
                                          const ScanHooks& hooks) {
  const std::string base = WithSeparator(folder);
  std::vector<std::string> names;
  names.reserve(100);
  try {
    hooks.list(base, [&](const FolderEntry& entry) {
      if (entry.isFolder || !MatchesNamePattern(entry.name, pattern)) return;
      // A name that is not UTF-8 cannot be shown or given back unchanged
      // (the old code page turned such characters into "?", and the
      // existence test then failed): it is left out.
      if (!IsUtf8(entry.name)) return;
      if (FileExistsStrict(base + entry.name)) names.push_back(entry.name);
    });
  } catch (const Error&) {
    // Like the platform's file search: a folder that cannot be searched
    // has no files. The names found before a failure stay.
  }
  names.shrink_to_fit();
  return names;
}

std::string ExtensionPattern(const std::string& extension) { return "*." + extension; }

void ForEachFileInTree(const std::string& folder, const std::string& pattern,
                       const std::function<void(const std::string&)>& add, const ScanHooks& hooks,
                       const ErrorBoxInfo& where) {
  YieldPacer pacer;
  std::vector<std::string> collection{WithSeparator(folder)};
  Guarded(hooks, where, kWalkLineCollect, [&] { GetSubDirectories2016(collection, true, hooks); });
  for (const std::string& entry : collection) {
    if (hooks.StopRequested()) return;
    // The folder without its trailing separator, as the names are joined
    // with one; the root "/" becomes "" and joins to "/name".
    const std::string dir = entry.substr(0, entry.size() - 1);
    pacer.Tick();
    std::vector<std::string> names;
    Guarded(hooks, where, kWalkLineList, [&] { names = GetFilesInFolder(dir, pattern, hooks); });
    for (const std::string& name : names) {
      pacer.Tick();
      if (hooks.StopRequested()) return;
      Guarded(hooks, where, kWalkLineAdd, [&] {
        if (name.empty() || name[0] == '~') return;
        const std::string path = dir + kSep + name;
        if (!FileExistsStrict(path) || IsHiddenName(name)) return;
        add(CollapseBackslashes(path));
      });
    }
  }
}

}  // namespace tv
