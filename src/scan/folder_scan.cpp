#include "scan/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "base/error.h"
#include "base/guarded_statement.h"
#include "base/paths.h"
#include "base/yield.h"
#include "scan/name_pattern.h"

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

// Runs one numbered statement; a failure shows the error box for it and
// the caller goes on with the next statement.
template <typename Fn>
void Guarded(const ScanHooks& hooks, const ErrorBoxInfo& where, int line, Fn&& fn) {
  RunGuardedStatement(where, line, std::forward<Fn>(fn), [&](const ErrorBoxInfo& info) { hooks.ShowErrorBox(info); });
}

ErrorBoxInfo CollectorLocation() {
  ErrorBoxInfo where;
  where.prefix = kAddFolderPrefix;
  where.module = "AddFolder";
  where.procedure = "GetSubDirectories2016";
  return where;
}

// What the collector met and did not collect, for ScanHooks::passedOver
// (or linkToFolder, when reason is empty).
struct PassedEntry {
  std::string parent;  // the collection entry whose listing had it; "" for
                       // a folder given to the scan
  std::string name;    // its name in that listing
  std::string path;    // the path reported, without a trailing separator
  std::string reason;  // empty: a link to a folder
  std::string listed;  // set when the entry is a folder whose own listing
                       // failed: that collection entry
};
using PassReporter = std::function<void(PassedEntry)>;

// The collection entry a collected sub-folder came from, and its name:
// sub-folders are collected as parent + name + "/". A folder given to the
// scan has no parent ("").
std::pair<std::string, std::string> ParentAndName(const std::string& folder, bool given) {
  if (given || folder.size() < 2) return {"", LastComponent(folder)};
  const auto cut = folder.rfind(kSep, folder.size() - 2);
  if (cut == std::string::npos) return {"", LastComponent(folder)};
  return {folder.substr(0, cut + 1), folder.substr(cut + 1, folder.size() - cut - 2)};
}

std::string WithoutSeparator(const std::string& folder) {
  return IsRootFolder(folder) ? folder : CollapseBackslashes(folder.substr(0, folder.find_last_not_of(kSep) + 1));
}

bool IsLeftOut(const ScanHooks& hooks, const FolderId& id, std::string& reason) {
  for (const LeftOutFolder& f : hooks.leaveOut) {
    if (f.device == id.first && f.inode == id.second) {
      reason = f.reason;
      return true;
    }
  }
  return false;
}

