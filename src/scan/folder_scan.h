// Folder listing and collection for the list intake: the folder-tree
// collector, the file lister and the walk that the "Add All Image File(s)
// In Folder" button, a dropped folder and trimvane-cli share.
//
// POSIX stands in for the Windows attributes (see docs/PLATFORM.md):
// a name beginning with "." is hidden; hidden folders are neither listed
// nor searched (the chosen folder's own files still are), hidden files are
// not added by the walk. Symbolic links to folders are not followed (as
// find does without -L): a link planted in a shared tree must not lead
// the scan, and the run after it, into another user's folders. The scan
// tells its caller of each such link. Each real folder is collected once.
//
// The window passes over sub-folders whose names hold control characters
// or bytes that are not UTF-8, and leaves out file names that are not
// UTF-8: it could neither show them nor give them back unchanged. A caller
// that works on raw bytes (trimvane-cli) sets ScanHooks::everyName and is
// told through ScanHooks::passedOver of every entry the walk does not hand
// over, so nothing goes missing without a word.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "base/error_box.h"

namespace tv {

// One entry of a folder listing ("." and ".." never appear).
struct FolderEntry {
  std::string name;
  bool isFolder = false;  // a folder, or a symbolic link to one
  bool isLink = false;    // a symbolic link (to a folder, when isFolder)
};

using FolderVisitor = std::function<void(const FolderEntry&)>;

// Lists a folder's entries, calling visit for each in listing order.
// Raises tv::Error: PermissionDenied when the folder may not be read,
// PathNotFound when it is missing or not a folder, DeviceIoError for any
// other failure. Entries visited before a failure stay visited.
using FolderLister = std::function<void(const std::string& folder, const FolderVisitor& visit)>;

// The file system's listing, in name order with case folded (what the
// user sees in a file manager, and what NTFS returns), ties by raw bytes.
void ListFolderPosix(const std::string& folder, const FolderVisitor& visit);

// A folder the scan leaves out with its whole tree, known by device and
// inode so that no spelling of its path slips past: trimvane-cli's own
// output folder inside the scanned tree, whose earlier results must not be
// reduced again. `reason` is what passedOver is told.
struct LeftOutFolder {
  dev_t device = 0;
  ino_t inode = 0;
  std::string reason;
};

// What the scan needs from its caller. The defaults are the window's rule;
// trimvane-cli sets everyName and passedOver.
struct ScanHooks {
  FolderLister list = ListFolderPosix;
  // The common error box; by default its text goes to stderr.
  std::function<void(const ErrorBoxInfo&)> showErrorBox;
  // Polled between folders: true ends the scan early (the window closed).
  std::function<bool()> stopRequested;
  // Told of each link to a folder met, which the scan does not search
  // (its path, without a trailing separator).
  std::function<void(const std::string&)> linkToFolder;
  // Off (the window): sub-folders whose names hold control characters or
  // bytes that are not UTF-8 are not searched, and file names that are
  // not UTF-8 are left out. On: every name is searched and listed as the
  // bytes it is.
  bool everyName = false;
  // Told of each entry the scan meets and does not hand over although
  // the user might expect it to: a hidden folder or file, a name beginning
  // with "~", an entry that is not a regular file, a path too long to
  // search, a folder that could not be listed, a left-out folder. Gets the
  // entry's path (without a trailing separator) and why, in a few words.
  // Files that do not match the pattern are not reported: that is the
  // caller's own filter. The walk reports each entry where its folder's
  // listing has it, between the files handed over.
  std::function<void(const std::string& path, const std::string& reason)> passedOver;
  // Sub-folders left out with their trees; a folder given to the scan
  // itself is searched all the same (the user named it).
  std::vector<LeftOutFolder> leaveOut;

  void ShowErrorBox(const ErrorBoxInfo& info) const;
  bool StopRequested() const { return stopRequested && stopRequested(); }
};

// Folder paths longer than this are not searched (PATH_MAX).
inline constexpr std::size_t kMaxScanPath = 4096;
// Sub-folder names this long or longer are skipped.
inline constexpr std::size_t kMaxScanName = 260;

// True for a name the platform hides: it begins with ".".
bool IsHiddenName(const std::string& name);

// True when the text holds a character below 32, from 127 to 159, or
// bytes that are not UTF-8 (a name the window could not show or give back
// unchanged). "?" is an ordinary character of a file name here.
bool HasUnusualChars(const std::string& text);

// Appends every sub-folder of the folders in the collection, breadth-first
// (all direct sub-folders, then the next level, ...), each with a trailing
// "/". Skips hidden folders, unusual names (unless hooks.everyName),
// left-out folders and over-long paths, telling hooks.passedOver of each;
// a folder whose listing is refused (permission denied, path not found) is
// removed from the collection. Other failures show the common error box
// ("in Pellmont2021/08/31.AddFolder.GetSubDirectories2016 at line N")
// and the scan goes on. Yields to the event loop before each folder and
// each sub-folder. Callers always pass recurse = true.
void GetSubDirectories2016(std::vector<std::string>& folders, bool recurse, const ScanHooks& hooks = {});

// The names of the folder's files that match the pattern (see
// name_pattern.h) and pass FileExistsStrict, hidden ones included, in
// listing order. Names that are not UTF-8 are left out unless
// hooks.everyName. A folder that cannot be listed gives no names.
std::vector<std::string> GetFilesInFolder(const std::string& folder, const std::string& pattern,
                                          const ScanHooks& hooks = {});

// Statement numbers of the walk, reported by its error box.
inline constexpr int kWalkLineCollect = 112;
inline constexpr int kWalkLineList = 118;
inline constexpr int kWalkLineAdd = 126;

// Hands every file of the folder's tree that matches the pattern to add,
// as soon as it is found: the folder's own files, then each level of
// sub-folders in turn. Skips names beginning with "~", hidden files and
// paths that are not (or no longer) regular files, telling
// hooks.passedOver of each, and of each sub-folder the collector passed
// over, in listing order among the files. A failure at one step shows the
// common error box at `where` (its line set to the step's number) and the
// walk goes on with the next step, so a failing file is skipped.
void ForEachFileInTree(const std::string& folder, const std::string& pattern,
                       const std::function<void(const std::string&)>& add, const ScanHooks& hooks,
                       const ErrorBoxInfo& where);

// The pattern the folder scan uses for a typed extension: "*." + ext.
std::string ExtensionPattern(const std::string& extension);

}  // namespace tv
