// Helpers shared by the unit tests: where the public corpus is, and
// private temporary folders that clean up after themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tvtest {

// The public test-image corpus (../shared/corpus beside the project, or
// $TRIMVANE_CORPUS). Empty path when it is not there.
std::filesystem::path CorpusDir();

// Skips the current test, saying why, when the corpus is absent.
#define TV_REQUIRE_CORPUS()                                                   \
  do {                                                                        \
    if (::tvtest::CorpusDir().empty())                                        \
      GTEST_SKIP() << "public corpus ../shared/corpus not found; skipped";    \
  } while (0)

// A fresh folder under the system temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

std::vector<std::uint8_t> ReadAll(const std::filesystem::path& path);
void WriteAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
void WriteText(const std::filesystem::path& path, const std::string& text);
// Writes an executable shell script (mode 0755).
void WriteScript(const std::filesystem::path& path, const std::string& body);

// Every file under a folder (recursively) whose extension matches, sorted.
std::vector<std::filesystem::path> FilesUnder(const std::filesystem::path& dir,
                                              const std::string& lowerExtension);

}  // namespace tvtest
