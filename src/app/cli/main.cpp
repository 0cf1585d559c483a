// trimvane-cli: reduces web images from the command line with the same
// engine as the window.
//
//   trimvane-cli (-o DIR | --in-place) [-q N] [-e PATTERN] [-j N] [--never-larger]
//                [--keep-times] [--keep-tree] [--all-jpeg-names] [--thorough]
//                [--json] PATH...

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/limits.h"
#include "base/paths.h"
#include "app/cli/console_front_end.h"
#include "app/cli/report.h"
#include "app/engine/engine.h"
#include "app/engine/parallel_batch.h"
#include "app/engine/png_path.h"
#include "process/interrupt_cleanup.h"
#include "scan/folder_scan.h"

namespace {

constexpr const char* kUsage =
    "Usage: trimvane-cli (-o DIR | --in-place) [OPTION]... [--] PATH...\n"
    "\n"
    "Makes JPEG, BMP, GIF and PNG files smaller. Files are taken by extension, in\n"
    "any letter case: .jpg (and with --all-jpeg-names .jpeg, .jpe, .jfif) for JPEG,\n"
    ".bmp, .gif and .png; other files are listed as skipped. A picture reached by\n"
    "two names is reduced once, and no result of a run replaces another result or\n"
    "another file of the same run.\n"
    "\n"
    "Options:\n"
    "  -o, --output DIR   Save results to this folder: DIR\n"
    "  --in-place         Save results in folder of original file (replaces the originals)\n"
    "  -q, --quality N    JPEG quality 1..100 (default 75)\n"
    "  -e, --ext PATTERN  a folder PATH adds the files of its tree whose extension\n"
    "                     matches PATTERN, ignoring case (default *: every file).\n"
    "                     What the scan passes over is listed as skipped, with\n"
    "                     why: hidden files and folders (names beginning with\n"
    "                     \".\"), names beginning with \"~\", FIFOs, devices,\n"
    "                     sockets, links to folders, folders it cannot list, and\n"
    "                     the -o folder when it lies inside the tree\n"
    "  --never-larger     keep the original where the result would be larger (or the\n"
    "                     same size): in place it is left untouched, with -o it is\n"
    "                     copied to the output; reported as kept\n"
    "  --keep-times       give each result its original's modification time\n"
  "  --keep-tree        with -o: the result of a file found in a folder PATH goes\n"
  "                     to the same sub-folder of DIR (made as needed, with the\n"
  "                     modes of the source's folders); named files go to DIR\n"
  "  --all-jpeg-names   also reduce .jpeg, .jpe and .jfif files as JPEG files (the\n"
  "                     result keeps its extension, in lower case)\n"
    "  --thorough         write GIF files by planning them anew from what they show\n"
    "                     (smaller, slower); a result is used only when it shows the\n"
    "                     same animation as its original (else the standard result),\n"
    "                     and where nothing is smaller the original's bytes are\n"
    "                     written, reported as kept\n"
    "  --json             print the report as JSON on stdout; a path that is not\n"
    "                     UTF-8 also comes exactly, in base64, as source_bytes\n"
    "                     (output_bytes)\n"
    "  --optipng PATH     OptiPNG program to use (default: optipng on PATH)\n"
    "  -j, --jobs N       reduce N files at a time (default: one per processor);\n"
    "                     the report and the results are the same as with -j 1.\n"
    "                     The files share one memory budget of --max-document-mib:\n"
    "                     each reserves what it needs before decoding and a file\n"
    "                     that does not fit beside the others waits for them\n"
    "  --converter PATH   program run on each PNG work copy before OptiPNG (default: none)\n"
    "  --tool-timeout SECONDS\n"
    "                     stop OptiPNG (or the converter) and everything it\n"
    "                     started after SECONDS; the file is copied unchanged and\n"
    "                     reported failed (default: no time limit). The tools always\n"
    "                     run with at most --max-document-mib + 256 MiB of address space\n"
    "  --max-megapixels N\n"
    "                     refuse a picture or GIF frame of more than N megapixels\n"
    "                     (default 400)\n"
    "  --max-document-mib N  refuse a file whose decoded pictures would take more\n"
    "                     than N MiB of memory (default 2048); for JPEG this\n"
    "                     counts libjpeg's coefficient buffers and the encoder's too\n"
    "  --max-scans N      refuse a JPEG file of more than N scans (default 100):\n"
    "                     a progressive file decodes every scan over the whole picture\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "\n"
    "Exit status: 0 every file reduced, same size, larger, kept or skipped, 1 a file\n"
    "failed (also: changed while being read, or its result would have replaced\n"
    "another file of the run), 2 usage error.\n";

int UsageError(const std::string& message) {
  std::fprintf(stderr, "trimvane-cli: %s\n%s", message.c_str(), kUsage);
  return 2;
}

class ArgList : public tv::ItemList {
 public:
  // root: the folder whose scan found the item; empty for a named file.
  // skipReason: why the scan passed the item over; empty for an item the
  // run is to look at.
  void Add(std::string item, std::string root, std::string skipReason = {}) {
    items_.push_back(std::move(item));
    roots_.push_back(std::move(root));
    skipReasons_.push_back(std::move(skipReason));
  }
  std::int32_t Count() const override { return static_cast<std::int32_t>(items_.size()); }
  std::string Item(std::int32_t index) const override {
    if (index < 1 || index > Count()) tv::Raise(tv::ErrorNumber::SubscriptOutOfRange);
    return items_[static_cast<std::size_t>(index - 1)];
  }
  std::string ScanRoot(std::int32_t index) const override {
    if (index < 1 || index > Count()) tv::Raise(tv::ErrorNumber::SubscriptOutOfRange);
    return roots_[static_cast<std::size_t>(index - 1)];
  }
  std::string SkipReason(std::int32_t index) const override {
    if (index < 1 || index > Count()) tv::Raise(tv::ErrorNumber::SubscriptOutOfRange);
    return skipReasons_[static_cast<std::size_t>(index - 1)];
  }

