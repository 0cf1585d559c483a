/*
 * Turns trimvane-cli's argv into a ParsedCommandLine with getopt_long. Each option lands in a
 * CommandLine field, its RunChoices or EngineOptions, or, for the three size and scan limits, a
 * process-wide setter called the moment the option is read. A bad value or option prints one line
 * through UsageError and returns at once with exit code 2 and run false. Once every option is
 * read, --help or --version prints and returns with code 0. Otherwise the remaining arguments
 * become paths, the combinations are checked, and run is set only when every check has passed.
 */
#include "app/cli/command_line.h"

#include <getopt.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "app/cli/report.h"
#include "app/engine/parallel_batch.h"
#include "base/limits.h"

namespace tv::cli {
namespace {

// Written unchanged to stdout by --help; the option spellings it shows have to agree with kOptions
// and kShortOptions for it to stay true.
constexpr const char* kUsage =
    "Usage: trimvane-cli (-o DIR | --in-place) [OPTION]... [--] PATH...\n"
    "\n"
    "Makes JPEG, BMP, GIF and PNG files smaller. Files are taken by extension, in\n"
    "any letter case: .jpg (and with --all-jpeg-names .jpeg, .jpe, .jfif) for JPEG,\n"
    ".bmp, .gif and .png; other files are listed as skipped. A picture reached by\n"
    "two names is reduced once, and no result of a run replaces another result or\n"
    "another file of the same run. Each file's line is printed as the file ends.\n"
    "An option's value may follow as --quality=80, --quality 80, -q80 or -q 80;\n"
    "\"--\" ends the options.\n"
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
    "  --files-from FILE  also take the files and folders named in FILE, one a\n"
    "                     line (\"-\": standard input), as if named as PATH\n"
    "  -0, --null         the names of --files-from end with a NUL byte, as\n"
    "                     find -print0 writes them\n"
    "  --never-larger     keep the original where the result would be larger (or the\n"
    "                     same size): in place it is left untouched, with -o it is\n"
    "                     copied to the output; reported as kept\n"
    "  --keep-times       give each result its original's modification time\n"
    "  --keep-tree        with -o: the result of a file found in a folder PATH goes\n"
    "                     to the same sub-folder of DIR (made as needed, with the\n"
    "                     modes of the source's folders); named files go to DIR\n"
    "  --tree-root ROOT   with -o: a named file below the folder ROOT goes to its\n"
    "                     sub-folder of ROOT in DIR, as if found by a scan of ROOT\n"
    "                     (no link is followed below ROOT); implies --keep-tree\n"
    "  --all-jpeg-names   also reduce .jpeg, .jpe and .jfif files as JPEG files (the\n"
    "                     result keeps its extension, in lower case)\n"
    "  --thorough         smaller files, slower. GIF: planned anew from what they\n"
    "                     show; a result is used only when it shows the same\n"
    "                     animation as its original (else the standard result),\n"
    "                     and where nothing is smaller the original's bytes are\n"
    "                     written, reported as kept. JPEG: the smaller of baseline\n"
    "                     and progressive coding at the quality (the same pixels);\n"
    "                     an original saved at that quality or lower is recoded\n"
    "                     losslessly instead where that is smaller. PNG: OptiPNG's\n"
    "                     result is deflated again with Zopfli, kept where smaller\n"
    "                     and decoding to the same picture\n"
    "  --keep-metadata    keep the photos' details (camera, date, author): JPEG\n"
    "                     EXIF (orientation 1, no thumbnail), XMP, IPTC and\n"
    "                     comments; PNG text, time and eXIf chunks; GIF comments\n"
    "                     and XMP\n"
    "  --quiet            print only the failed files and the total\n"
    "  --dry-run          reduce every file in memory and report the size its\n"
    "                     result would have; nothing is written\n"
    "  --json             print the report as JSON on stdout when the run is over;\n"
    "                     a path that is not UTF-8 also comes exactly, in base64,\n"
    "                     as source_bytes (output_bytes)\n"
    "  --json-lines       print one JSON object per file as it ends (the fields of\n"
    "                     --json's files) and last {\"total\": {...}}, so the reports\n"
    "                     of several runs can be joined and summed\n"
    "  --optipng PATH     OptiPNG program to use (default: optipng on PATH)\n"
    "  -j, --jobs N       reduce N files at a time (default: one per processor);\n"
    "                     the results are the same as with -j 1, the lines come\n"
    "                     in the order the files end.\n"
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
    "SIGINT (Ctrl+C), SIGTERM and SIGHUP stop the run after the files in hand (a\n"
    "running OptiPNG is ended and its file left as it was); the files left are\n"
    "reported not done, and the exit status is 128 + the signal's number. A second\n"
    "signal ends the program at once.\n"
    "\n"
    "Exit status: 0 every file reduced, same size, larger, kept or skipped, 1 a file\n"
    "failed (also: changed while being read, or its result would have replaced\n"
    "another file of the run), 2 usage error, 129, 130, 143 stopped by SIGHUP,\n"
    "SIGINT, SIGTERM.\n";

// Options with no short form.
enum LongOnly : int {
  // Starting at 256 keeps every long-only code clear of any single-byte short option letter and of
  // the '?' and ':' that getopt_long returns for errors.
  kInPlace = 256,
  kNeverLarger,
  kKeepTimes,
  kKeepTree,
  kTreeRoot,
  kAllJpegNames,
  kThorough,
  kKeepMetadata,
  kQuiet,
  kDryRun,
  kJson,
  kJsonLines,
  kFilesFrom,
  kOptipng,
  kConverter,
  kToolTimeout,
  kMaxMegapixels,
  kMaxDocumentMib,
  kMaxScans,
  kVersion,
};

// With a null flag pointer getopt_long returns the fourth field, so "--quality" and "-q" both
// arrive as 'q' and share one switch case; the all-null entry ends the table.
const option kOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"in-place", no_argument, nullptr, kInPlace},
    {"quality", required_argument, nullptr, 'q'},
    {"ext", required_argument, nullptr, 'e'},
    {"files-from", required_argument, nullptr, kFilesFrom},
    {"null", no_argument, nullptr, '0'},
    {"never-larger", no_argument, nullptr, kNeverLarger},
    {"keep-times", no_argument, nullptr, kKeepTimes},
    {"keep-tree", no_argument, nullptr, kKeepTree},
    {"tree-root", required_argument, nullptr, kTreeRoot},
    {"all-jpeg-names", no_argument, nullptr, kAllJpegNames},
    {"thorough", no_argument, nullptr, kThorough},
    {"keep-metadata", no_argument, nullptr, kKeepMetadata},
    {"quiet", no_argument, nullptr, kQuiet},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"json", no_argument, nullptr, kJson},
    {"json-lines", no_argument, nullptr, kJsonLines},
    {"optipng", required_argument, nullptr, kOptipng},
    {"jobs", required_argument, nullptr, 'j'},
    {"converter", required_argument, nullptr, kConverter},
    {"tool-timeout", required_argument, nullptr, kToolTimeout},
    {"max-megapixels", required_argument, nullptr, kMaxMegapixels},
    {"max-document-mib", required_argument, nullptr, kMaxDocumentMib},
    {"max-scans", required_argument, nullptr, kMaxScans},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};
