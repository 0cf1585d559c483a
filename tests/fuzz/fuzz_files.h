// What the fuzz targets that work on files share: a check that stops the
// run with a message, and files kept in memory (/dev/shm) where there is
// such a folder, since the code under test takes paths and flushes every
// save: on a disk the flushes, not the code, would set the pace.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fuzz {

inline void Check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "check failed: %s\n", what);
    std::abort();
  }
}

// A path of this process's own, e.g. TempPath("jpeg", "in", ".jpg").
inline std::string TempPath(const char* target, const char* name, const char* extension) {
  std::filesystem::path folder = "/dev/shm";
  if (::access(folder.c_str(), W_OK) != 0) folder = std::filesystem::temp_directory_path();
  return (folder / (std::string(target) + "_fuzz_" + std::to_string(::getpid()) + "_" + name + extension)).string();
}

inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  Check(f != nullptr, "cannot write a temporary file");
  Check(size == 0 || std::fwrite(data, 1, size, f) == size, "short write of a temporary file");
  std::fclose(f);
}

}  // namespace fuzz
