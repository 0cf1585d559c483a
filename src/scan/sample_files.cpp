#include "scan/sample_files.h"

#include <filesystem>
#include <unordered_set>

#include "base/paths.h"
#include "scan/scramble.h"

namespace tv {

std::string FindBesideProgram(const std::string& programFolder, const std::string& relative) {
  std::string folder = programFolder;
  if (folder.empty() || folder.back() != kSep) folder += kSep;
  const std::string beside = folder + relative;
  if (FileExists(beside)) return beside;
  // Written without "..", as the path shows in the list.
  const std::string installed =
      (std::filesystem::path(folder + "../share/trimvane") / relative).lexically_normal().string();
  if (FileExists(installed)) return installed;
  return beside;
}

std::string FindSamplesFolder(const std::string& programFolder) {
  return FindBesideProgram(programFolder, "Samples") + kSep;
}

std::string MakeSampleSnapshot(const std::string& samplesFolder, const ScanHooks& hooks) {
  std::string folder = samplesFolder;
  if (folder.empty() || folder.back() != kSep) folder += kSep;
  std::string record;
  for (const std::string& name : GetFilesInFolder(folder, "*.*", hooks)) record += folder + name + "|";
  if (!record.empty()) record.pop_back();
  return ScrambleText(record, kSnapshotKey);
}

std::vector<std::string> SampleFilesToAdd(const std::string& snapshot, const std::vector<std::string>& listed) {
  const std::string record = UnscrambleText(snapshot, kSnapshotKey);
  std::unordered_set<std::string> present(listed.begin(), listed.end());
  std::vector<std::string> add;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = record.find('|', start);
    const std::string path = record.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    // A genuine record names only regular files by absolute path; asking
    // for both keeps a damaged record from adding folders or files
    // relative to wherever the program was started.
    if (!path.empty() && path[0] == kSep && FileExistsStrict(path) && present.insert(path).second)
      add.push_back(path);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return add;
}

}  // namespace tv
