// The sample files shipped with the program: where they are, the record
// of them kept in the setting Snapshot, and which of them the "Load
// Sample/Example Files" button adds.
#pragma once

#include <string>
#include <vector>

#include "scan/folder_scan.h"

namespace tv {

// A file shipped beside the program: programFolder/relative when it
// exists, else the installed copy in programFolder/../share/trimvane/
// relative (written without the "..") when that exists, else
// programFolder/relative all the same.
std::string FindBesideProgram(const std::string& programFolder, const std::string& relative);

// The samples folder, with a trailing "/".
std::string FindSamplesFolder(const std::string& programFolder);

// The sample record: the full path of every file of the samples folder
// (GetFilesInFolder with "*.*", hidden files included), joined with "|",
// scrambled with kSnapshotKey. Empty when the folder is missing or empty,
// so the record is made again at the next start.
std::string MakeSampleSnapshot(const std::string& samplesFolder, const ScanHooks& hooks = {});

// The recorded paths, in order, that are absolute paths of existing
// regular files and are neither listed nor already chosen: what the
// button appends. A garbage record unscrambles to names of no file and
// adds nothing.
std::vector<std::string> SampleFilesToAdd(const std::string& snapshot, const std::vector<std::string>& listed);

// The text of the question asked after loading the samples.
inline constexpr const char* kOpenSamplesQuestion =
    "Would you like this software to open the folder where these sample files are stored (so that you can "
    "view them before working with them)?";

}  // namespace tv
