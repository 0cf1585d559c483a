#include "app/engine/png_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/file_access.h"
#include "base/limits.h"
#include "base/paths.h"
#include "base/safe_write.h"
#include "base/source_file.h"
#include "png/png_check.h"
#include "png/png_zopfli.h"
#include "process/process_runner.h"
#include "process/work_folder.h"

namespace tv {
namespace {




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

// What OptiPNG said went wrong: its last "Error: " line (of the last few
// KiB it printed), else how it ended.
std::string ToolError(const std::string& output, std::int32_t exitCode) {
  std::string last;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Error: ", 0) == 0) last = line.substr(7);
  }
  if (last.size() > 200) last = last.substr(0, 200) + "...";
  if (!last.empty()) return last;
  if (exitCode > 128) return "stopped by signal " + std::to_string(exitCode - 128);
  return "exit code " + std::to_string(exitCode);
}

// "30 seconds", "0.5 seconds".
std::string SecondsText(double seconds) {
  char text[64];
  std::snprintf(text, sizeof text, "%g second%s", seconds, seconds == 1 ? "" : "s");
  return text;
}

// A file of the work folder, held open from before the tools run (the
// set-aside original) or from after (the tool's result), so that what is
// checked and copied is that file even should a tool leave a link or
// another file under its name. Read through its /proc handle where there
// is one.
class HeldWorkFile {
 public:
  explicit HeldWorkFile(const std::string& path)
      : HeldWorkFile(path, ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)) {}
  // Takes over an open descriptor; path is used where there is no /proc.
  HeldWorkFile(const std::string& path, int fd) : path_(path), fd_(fd) {
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(fd_);
      fd_ = -1;
    }
    if (fd_ < 0) return;
    const std::string handle = "/proc/self/fd/" + std::to_string(fd_);
    if (::access(handle.c_str(), F_OK) == 0) {
      path_ = handle;
      throughHandle_ = true;
    }
  }
  ~HeldWorkFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  HeldWorkFile(const HeldWorkFile&) = delete;
  HeldWorkFile& operator=(const HeldWorkFile&) = delete;

  bool valid() const { return fd_ >= 0; }
  bool throughHandle() const { return throughHandle_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool throughHandle_ = false;
};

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

// Whether the output path names the source file itself (in place).
bool IsTheSource(const std::string& source, const std::string& outputPath) {
  struct stat held {};
  return file_access::BoundSourceStatus(source, held) && file_access::ResultIsFile(outputPath, held);
}

// A copy-through note for a source left in place: nothing was copied.
std::string LeftInPlaceNote(const std::string& note) {
  static const std::string copied = "copied unchanged";
  if (note.size() >= copied.size() && note.compare(note.size() - copied.size(), copied.size(), copied) == 0)
    return note.substr(0, note.size() - copied.size()) + "left as it is";
  return note;
}

// The size of a held file; -1 when it cannot be looked at.
std::int64_t HeldSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

// The first `size` bytes of a held file (its size as looked at before the
// memory for it was reserved); false when it has fewer.
bool ReadHeld(const std::string& path, std::int64_t size, std::vector<std::uint8_t>& bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  bytes.assign(static_cast<std::size_t>(size), 0);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  return done == bytes.size();
}

// A new file of the private work folder holding `bytes`.
bool WriteWorkFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  const bool closed = ::close(fd) == 0;
  if (done == bytes.size() && closed) return true;
  ::unlink(path.c_str());
  return false;
}

}  // namespace

PngPath::PngPath(PngToolConfig config) : config_(std::move(config)) {}

PngPath::~PngPath() { EndRun(); }

void PngPath::EndRun() { workFolder_.Remove(); }

