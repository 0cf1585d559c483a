// What one run has read and written, shared by its workers, so that
// - a picture is reduced once however many names lead to it (a second
//   encode in place would be a second generation of loss), and
// - no result of the run replaces another result of the run, nor a file
//   that the run's list names (results otherwise replace what is there).
// Files are known by device and inode, so every spelling of a path, a
// link and a hard link all count as the file they lead to.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tv {

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  static FileIdentity Of(const struct stat& st) { return {st.st_dev, st.st_ino}; }
  auto operator<=>(const FileIdentity&) const = default;
};

class RunRegistry {
 public:
  // Before any work: the files the list names, by the name itself (a link
  // as a link) and by what it leads to. Items that cannot be looked at
  // are left out; their own work reports them.
  void NoteListed(std::int32_t index, const std::string& path);
  // What NoteListed found for the item: the name's identity and, for a
  // regular file, the identity of what it leads to.
  std::vector<FileIdentity> ListedIdentities(std::int32_t index) const;

  // The file at `source` (identity `id`, as opened) is about to be
  // reduced. Returns "" when it is the first time this run meets the
  // file, else why it is skipped ("the same file as …").
  std::string ClaimSource(const FileIdentity& id, const std::string& source);

  // Why the file now at `outputPath` (identity `existing`) must not be
  // replaced by the result of item `index`, whose source is `sourceId`;
  // "" when it may be (it is the item's own source, or a file the run
  // has not touched and does not list).
  std::string WhyNotReplace(const FileIdentity& existing, std::int32_t index, const FileIdentity& sourceId,
                            const std::string& outputPath) const;

  // A result (identity `id`) was written from `source`. In place it is the
  // source's new self; else a file the run made.
  void NoteWritten(const FileIdentity& id, const std::string& source, bool inPlace);

 private:
  mutable std::mutex mutex_;
  // Listed names and the files they lead to: the first item naming each.
  std::map<FileIdentity, std::int32_t> listed_;
  struct ListedItem {
    std::string path;
    std::vector<FileIdentity> identities;
  };
  std::map<std::int32_t, ListedItem> items_;
  // Sources read so far (and in place, what replaced them): their path.
  std::map<FileIdentity, std::string> read_;
  // Results written to a chosen folder: their source's path.
  std::map<FileIdentity, std::string> written_;
};

}  // namespace tv
