// Times the folder scan over a tree: the collector, the file lister and
// the walk, as "Add All Image File(s) In Folder" runs them.
//
//   scan_bench FOLDER [PATTERN] [REPEATS]
//
// Prints the number of files found and the best wall time in ms.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scan/folder_scan.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: scan_bench FOLDER [PATTERN] [REPEATS]\n");
    return 2;
  }
  const std::string folder = argv[1];
  const std::string pattern = argc > 2 ? argv[2] : "*.*";
  const int repeats = argc > 3 ? std::atoi(argv[3]) : 3;
  double best = 1e300;
  std::size_t count = 0;
  for (int r = 0; r < repeats; ++r) {
    std::vector<std::string> files;
    const auto start = std::chrono::steady_clock::now();
    tv::ForEachFileInTree(folder, pattern, [&](const std::string& p) { files.push_back(p); }, {}, {});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (ms < best) best = ms;
    count = files.size();
  }
  std::printf("files %zu best_ms %.1f\n", count, best);
  return 0;
}