// given: the folders of this level were given to the scan, not found by it.
void CollectLevels(std::vector<std::string>& given, bool recurse, const ScanHooks& hooks, std::set<FolderId>& seen,
                   const PassReporter& report, bool levelGiven) {
  const ErrorBoxInfo where = CollectorLocation();
  std::vector<std::string> found;  // (100)
  const std::vector<std::string> level = given;
  // Tells the caller of the folder itself (not of an entry in it).
  const auto passFolder = [&](const std::string& folder, std::string reason, bool listingFailed) {
    if (!report) return;
    auto [parent, name] = ParentAndName(folder, levelGiven);
    report({std::move(parent), std::move(name), WithoutSeparator(folder), std::move(reason),
            listingFailed ? folder : std::string()});
  };
  for (const std::string& folder : level) {  // (102)
    if (hooks.StopRequested()) return;
    bool searchable = false;
    bool tooLong = false;
    Guarded(hooks, where, 104, [&] {
      // A path this long cannot even be looked at (stat fails), so its
      // length is judged first.
      tooLong = folder.size() >= kMaxScanPath;
      searchable = !tooLong && FolderExists(folder);
    });
    if (tooLong) passFolder(folder, "a path of 4096 bytes or more, too long to search", false);
    if (!searchable) continue;
    Guarded(hooks, where, 106, [&] { YieldToEventLoop(); });
    bool search = false;
    Guarded(hooks, where, 108, [&] { search = !IsHiddenSystemFolder(folder); });
    // A chosen folder that is hidden gives its own files only; a caller
    // that is told what the scan passes over learns of its sub-folders.
    const bool insideHidden = !search;
    if (insideHidden && !(report && hooks.passedOver)) continue;
    Guarded(hooks, where, 110, [&] {
      try {
        hooks.list(folder, [&](const FolderEntry& entry) {
          if (!entry.isFolder) return;
          YieldToEventLoop();
          const std::string& name = entry.name;
          if (name == "." || name == "..") return;
          const auto pass = [&](std::string reason) {
            if (report)
              report({folder, name, CollapseBackslashes(WithSeparator(folder) + name), std::move(reason), {}});
          };
          if (name.size() >= kMaxScanName) return pass("a folder name of 260 bytes or more");
          if (!hooks.everyName && HasUnusualChars(name))
            return pass("a folder name with control characters or bytes that are not UTF-8");
          // Hidden folders are never searched nor kept; skipping them here
          // keeps a visible link to one from being mistaken for a repeat.
          if (IsHiddenName(name)) return pass("a hidden folder");
          if (entry.isLink) return pass({});
          std::string sub = WithSeparator(folder) + name + kSep;
          // Too long to be looked at, let alone searched.
          if (sub.size() >= kMaxScanPath) return pass("a path of 4096 bytes or more, too long to search");
          FolderId id;
          if (!GetFolderId(sub, id) || !seen.insert(id).second) return;
          if (std::string reason; IsLeftOut(hooks, id, reason)) return pass(std::move(reason));
          if (insideHidden) return pass("in a hidden folder, whose sub-folders are not searched");
          found.push_back(std::move(sub));
        });
      } catch (const Error& e) {
        // The listing of a hidden chosen folder only looked for what to
        // report; its files are listed (or not) as before.
        if (insideHidden) return;
        // A refused or vanished folder leaves the scan, its files with it.
        const bool refused = e.number() == static_cast<int>(ErrorNumber::PermissionDenied);
        if (refused || e.number() == static_cast<int>(ErrorNumber::PathNotFound)) {
          auto it = std::find(given.begin(), given.end(), folder);
          if (it != given.end()) given.erase(it);
        }
        // A vanished folder is not missed; any other failure is said. Any
        // other listing failure only ends this folder's listing.
        if (e.number() != static_cast<int>(ErrorNumber::PathNotFound))
          passFolder(folder, "a folder that could not be listed: " + e.description(), true);
      }
    });
  }
  const std::size_t foundHere = found.size();
  if (recurse && !found.empty()) {
    Guarded(hooks, where, 112, [&] { CollectLevels(found, true, hooks, seen, report, false); });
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

// Hands a passed-over entry to the hook that wants it.
void Tell(const ScanHooks& hooks, const std::string& path, const std::string& reason) {
  if (reason.empty()) {
    if (hooks.linkToFolder) hooks.linkToFolder(path);
  } else if (hooks.passedOver) {
    hooks.passedOver(path, reason);
  }
}

void Collect(std::vector<std::string>& folders, bool recurse, const ScanHooks& hooks, const PassReporter& report) {
  std::set<FolderId> seen;
  for (const std::string& folder : folders) {
    FolderId id;
    if (GetFolderId(folder, id)) seen.insert(id);
  }
  CollectLevels(folders, recurse, hooks, seen, report, true);
}

// Why the walk does not hand over a name its listing showed: nothing
// (std::nullopt) for a regular file or a link to one, which is handed
// over; "" for a name that is gone, which nobody misses; else a few words.
// The run opens the file anew and judges what it opened, so this answer
// is only what the report says.
std::optional<std::string> WhyNotRegular(const std::string& path) {
  struct stat st {};
  const bool found = ::stat(path.c_str(), &st) == 0;
  const int err = errno;
  if (found && S_ISREG(st.st_mode)) return std::nullopt;
  struct stat own {};
  const bool link = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
  if (!found) {
    if (err == ENOENT) return link ? "a link that leads nowhere" : "";
    if (err == ENAMETOOLONG) return "a path too long to open";
    if (err == ELOOP) return "a loop of links";
    return std::string("cannot be examined: ") + std::strerror(err);
  }
  std::string what = "not a regular file";
  if (S_ISFIFO(st.st_mode)) what = "a FIFO";
  else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) what = "a device";
  else if (S_ISSOCK(st.st_mode)) what = "a socket";
  else if (S_ISDIR(st.st_mode)) what = "a folder now, no longer a file";
  return link ? "a link to " + what : what;
}

}  // namespace

void ScanHooks::ShowErrorBox(const ErrorBoxInfo& info) const {
  if (showErrorBox) showErrorBox(info);
  else std::fprintf(stderr, "%s\n", FormatErrorBox(info).c_str());
}

bool IsHiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