// A leading ':' makes getopt report a missing value as ':' and say nothing
// itself; the messages are ours.
constexpr const char* kShortOptions = ":o:q:e:j:0h";

// Digits only and at most three of them, so std::stoi can neither throw nor overflow; "080" gives
// 80, while "000" and "101" fail the range check.
bool ParseQuality(const std::string& text, int& quality) {
  if (text.empty() || text.size() > 3) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  quality = std::stoi(text);
  return quality >= 1 && quality <= 100;
}

// A whole number from 1 to max, digits only.
bool ParseCount(const std::string& text, long long max, long long& value) {
  // Twelve digits stay far below the long long limit, so std::stoll cannot throw; leading zeros
  // count toward the twelve.
  if (text.empty() || text.size() > 12) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  value = std::stoll(text);
  return value >= 1 && value <= max;
}

// A positive number of seconds ("30", "2.5"), digits and one point only.
bool ParseSeconds(const std::string& text, double& seconds) {
  // This filter rejects the signs, exponents, hex, "inf" and "nan" that strtod would otherwise
  // accept; ".5" and "5." pass, while "0" and "0.0" fail the check for a value above zero.
  if (text.empty() || text.size() > 16 || text.find_first_not_of("0123456789.") != std::string::npos ||
      text.find('.') != text.rfind('.') || text == ".")
    return false;
  seconds = std::strtod(text.c_str(), nullptr);
  return seconds > 0 && seconds <= 1'000'000;
}

