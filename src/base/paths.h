// Path and file routines shared by the run and the list intake.
//
// Paths are UTF-8 strings. The separator is the platform's: '/' here.
// Folder paths produced by these routines end in a separator. Copies and
// deletes never report failures; see each routine.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tv {

inline constexpr char kSep = '/';

// Pure path routines (no file-system access). GetFolderPart, StripExtension
// and GetExtension keep positions in 16-bit counters: a path over 32,767
// characters raises Overflow.

// Text after the last separator; the whole path when it has none.
std::string GetFileName(const std::string& path);
// Text up to and including the last separator; empty when there is none.
std::string GetFolderPart(const std::string& path);
// Name without its last extension. A leading dot is not an extension
// (".jpg" stays ".jpg"); an empty name stays empty.
std::string StripExtension(const std::string& fileName);
// Text after the last dot of the whole path (dots in folder names count);
// the whole path when it has no dot.
std::string GetExtension(const std::string& path);
// Doubled separators become single, pairwise from the left (a run of three
// becomes two, four becomes two). A leading run of separators becomes one
// '/' (POSIX has no network-path prefix).
std::string CollapseBackslashes(const std::string& path);

// File-system routines.

// True when the path's modification time can be read (folders count).
bool FileExists(const std::string& path);
// True only for an existing regular file; false for folders, devices,
// missing files and on any error.
bool FileExistsStrict(const std::string& path);
// True when the path is an existing folder; false otherwise (also when its
// attributes cannot be read).
bool FolderExists(const std::string& path);
// Yields once, then deletes the file; failures are swallowed.
void DeleteFileQuiet(const std::string& path);
// Deletes the file; raises on failure.
void ForceDeleteFile(const std::string& path);
// Copies only when the source is an existing file and the destination's
// folder exists; wildcards are never expanded; failures are swallowed. The
// destination is replaced atomically (see safe_write.h).
void CopyFileGuarded(const std::string& source, const std::string& destination);
// Copies, replacing an existing destination; failures are swallowed.
void CopyFileQuiet(const std::string& source, const std::string& destination);
// Yields once; if the path exists returns without writing; otherwise
// creates the file and writes the bytes. Raises on failure.
void WriteBytesToFile(std::span<const std::uint8_t> bytes, const std::string& path);
// The absolute path with every link and "." or ".." resolved; empty when
// it cannot be resolved (missing, a loop, too long).
std::string CanonicalPath(const std::string& path);
// The file a result written in place replaces. The path itself, unless its
// last part is a symbolic link: then the file the link leads to, so the
// result goes there and the link stays a link. A link is followed only
// when its owner could change that file anyway (the owner of the file,
// root, or this process's user); otherwise PermissionDenied is raised, as
// FileNotFound is for a link that leads nowhere.
std::string ResolveInPlaceTarget(const std::string& path);
// Whether a source path names something that exists: the file this
// thread's work opened for it (file_access.h), whatever its name leads to
// now, or else anything stat finds at the path.
bool SourceExists(const std::string& path);
// Special folder by id; id 0 is the desktop. Empty when unresolvable.
std::string GetSpecialFolderPath(std::int32_t folderId);
// The desktop folder with a trailing separator. Falls back to the home
// folder when there is no desktop folder.
std::string GetDesktopFolder();
// True when any item equals the text exactly (case-sensitive).
bool ListContainsText(const std::vector<std::string>& items, const std::string& text);

}  // namespace tv