bool HasUnusualChars(const std::string& text) {
  for (char32_t c : DecodeName(text)) {
    if (c < 32 || (c >= 127 && c <= 159) || c >= kInvalidByteBase) return true;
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
  PassReporter report;
  if (hooks.passedOver || hooks.linkToFolder)
    report = [&hooks](const PassedEntry& entry) { Tell(hooks, entry.path, entry.reason); };
  Collect(folders, recurse, hooks, report);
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
      // in the window (the old code page turned such characters into "?",
      // and the existence test then failed): it is left out there.
      if (!hooks.everyName && !IsUtf8(entry.name)) return;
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
  // What the collector passed over waits for its place in its folder's
  // listing, so the caller hears of it between the files around it.
  const bool reporting = hooks.passedOver || hooks.linkToFolder;
  std::vector<PassedEntry> met;
  std::vector<bool> told;
  std::map<std::pair<std::string, std::string>, std::size_t> waiting;  // (folder, name) -> met
  std::set<std::string> failedListings;
  PassReporter keep;
  if (reporting) {
    keep = [&](PassedEntry entry) {
      if (!entry.listed.empty()) failedListings.insert(entry.listed);
      waiting.emplace(std::make_pair(entry.parent, entry.name), met.size());
      met.push_back(std::move(entry));
      told.push_back(false);
    };
  }
  Guarded(hooks, where, kWalkLineCollect, [&] { Collect(collection, true, hooks, keep); });

  // One step of a folder's walk: a name its listing showed, or something
  // passed over to tell of.
  struct Step {
    std::string name;
    std::string path;    // set: tell of this path
    std::string reason;  // with path: why (empty: a link to a folder)
  };
  const auto tellOf = [&](std::size_t index, std::vector<Step>& steps) {
    if (told[index]) return;
    told[index] = true;
    steps.push_back({{}, met[index].path, met[index].reason});
  };
  const auto passOver = [&](const std::string& path, const std::string& reason) {
    if (hooks.passedOver) hooks.passedOver(path, reason);
  };
  const auto takeSteps = [&](const std::string& dir, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      pacer.Tick();
      if (hooks.StopRequested()) return false;
      Guarded(hooks, where, kWalkLineAdd, [&] {
        if (!step.path.empty()) return Tell(hooks, step.path, step.reason);
        const std::string& name = step.name;
        if (name.empty()) return;
        const std::string path = CollapseBackslashes(dir + kSep + name);
        // Only a reporting walk gets names the window leaves out.
        if (!hooks.everyName && !IsUtf8(name)) return passOver(path, "a file name that is not UTF-8");
        if (name[0] == '~')
          return passOver(path, "a name beginning with \"~\", taken for a temporary or lock file");
        if (IsHiddenName(name)) return passOver(path, "a hidden file");
        const std::optional<std::string> why = WhyNotRegular(dir + kSep + name);
        if (!why) add(path);
        else if (!why->empty()) passOver(path, *why);
      });
    }
    return true;
  };

  // The folder given, when the collector could not search it.
  std::vector<Step> first;
  for (std::size_t i = 0; i < met.size(); ++i)
    if (met[i].parent.empty()) tellOf(i, first);
  if (!takeSteps(folder, first)) return;

  for (const std::string& entry : collection) {
    if (hooks.StopRequested()) return;
    // The folder without its trailing separator, as the names are joined
    // with one; the root "/" becomes "" and joins to "/name".
    const std::string dir = entry.substr(0, entry.size() - 1);
    pacer.Tick();
    // A path this long cannot be opened; the collector has said so.
    if (entry.size() >= kMaxScanPath) continue;
    std::vector<Step> steps;
    Guarded(hooks, where, kWalkLineList, [&] {
      if (!reporting) {
        for (std::string& name : GetFilesInFolder(dir, pattern, hooks)) steps.push_back({std::move(name), {}, {}});
        return;
      }
      try {
        hooks.list(WithSeparator(dir), [&](const FolderEntry& e) {
          if (e.isFolder) {
            if (auto it = waiting.find({entry, e.name}); it != waiting.end()) tellOf(it->second, steps);
            return;
          }
          if (MatchesNamePattern(e.name, pattern)) steps.push_back({e.name, {}, {}});
        });
      } catch (const Error& e) {
        if (!failedListings.count(entry))
          steps.push_back({{}, WithoutSeparator(entry), "a folder that could not be listed: " + e.description()});
      }
      // What the collector met here that this listing no longer shows.
      for (auto it = waiting.lower_bound({entry, std::string()}); it != waiting.end() && it->first.first == entry;
           ++it)
        tellOf(it->second, steps);
    });
    if (!takeSteps(dir, steps)) return;
  }
  // Anything left: met in a folder that then left the collection.
  std::vector<Step> rest;
  for (std::size_t i = 0; i < met.size(); ++i) tellOf(i, rest);
  takeSteps(folder, rest);
}

}  // namespace tv
