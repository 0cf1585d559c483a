#include "app/engine/png_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/error.h"
#include "base/paths.h"
#include "base/safe_write.h"
#include "base/source_file.h"
#include "app/engine/process_runner.h"

namespace tv {
namespace {

// Work folders in use, in fixed buffers so that a signal handler can remove
// them without allocating or locking.
constexpr int kFolderSlots = 128;
struct FolderSlot {
  std::atomic<bool> used{false};
  char path[PATH_MAX + 1] = {};
};
std::array<FolderSlot, kFolderSlots> gFolders;

int ClaimFolderSlot(const std::string& path) {
  if (path.size() > PATH_MAX) return -1;
  for (int i = 0; i < kFolderSlots; ++i) {
    bool expected = false;
    if (!gFolders[i].used.compare_exchange_strong(expected, true)) continue;
    std::memcpy(gFolders[i].path, path.c_str(), path.size() + 1);
    return i;
  }
  return -1;  // all taken: the folder is still removed on every normal path
}

void ReleaseFolderSlot(int slot) {
  if (slot < 0) return;
  gFolders[slot].path[0] = '\0';
  gFolders[slot].used.store(false);
}

// Empties a folder with raw system calls only (a signal handler may call
// this). One level deep: the tools write plain files.
void EmptyFolderForSignal(const char* path) noexcept {
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  alignas(8) char buffer[4096];
  for (;;) {
    ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    for (ssize_t offset = 0; offset < n;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(buffer + offset);
      offset += entry->d_reclen;
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      if (::unlinkat(fd, name, 0) != 0) ::unlinkat(fd, name, AT_REMOVEDIR);
    }
  }
  ::close(fd);
}

// The system's temporary folder: TMPDIR when it names an existing folder
// by an absolute path, else /tmp.
std::string SystemTempFolder() {
  std::string folder = "/tmp";
  if (const char* env = std::getenv("TMPDIR"); env && env[0] == '/' && FolderExists(env)) folder = env;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// A configured tool path: a bare name is looked up on PATH, a relative
// path is taken from the current folder.
std::string ResolveConfigured(const std::string& configured) {
  if (configured.find('/') == std::string::npos) {
    std::string found = FindProgramOnPath(configured);
    return found.empty() ? configured : found;
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(configured, ec);
  return ec ? configured : absolute.string();
}

// What OptiPNG said went wrong: its last "Error: " line, else how it ended.
std::string ToolError(const std::string& logPath, std::int32_t exitCode) {
  std::ifstream in(logPath);
  std::string line;
  std::string last;
  std::size_t read = 0;
  while (read < 65536 && std::getline(in, line)) {
    read += line.size() + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Error: ", 0) == 0) last = line.substr(7);
  }
  if (!last.empty()) return last;
  if (exitCode > 128) return "stopped by signal " + std::to_string(exitCode - 128);
  return "exit code " + std::to_string(exitCode);
}

// A cheap check that a tool's result is a whole PNG file: the signature at
// the start and the IEND chunk at the end. A tool stopped half-way through
// its write fails it.
bool LooksLikeCompletePng(const std::string& path) {
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static constexpr unsigned char kIend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  unsigned char head[8];
  unsigned char tail[12];
  if (!in.read(reinterpret_cast<char*>(head), 8)) return false;
  in.seekg(-12, std::ios::end);
  if (!in || !in.read(reinterpret_cast<char*>(tail), 12)) return false;
  return std::memcmp(head, kSignature, 8) == 0 && std::memcmp(tail, kIend, 12) == 0;
}

// A copy inside the private work folder. It is not flushed to disk and not
// renamed into place: nothing there outlives the run, and a flush per copy
// is most of the path's cost beside OptiPNG's own. The copy is the user's
// to write (0600), whatever the source's mode.
bool CopyIntoWorkFolder(const std::string& from, const std::string& to) {
  std::error_code ec;
  if (!std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec) || ec) {
    ::unlink(to.c_str());
    return false;
  }
  return ::chmod(to.c_str(), 0600) == 0;
}

// The copy back to the output, as the guarded copy makes it (through the
// safe-write helper), but saying what went wrong instead of swallowing it.
std::string CopyBack(const std::string& from, const std::string& to) {
  std::string folder = GetFolderPart(to);
  if (!FolderExists(folder.empty() ? "." : folder)) return StandardDescription(ErrorNumber::PathNotFound) + ": " + folder;
  try {
    CopyFileAtomically(from, to);
  } catch (const Error& e) {
    return e.description();
  }
  return {};
}

}  // namespace

PngPath::PngPath(PngToolConfig config) : config_(std::move(config)) {}

PngPath::~PngPath() { EndRun(); }

void PngPath::BeginRun(FrontEnd& ui) {
  told_ = false;
  optipngNote_ = kMsgOptiPngNotFound;
  optipng_.clear();
  optipngWhy_.clear();
  converter_.clear();
  converterWhy_.clear();

  if (config_.optipng.empty()) {
    optipng_ = FindProgramOnPath("optipng");
    if (optipng_.empty())
      optipngWhy_ = "OptiPNG was not found (optipng on the program search path; install the optipng package).";
  } else {
    std::string path = ResolveConfigured(config_.optipng);
    std::string why = WhyNotRunnable(path);
    if (why.empty()) optipng_ = path;
    else optipngWhy_ = "OptiPNG was not found or cannot be run (" + config_.optipng + ": " + why + ").";
  }
  if (!optipngWhy_.empty()) optipngWhy_ += " PNG files are copied unchanged.";

  if (!config_.converter.empty()) {
    std::string path = ResolveConfigured(config_.converter);
    std::string why = WhyNotRunnable(path);
    if (why.empty()) converter_ = path;
    else converterWhy_ = "The converter was not found or cannot be run (" + config_.converter + ": " + why + "); it is skipped.";
  }
  // Told at the start, as a tool that cannot be set up is: once per run,
  // also when the files are shared out among workers.
  TellMissingToolsOnce(ui);
}

void PngPath::TellMissingToolsOnce(FrontEnd& ui) {
  if (told_) return;
  told_ = true;
  if (!optipngWhy_.empty()) ui.ShowMessage(optipngWhy_);
  if (!converterWhy_.empty()) ui.ShowMessage(converterWhy_);
}

void PngPath::MakeWorkFolder() {
  std::string base = SystemTempFolder();
  std::string buffer = base + "/trimvane-XXXXXX";
  // mkdtemp makes the folder with mode 0700 under a name nobody can guess.
  TerminationSignalBlock block;
  if (!::mkdtemp(buffer.data()))
    Raise(ErrorNumber::PathFileAccessError, "Path/File access error: cannot make a work folder in " + base);
  workFolder_ = buffer;
  workSlot_ = ClaimFolderSlot(workFolder_);
}

void PngPath::EndRun() {
  if (workFolder_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(workFolder_, ec);
  ReleaseFolderSlot(workSlot_);
  workSlot_ = -1;
  workFolder_.clear();
}

std::string PngPath::ReduceFile(FrontEnd& ui, const std::string& source, const std::string& outputPath,
                                std::int32_t itemCount) {
  if (workFolder_.empty()) MakeWorkFolder();
  TellMissingToolsOnce(ui);
  const std::string work = workFolder_ + "/" + kPngWorkFileName;
  const std::string original = workFolder_ + "/original.png";
  const std::string log = workFolder_ + "/optipng.log";
  struct Cleanup {
    const std::string& work;
    const std::string& original;
    const std::string& log;
    ~Cleanup() {
      ::unlink(work.c_str());
      ::unlink(original.c_str());
      ::unlink(log.c_str());
    }
  } cleanup{work, original, log};

  // (226) The work copy. Nothing of an earlier file may stand in for it.
  // The guarded copy's wildcard rule is left out: '*' and '?' are plain
  // characters of a file name here, and the work file's folder is ours.
  // Only a regular file is copied: a FIFO or a device is refused before
  // it is opened, saying what it is.
  try {
    CopySourceToWorkFile(source, work);
  } catch (const Error& e) {
    return e.description();
  }
  // Set aside: after a failed OptiPNG run the work file is not trusted, and
  // the file is copied through from this one.
  if (!CopyIntoWorkFolder(work, original)) return StandardDescription(ErrorNumber::PathFileAccessError) + ": " + work;

  // (228) The converter: its exit code and its output are not used.
  if (!converter_.empty()) ShellAndWait({converter_, {"-out", "bmp", work}, "", workFolder_}, 0, &ui);
  if (ui.StopRequested()) return kMsgPngStopped;

  // (230, 232) OptiPNG, with the work file (an absolute path, so never
  // taken for an option) as its only argument.
  std::string note;
  std::string result = original;
  if (optipng_.empty()) {
    note = optipngNote_;
  } else {
    ProcessCommand command{optipng_, {work}, log, workFolder_};
    std::int32_t startValue = ToInt32(RoundHalfEven(ui.ProgressValue()));
    std::int32_t rc = ShellAndWaitWithProgress(command, 0, &ui, ui.ProgressText(), startValue, itemCount);
    if (IsStartFailure(rc)) {
      note = optipngNote_ = kMsgOptiPngNotStarted;
      auto number = static_cast<ErrorNumber>(static_cast<std::uint32_t>(rc) - static_cast<std::uint32_t>(kObjectErrorBase));
      ui.ShowMessage("OptiPNG could not be started (" + optipng_ + ": " + StandardDescription(number) +
                     "). PNG files are copied unchanged.");
      // Told once: later files of the run are copied through without asking again.
      optipng_.clear();
    } else if (rc != 0) {
      note = "OptiPNG could not optimise this file (" + ToolError(log, rc) + "); copied unchanged";
    } else if (!LooksLikeCompletePng(work)) {
      note = "OptiPNG left no complete PNG file; copied unchanged";
    } else {
      result = work;
    }
  }

  // A stop while OptiPNG ran (the window ends the tool) leaves the output
  // as it was.
  if (ui.StopRequested()) return kMsgPngStopped;
  // (234)
  std::string failure = CopyBack(result, outputPath);
  // (236)
  DeleteFileQuiet(work);
  if (!failure.empty()) return "the result could not be written (" + failure + ")";
  return note;
}

void RemovePngWorkFoldersForSignal() noexcept {
  for (auto& slot : gFolders) {
    if (!slot.used.load() || slot.path[0] == '\0') continue;
    EmptyFolderForSignal(slot.path);
    ::rmdir(slot.path);
  }
}

}  // namespace tv
