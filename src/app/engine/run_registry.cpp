/*
 * Keeps, under one mutex, the identities of the files a run lists, reads and writes, and answers
 * from them whether a source is met for the first time and whether a result may replace the file
 * at its output path. NoteListed fills listed_ and items_; ClaimSource and NoteWritten fill read_
 * and written_ as workers go; WhyNotReplace consults all four in turn.
 */
#include "app/engine/run_registry.h"

#include <algorithm>

namespace tv {

void RunRegistry::NoteListed(std::int32_t index, const std::string& path) {
  if (path.empty()) return;
  std::vector<FileIdentity> ids;
  struct stat st {};
  // lstat gives the name itself and stat what it leads to, so a link listed as item 3 yields two
  // identities; for a plain file both are the same identity, pushed twice.
  if (::lstat(path.c_str(), &st) == 0) ids.push_back(FileIdentity::Of(st));
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ids.push_back(FileIdentity::Of(st));
  if (ids.empty()) return;
  std::lock_guard lock(mutex_);
  // emplace leaves an existing entry, so an identity named by several items keeps the first item's
  // index.
  for (const FileIdentity& id : ids) listed_.emplace(id, index);
  items_[index] = {path, std::move(ids)};
}

std::vector<FileIdentity> RunRegistry::ListedIdentities(std::int32_t index) const {
  std::lock_guard lock(mutex_);
  const auto it = items_.find(index);
  return it == items_.end() ? std::vector<FileIdentity>{} : it->second.identities;
}

std::string RunRegistry::ClaimSource(const FileIdentity& id, const std::string& source) {
  std::lock_guard lock(mutex_);
  // A result this run already wrote to a folder is refused as a source before read_ is looked at,
  // so it is not reduced a second time.
  if (auto it = written_.find(id); it != written_.end())
    return "a result this run wrote from " + it->second;
  auto [it, first] = read_.emplace(id, source);
  // emplace keeps the first path, so a second name for the same inode is reported against it.
  if (!first) return "the same file as " + it->second;
  return {};
}

std::string RunRegistry::WhyNotReplace(const FileIdentity& existing, std::int32_t index, const FileIdentity& sourceId,
                                       const std::string& outputPath) const {
  // Writing over the item's own source is allowed at once, without taking the lock.
  if (existing == sourceId) return {};
  std::lock_guard lock(mutex_);
  if (auto it = written_.find(existing); it != written_.end())
    return outputPath + " was already written by this run from " + it->second;
  if (auto own = items_.find(index); own != items_.end()) {
    const std::vector<FileIdentity>& ids = own->second.identities;
    if (std::find(ids.begin(), ids.end(), existing) != ids.end()) return {};  // the item's own name
  }
  if (auto it = read_.find(existing); it != read_.end())
    return outputPath + " is " + it->second + ", a file of this run; it is not replaced";
  if (auto it = listed_.find(existing); it != listed_.end()) {
    const std::string& other = items_.at(it->second).path;
    if (other == outputPath) return outputPath + " is another file of this run; it is not replaced";
    return outputPath + " is another file of this run (" + other + "); it is not replaced";
  }
  return {};
}

void RunRegistry::NoteWritten(const FileIdentity& id, const std::string& source, bool inPlace) {
  std::lock_guard lock(mutex_);
  // In place, the new file's identity joins read_ under its source's path, so a later name that
  // reaches it counts as the same file; a folder result overwrites any earlier entry.
  if (inPlace) read_.emplace(id, source);
  else written_[id] = source;
}

}  // namespace tv