// How the user spelled the option just read: "--quality" or "-q".
std::string OptionName(int code, int longIndex) {
  // getopt_long sets longIndex only when a long option matched, so it stays -1 for a short one.
  if (longIndex >= 0) return std::string("--") + kOptions[longIndex].name;
  return std::string("-") + static_cast<char>(code);
}

// The option getopt stopped at, as written ("--output", "-q"), without a
// value given with "=".
std::string WrittenOption(char** argv) {
  // getopt_long has already moved optind past the word it stopped at; "--output=x" gives
  // "--output", and a word with no '=' is kept whole.
  const std::string written = argv[optind - 1];
  if (written.rfind("--", 0) == 0) return written.substr(0, written.find('='));
  // A short option may sit inside a group like "-jq", so its letter comes from optopt, not from
  // the word.
  return std::string("-") + static_cast<char>(optopt);
}

// What is wrong with the option getopt could not take: a long option
// given a value it does not take (getopt then names it in optopt), or an
// unknown (or ambiguous) one.
std::string BadOption(char** argv) {
  // A long option declared without a value but written as "--name=value" is the case with optopt
  // set; everything else is reported as unknown.
  const std::string written = argv[optind - 1];
  if (optopt != 0 && written.rfind("--", 0) == 0 && written.find('=') != std::string::npos)
    return "option " + WrittenOption(argv) + " takes no value";
  return "unknown option " + WrittenOption(argv) + " (use -- before paths that begin with a dash)";
}

}  // namespace

// The message can carry paths or option text from the user, so control characters are escaped
// before it reaches the terminal.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "trimvane-cli: %s\nTry 'trimvane-cli --help' for more information.\n",
               EscapeControlCharacters(message).c_str());
  return 2;
}