 private:
  std::vector<std::string> items_;
  std::vector<std::string> roots_;
  std::vector<std::string> skipReasons_;
};

bool ParseQuality(const std::string& text, int& quality) {
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  quality = std::stoi(text);
  return quality >= 1 && quality <= 100;
}

// A whole number from 1 to max, digits only.
bool ParseCount(const std::string& text, long long max, long long& value) {
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::stoll(text);
  return value >= 1 && value <= max;
}

// A positive number of seconds ("30", "2.5"), digits and one point only.
bool ParseSeconds(const std::string& text, double& seconds) {
  if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789.") != std::string::npos ||
      text.find('.') != text.rfind('.') || text == ".")
    return false;
  seconds = std::strtod(text.c_str(), nullptr);
  return seconds > 0 && seconds <= 1'000'000;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  tv::RunChoices choices;
  choices.saveToFolder = false;
  choices.saveInPlace = false;
  tv::EngineOptions options;
  bool json = false;
  int jobs = tv::parallel::DefaultWorkerCount();
  std::string extension = "*";
  std::vector<std::string> paths;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const std::string& name) -> const std::string* {
      if (i + 1 >= args.size()) return nullptr;
      (void)name;
      return &args[++i];
    };
    if (a == "--") {
      paths.insert(paths.end(), args.begin() + static_cast<long>(i) + 1, args.end());
      break;
    } else if (a == "-h" || a == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version") {
      std::printf("trimvane-cli %s\n", TRIMVANE_VERSION);
      return 0;
    } else if (a == "-o" || a == "--output") {
      const std::string* dir = value(a);
      if (!dir) return UsageError("option " + a + " needs a folder");
      choices.saveToFolder = true;
      choices.outputFolder = *dir;
    } else if (a == "--in-place") {
      choices.saveInPlace = true;
    } else if (a == "-q" || a == "--quality") {
      const std::string* q = value(a);
      if (!q || !ParseQuality(*q, choices.quality)) return UsageError("quality must be a whole number from 1 to 100");
    } else if (a == "-e" || a == "--ext") {
      const std::string* e = value(a);
      if (!e || e->empty()) return UsageError("option " + a + " needs an extension pattern (* for all files)");
      extension = *e;
    } else if (a == "--never-larger") {
      choices.neverLarger = true;
    } else if (a == "--keep-times") {
      choices.keepTimes = true;
    } else if (a == "--keep-tree") {
      choices.keepTree = true;
    } else if (a == "--all-jpeg-names") {
      choices.allJpegNames = true;
    } else if (a == "--thorough") {
      choices.thorough = true;
    } else if (a == "--json") {
      json = true;
    } else if (a == "--optipng") {
      const std::string* p = value(a);
      if (!p) return UsageError("option --optipng needs a path");
      options.png.optipng = *p;
    } else if (a == "-j" || a == "--jobs") {
      const std::string* n = value(a);
      long long count = 0;
      if (!n || !ParseCount(*n, 1024, count)) return UsageError("option " + a + " needs a whole number from 1 to 1024");
      jobs = static_cast<int>(count);
    } else if (a == "--converter") {
      const std::string* p = value(a);
      if (!p) return UsageError("option --converter needs a path");
      options.png.converter = *p;
    } else if (a == "--max-megapixels") {
      const std::string* n = value(a);
      long long megapixels = 0;
      if (!n || !ParseCount(*n, 1'000'000, megapixels))
        return UsageError("--max-megapixels needs a whole number from 1 to 1000000");
      tv::SetMaxFramePixels(megapixels * 1'000'000);
    } else if (a == "--max-document-mib") {
      const std::string* n = value(a);
      long long mib = 0;
      if (!n || !ParseCount(*n, 1LL << 30, mib))
        return UsageError("--max-document-mib needs a whole number of MiB from 1 to 1073741824");
      tv::SetMaxDocumentBytes(mib << 20);
    } else if (a == "--tool-timeout") {
      const std::string* n = value(a);
      if (!n || !ParseSeconds(*n, options.png.timeoutSeconds))
        return UsageError("--tool-timeout needs a number of seconds above 0, at most 1000000");
    } else if (a == "--max-scans") {
      const std::string* n = value(a);
      long long scans = 0;
      if (!n || !ParseCount(*n, 1'000'000, scans)) return UsageError("--max-scans needs a whole number from 1 to 1000000");
      tv::SetMaxJpegScans(static_cast<int>(scans));
    } else if (a.size() > 1 && a[0] == '-') {
      return UsageError("unknown option " + a + " (use -- before paths that begin with a dash)");
    } else {
      paths.push_back(a);
    }
  }
  if (choices.saveToFolder == choices.saveInPlace)
    return UsageError("choose one of -o DIR (save to a folder) and --in-place (save beside the originals)");

  // Ctrl+C, kill or a closed terminal leaves no half-written file,
  // running tool or work folder behind.
  tv::EndOnTerminationSignals();

  tv::cli::ConsoleFrontEnd ui(choices, !json && ::isatty(STDERR_FILENO));
  tv::ReductionEngine engine(options);
  // A folder stands for the files of its tree, as "Add All Image File(s)
  // In Folder" adds them, but whatever bytes the names hold: the console
  // neither shows nor gives back names through a code page. Everything the
  // scan passes over (hidden entries, "~" names, FIFOs, devices, folders
  // it could not list, ...) is listed with its reason and reported
  // skipped, so no file of the tree goes missing without a word.
  // Files found under a folder are opened beneath it, never through a link
  // in between; a link to a folder is listed and reported skipped.
  tv::ScanHooks hooks;
  hooks.everyName = true;
  // The output folder inside a scanned tree holds this run's results (and
  // an earlier run's): they are not sources. It is known by device and
  // inode, so no other spelling of its path, or link to it, gets it in.
  if (choices.saveToFolder) {
    const int fd = ::open(choices.outputFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat out {};
    if (fd >= 0 && ::fstat(fd, &out) == 0)
      hooks.leaveOut.push_back({out.st_dev, out.st_ino, "the output folder of this run"});
    if (fd >= 0) ::close(fd);
  }
  ArgList list;
  for (const std::string& path : paths) {
    if (!tv::FolderExists(path)) {
      list.Add(path, {});
      continue;
    }
    tv::ErrorBoxInfo where;
    where.procedure = "PushButton3_Click";
    hooks.linkToFolder = [&](const std::string& link) { list.Add(link, path); };
    hooks.passedOver = [&](const std::string& entry, const std::string& reason) { list.Add(entry, path, reason); };
    tv::ForEachFileInTree(path, tv::ExtensionPattern(extension),
                          [&](const std::string& file) { list.Add(file, path); }, hooks, where);
  }
  engine.RunParallel(ui, list, jobs);

  if (json) std::fputs(tv::cli::FormatJsonReport(ui.reports(), ui.messages()).c_str(), stdout);
  else std::fputs(tv::cli::FormatTextReport(ui.reports()).c_str(), stdout);

  // A run refused before any file ("No files added.", a missing folder) fails.
  if (ui.reports().empty()) return 1;
  for (const auto& r : ui.reports())
    if (r.status == tv::FileStatus::Failed) return 1;
  return 0;
}
