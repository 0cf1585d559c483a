/*
 * Provides the test helpers: finding the image corpus, private temporary folders, whole-file reads
 * and writes, executable scripts and listing files by extension. TempDir creates a uniquely named
 * folder when built and deletes it with its contents when destroyed. WriteScript goes through
 * WriteText to WriteAll, so each writer truncates its target.
 */
#include "support/test_support.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace tvtest {

fs::path CorpusDir() {
  std::error_code ec;
  // A set, non-empty TRIMVANE_CORPUS wins outright: if it is not a folder the result is empty,
  // with no fallback to the built-in path.
  if (const char* env = std::getenv("TRIMVANE_CORPUS"); env && *env) {
    if (fs::is_directory(env, ec)) return fs::path(env);
    return {};
  }
  fs::path dir = TRIMVANE_CORPUS_DIR;
  if (fs::is_directory(dir, ec)) return dir;
  return {};
}

TempDir::TempDir() {
  std::random_device rd;
  fs::path base = fs::temp_directory_path();
  // create_directory returns false when the name already exists, so a collision just tries another
  // random name, up to 100 times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("tvtest-" + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary test folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore permissions a test may have taken away, so removal works.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // Adding owner read, write and execute lets remove_all enter and empty folders whose
    // permissions a test removed.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // Reads raw bytes, so binary content is kept intact, and an empty file gives an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Checked after writing so that both a failed open and a failed write throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteText(const fs::path& path, const std::string& text) {
  WriteAll(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void WriteScript(const std::filesystem::path& path, const std::string& body) {
  WriteText(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
}

std::vector<fs::path> FilesUnder(const fs::path& dir, const std::string& lowerExtension) {
  std::vector<fs::path> out;
  std::error_code ec;
  // An error ends the walk quietly, so a missing folder yields an empty list.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::string ext = it->path().extension().string();
    // extension() keeps the dot, so "A.PNG" becomes ".png" and lowerExtension must be given that
    // way.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == lowerExtension) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tvtest