ParsedCommandLine ParseCommandLine(int argc, char** argv) {
  ParsedCommandLine parsed;
  CommandLine& line = parsed.line;
  RunChoices& choices = line.choices;
  // Both start false so that the check after the loop demands exactly one of -o and --in-place.
  choices.saveToFolder = false;
  choices.saveInPlace = false;
  line.jobs = parallel::DefaultWorkerCount();
  bool help = false, version = false;
  // Prints the message and returns the object with exitCode 2 and run still false; each call site
  // returns its result straight away.
  auto fail = [&](const std::string& message) {
    parsed.exitCode = UsageError(message);
    return parsed;
  };

  optind = 0;  // a full re-initialisation, should this be called again
  for (;;) {
    int longIndex = -1;
    // GNU getopt_long moves non-option words behind the options, so paths may come before, between
    // or after options.
    const int code = getopt_long(argc, argv, kShortOptions, kOptions, &longIndex);
    if (code == -1) break;
    // optarg is null for options that take no value; they then see an empty string.
    const std::string value = optarg ? optarg : "";
    const std::string name = OptionName(code, longIndex);
    long long number = 0;
    switch (code) {
      case 'o':
        choices.saveToFolder = true;
        // A repeated -o replaces the earlier folder; only the last one given counts.
        choices.outputFolder = value;
        break;
      case kInPlace: choices.saveInPlace = true; break;
      case 'q':
        if (!ParseQuality(value, choices.quality)) return fail("quality must be a whole number from 1 to 100");
        break;
      case 'e':
        if (value.empty()) return fail("option " + name + " needs an extension pattern (* for all files)");
        line.extension = value;
        break;
      // --files-from may be given several times; each file is kept in order.
      case kFilesFrom: line.filesFrom.push_back(value); break;
      case '0': line.nullSeparated = true; break;
      case kNeverLarger: choices.neverLarger = true; break;
      case kKeepTimes: choices.keepTimes = true; break;
      case kKeepTree: choices.keepTree = true; break;
      case kTreeRoot:
        if (value.empty()) return fail("option --tree-root needs a folder");
        line.treeRoot = value;
        // --tree-root also turns on keepTree, so giving it without --keep-tree still keeps the
        // tree.
        choices.keepTree = true;
        break;
      case kAllJpegNames: choices.allJpegNames = true; break;
      case kThorough: choices.thorough = true; break;
      case kKeepMetadata: choices.keepMetadata = true; break;
      case kQuiet: line.quiet = true; break;
      case kDryRun:
        line.dryRun = true;
        // The dry-run flag goes both to the line, for reporting, and to the engine's options.
        line.options.dryRun = true;
        break;
      case kJson: line.format = ReportFormat::Json; break;
      // When both --json and --json-lines appear, whichever comes last sets the format.
      case kJsonLines: line.format = ReportFormat::JsonLines; break;
      case kOptipng: line.options.png.optipng = value; break;
      case kConverter: line.options.png.converter = value; break;
      case 'j':
        if (!ParseCount(value, 1024, number)) return fail("option " + name + " needs a whole number from 1 to 1024");
        line.jobs = static_cast<int>(number);
        break;
      case kMaxMegapixels:
        if (!ParseCount(value, 1'000'000, number))
          return fail("--max-megapixels needs a whole number from 1 to 1000000");
        // At most 1,000,000 megapixels, so the pixel count (up to 10^12) fits in a long long.
        SetMaxFramePixels(number * 1'000'000);
        break;
      case kMaxDocumentMib:
        if (!ParseCount(value, 1LL << 30, number))
          return fail("--max-document-mib needs a whole number of MiB from 1 to 1073741824");
        // MiB to bytes: the largest value, 2^30 MiB, becomes 2^50 bytes, which still fits.
        SetMaxDocumentBytes(number << 20);
        break;
      case kToolTimeout:
        // The seconds go straight into the PNG tool options; a failed parse ends the run, so the
        // value left there is never used.
        if (!ParseSeconds(value, line.options.png.timeoutSeconds))
          return fail("--tool-timeout needs a number of seconds above 0, at most 1000000");
        break;
      case kMaxScans:
        if (!ParseCount(value, 1'000'000, number)) return fail("--max-scans needs a whole number from 1 to 1000000");
        // The cast cannot overflow, because ParseCount has capped the number at 1,000,000.
        SetMaxJpegScans(static_cast<int>(number));
        break;
      case 'h': help = true; break;
      case kVersion: version = true; break;
      // Thanks to the leading ':' in kShortOptions, a missing value comes back as ':' and not '?'.
      case ':': return fail("option " + WrittenOption(argv) + " needs a value");
      // '?' lands here, for an unknown or ambiguous option or a value given to a flag.
      default: return fail(BadOption(argv));
    }
  }
  // --help and --version win over everything else on the line, as they
  // always have.
  if (help) {
    // Reached only once every option has parsed; exitCode stays 0 and run stays false, and --help
    // takes precedence over --version when both are given.
    std::fputs(kUsage, stdout);
    return parsed;
  }
  if (version) {
    std::printf("trimvane-cli %s\n", TRIMVANE_VERSION);
    return parsed;
  }
  // optind now points at the first path, with any "--" already consumed, so a name beginning with
  // a dash that follows "--" is taken as a path.
  for (int i = optind; i < argc; ++i) {
    const std::string path = argv[i];
    // "-" means standard input to many programs; here it would be a file
    // of that name, which is never what was meant.
    if (path == "-") return fail("'-' is not a file to reduce (use --files-from - to read names from standard input)");
    line.paths.push_back(path);
  }
  // Equal means both were given or neither was.
  if (choices.saveToFolder == choices.saveInPlace)
    return fail("choose one of -o DIR (save to a folder) and --in-place (save beside the originals)");
  if (choices.saveToFolder) {
    // A missing folder is the run's own message; something else at the
    // path is a mistake on the command line.
    struct stat st {};
    // Only an existing path that is not a directory is refused here; a missing folder, or an empty
    // -o value, goes on to the run.
    if (!choices.outputFolder.empty() && ::stat(choices.outputFolder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
      return fail("the output folder " + choices.outputFolder + " is not a folder");
  }
  // -0 changes only how --files-from names are split, so without that option it has nothing to act
  // on.
  if (line.nullSeparated && line.filesFrom.empty()) return fail("option -0 (--null) needs --files-from FILE");
  int fromStdin = 0;
  // Counts the "-" entries, since standard input can be read to its end only once.
  for (const std::string& file : line.filesFrom) fromStdin += file == "-";
  if (fromStdin > 1) return fail("--files-from - can read standard input only once");
  // This is the one place where run becomes true, after every check has passed.
  parsed.run = true;
  return parsed;
}

}  // namespace tv::cli