void PngPath::BeginRun(FrontEnd& ui) {
  told_ = false;
  optipngNote_ = kMsgOptiPngNotFound;
  optipng_.clear();
  optipngWhy_.clear();
  optipngProgram_ = {};
  converter_.clear();
  converterWhy_.clear();
  converterProgram_ = {};

  // Checked once and held open: the file that runs for every PNG file of
  // the run is the one checked here.
  if (config_.optipng.empty()) {
    std::string found = FindProgramOnPath("optipng");
    std::string why;
    if (!found.empty()) optipngProgram_ = CheckedProgram::Open(found, why);
    if (optipngProgram_.valid()) optipng_ = found;
    else optipngWhy_ = "OptiPNG was not found (optipng on the program search path; install the optipng package).";
  } else {
    std::string path = ResolveConfigured(config_.optipng);
    std::string why;
    optipngProgram_ = CheckedProgram::Open(path, why);
    if (optipngProgram_.valid()) optipng_ = path;
    else optipngWhy_ = "OptiPNG was not found or cannot be run (" + config_.optipng + ": " + why + ").";
  }
  if (!optipngWhy_.empty()) optipngWhy_ += " PNG files are copied unchanged.";

  if (!config_.converter.empty()) {
    std::string path = ResolveConfigured(config_.converter);
    std::string why;
    converterProgram_ = CheckedProgram::Open(path, why);
    if (converterProgram_.valid()) converter_ = path;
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

PathResult PngPath::ReduceFile(FrontEnd& ui, const std::string& source, const std::string& outputPath,
                               std::int32_t itemCount, const PngFileChoices& choices) {
  const std::string& workFolder = workFolder_.Make();
  TellMissingToolsOnce(ui);
  const std::string work = workFolder + "/" + kPngWorkFileName;
  const std::string original = workFolder + "/original.png";
  const std::string zopfli = workFolder + "/zopfli.png";
  const std::string restored = workFolder + "/restored.png";
  struct Cleanup {
    std::array<const std::string*, 4> files;
    ~Cleanup() {
      for (const std::string* file : files) ::unlink(file->c_str());
    }
  } cleanup{{&work, &original, &zopfli, &restored}};

  // (226) The work copy. Nothing of an earlier file may stand in for it.
  // The guarded copy's wildcard rule is left out: '*' and '?' are plain
  // characters of a file name here, and the work file's folder is ours.
  // Only a regular file is copied: a FIFO or a device is refused before
  // it is opened, saying what it is.
  std::optional<HeldWorkFile> heldSource;
  try {
    CopySourceToWorkFile(source, work);
    // The source itself, held open, is what the result is checked against
    // and what is copied through after a failed OptiPNG run: the tools
    // never see it. Without /proc to read it by, a copy is set aside.
    const SourceFile opened(source);
    heldSource.emplace(source, ::fcntl(opened.fd(), F_DUPFD_CLOEXEC, 0));
  } catch (const Error& e) {
    return PathResult::Failure(e.description());
  }
  if (!heldSource->valid() || !heldSource->throughHandle()) {
    if (!CopyIntoWorkFolder(work, original))
      return PathResult::Failure(StandardDescription(ErrorNumber::PathFileAccessError) + ": " + work);
    heldSource.emplace(original);
  }
  const HeldWorkFile& heldOriginal = *heldSource;
  if (!heldOriginal.valid())
    return PathResult::Failure(StandardDescription(ErrorNumber::PathFileAccessError) + ": " + original);
  std::optional<HeldWorkFile> heldResult;
  std::optional<HeldWorkFile> heldZopfli;
  std::optional<HeldWorkFile> heldRestored;
  std::string note;
  std::string doneNote;
  std::string result = heldOriginal.path();
  // A header that claims more than the limits allow (a 69-byte file may
  // claim 65535 x 65535 pixels) is not handed to the tools at all; what
  // the tools will hold counts against the memory budget of the run.
  if (PngHeader header; ReadPngHeader(work, header)) {
    if (!FrameWithinLimit(header.width, header.height))
      note = FrameTooLargeText(header.width, header.height) + "; copied unchanged";
    else if (!ReserveDocumentBytes(header.RowBytesTotal()))
      note = DocumentTooLargeText(header.RowBytesTotal()) + "; copied unchanged";
  }
  const std::int64_t addressSpace = MaxDocumentBytes() + kToolAddressSpaceHeadroom;

  // (228) The converter: its exit code and its output are not used.
  if (note.empty() && !converter_.empty()) {
    ProcessCommand command{converter_, {"-out", "bmp", work}, "", workFolder};
    command.checked = &converterProgram_;
    command.addressSpaceBytes = addressSpace;
    command.timeoutSeconds = config_.timeoutSeconds;
    ShellAndWait(command, &ui);
  }
  if (ui.StopRequested()) return {PathOutcome::Stopped, kMsgPngStopped};

  // (230, 232) OptiPNG, with the work file (an absolute path, so never
  // taken for an option) as its only argument.
  if (!note.empty()) {
    // refused above
  } else if (optipng_.empty()) {
    note = optipngNote_;
  } else {
    std::string output;
    ProcessCommand command{optipng_, {work}, "", workFolder};
    command.checked = &optipngProgram_;
    command.addressSpaceBytes = addressSpace;
    command.timeoutSeconds = config_.timeoutSeconds;
    command.outputTail = &output;
    const std::string changed = optipngProgram_.WhyNotRunnableNow();
    std::int32_t rc = 0;
    if (changed.empty()) {
      std::int32_t startValue = ToInt32(RoundHalfEven(ui.ProgressValue()));
      rc = ShellAndWaitWithProgress(command, &ui, ui.ProgressText(), startValue, itemCount);
    }
    // A run being stopped refuses tool starts: that says nothing of OptiPNG.
    if (ui.StopRequested()) return {PathOutcome::Stopped, kMsgPngStopped};
    if (!changed.empty() || IsStartFailure(rc)) {
      note = optipngNote_ = kMsgOptiPngNotStarted;
      std::string why = changed;
      if (why.empty()) why = StandardDescription(StartFailureNumber(rc));
      ui.ShowMessage("OptiPNG could not be started (" + optipng_ + ": " + why + "). PNG files are copied unchanged.");
      // Told once: later files of the run are copied through without asking again.
      optipng_.clear();
    } else if (rc == kTimedOut) {
      note = "OptiPNG did not finish within the time limit of " + SecondsText(config_.timeoutSeconds) +
             " and was stopped; copied unchanged";
    } else if (rc != 0) {
      note = "OptiPNG could not optimise this file (" + ToolError(output, rc) + "); copied unchanged";
    } else if (heldResult.emplace(work); !heldResult->valid() || !LooksLikeCompletePng(heldResult->path())) {
      note = "OptiPNG left no complete PNG file; copied unchanged";
    } else if (std::string why = WhyNotSamePng(heldOriginal.path(), heldResult->path()); !why.empty()) {
      note = "OptiPNG's result is not the same picture (" + why + "); copied unchanged";
    } else {
      result = heldResult->path();
    }
  }

  // A stop while OptiPNG ran (the window ends the tool) leaves the output
  // as it was.
  if (ui.StopRequested()) return {PathOutcome::Stopped, kMsgPngStopped};

  // Thorough: OptiPNG's result recompressed with Zopfli, in this process.
  // Whatever keeps Zopfli from a smaller file (the memory limit, the time
  // limit, a failed check) leaves OptiPNG's result to be written.
  if (choices.thorough && note.empty() && result != heldOriginal.path()) {
    PngHeader header;
    const std::int64_t size = HeldSize(result);
    const std::int64_t need = size < 0 || !ReadPngHeader(result, header) ? -1 : ZopfliRecompressBytes(header, size);
    std::vector<std::uint8_t> bytes;
    if (need >= 0 && ReserveDocumentBytes(need) && ReadHeld(result, size, bytes)) {
      using Clock = std::chrono::steady_clock;
      const auto start = Clock::now();
      const double limit = config_.timeoutSeconds;
      auto stop = [&] {
        return ui.StopRequested() || (limit > 0 && std::chrono::duration<double>(Clock::now() - start).count() > limit);
      };
      ZopfliPngResult zopfliResult = ZopfliRecompressPng(bytes, stop);
      bytes = {};
      if (zopfliResult.outcome == ZopfliOutcome::Stopped && ui.StopRequested())
        return {PathOutcome::Stopped, kMsgPngStoppedZopfli};
      if (zopfliResult.outcome == ZopfliOutcome::Smaller && WriteWorkFile(zopfli, zopfliResult.bytes)) {
        heldZopfli.emplace(zopfli);
        // Checked as OptiPNG's result is: against the source.
        if (heldZopfli->valid() && WhyNotSamePng(heldOriginal.path(), heldZopfli->path()).empty()) {
          result = heldZopfli->path();
          doneNote = "Zopfli, " + zopfliResult.note;
        }
      }
    }
  }

  // The source's text, time and EXIF chunks put back where the tools
  // dropped or changed them; checked again as a tool's result is.
  if (choices.keepMetadata && result != heldOriginal.path()) {
    const std::int64_t sourceSize = HeldSize(heldOriginal.path());
    const std::int64_t resultSize = HeldSize(result);
    std::vector<std::uint8_t> sourceBytes;
    std::vector<std::uint8_t> resultBytes;
    bool changed = false;
    // Both files, their chunks and the rebuilt result.
    if (sourceSize >= 0 && resultSize >= 0 && ReserveDocumentBytes(3 * (sourceSize + resultSize)) &&
        ReadHeld(heldOriginal.path(), sourceSize, sourceBytes) && ReadHeld(result, resultSize, resultBytes) &&
        RestorePngMetadata(sourceBytes, resultBytes, changed) && changed && WriteWorkFile(restored, resultBytes)) {
      heldRestored.emplace(restored);
      if (heldRestored->valid() && WhyNotSamePng(heldOriginal.path(), heldRestored->path()).empty())
        result = heldRestored->path();
    }
  }
  // In place, a file the tools could not make smaller stays as it is:
  // same file, date, links and attributes. Nothing is copied over it.
  if (result == heldOriginal.path() && IsTheSource(source, outputPath)) {
    DeleteFileQuiet(work);
    return {PathOutcome::LeftAsItIs, LeftInPlaceNote(note)};
  }
  // (234)
  std::string failure = CopyBack(result, outputPath);
  // (236)
  DeleteFileQuiet(work);
  if (!failure.empty()) return PathResult::Failure("the result could not be written (" + failure + ")");
  if (!note.empty()) return {PathOutcome::CopiedUnchanged, note};
  return {PathOutcome::Done, doneNote};
}

}  // namespace tv
