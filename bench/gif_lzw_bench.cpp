// LZW decoder and encoder throughput on the frames of the corpus's large
// still GIFs and animations (Google Benchmark). Counters: pixels per second
// ("pixels" rate, i.e. Mpixel/s when divided by 1e6).
//   build/gif_lzw_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gif/gif_document.h"
#include "gif/lzw_decoder.h"
#include "gif/lzw_encoder.h"

namespace {

namespace fs = std::filesystem;

// The TRIMVANE_CORPUS environment variable, when set, takes the place of the folder fixed at build
// time in TRIMVANE_CORPUS_DIR.
fs::path Corpus() {
  if (const char* env = std::getenv("TRIMVANE_CORPUS")) return env;
  return fs::path(TRIMVANE_CORPUS_DIR);
}

// One entry per frame at the same index in frames, data and codeSize; pixels is the sum of width
// times height over all frames.
struct Sample {
  std::vector<tv::cDIB> frames;
  std::vector<std::vector<std::uint8_t>> data;  // unframed codes per frame
  std::vector<int> codeSize;
  std::int64_t pixels = 0;
};

// Each block is a count byte followed by that many bytes; the counts are dropped and the bytes
// joined into one stream, so a zero count adds nothing.
std::vector<std::uint8_t> Unblock(const std::vector<std::uint8_t>& blocks) {
  std::vector<std::uint8_t> out;
  for (std::size_t p = 0; p < blocks.size();) {
    const std::size_t n = blocks[p++];
    out.insert(out.end(), blocks.begin() + static_cast<std::ptrdiff_t>(p),
               blocks.begin() + static_cast<std::ptrdiff_t>(p + n));
    p += n;
  }
  return out;
}

// Every frame of every GIF in the folder, with its codes at code size 8.
const Sample& Load(const std::string& folder) {
  // Filled once per folder and kept for the whole process; std::map does not move its nodes, so
  // the returned references stay valid as other folders are added.
  static std::map<std::string, Sample> cache;
  auto it = cache.find(folder);
  if (it != cache.end()) return it->second;
  Sample s;
  // Files without a .gif extension, and those that fail to load, are passed over; frames are
  // numbered from 1.
  for (const auto& e : fs::directory_iterator(Corpus() / folder)) {
    if (e.path().extension() != ".gif") continue;
    tv::cGIF gif;
    if (!gif.LoadFromFile(e.path().string())) continue;
    for (int n = 1; n <= gif.FramesCount(); ++n) {
      tv::cDIB copy;
      gif.FrameDIBXOR(n).CloneTo(copy);
      std::vector<std::uint8_t> blocks;
      tv::GIFLZWEncode(blocks, copy, 9, false);
      s.pixels += static_cast<std::int64_t>(copy.Width()) * copy.Height();
      s.data.push_back(Unblock(blocks));
      s.codeSize.push_back(8);
      s.frames.push_back(std::move(copy));
    }
  }
  // The loading runs before the timing loop of whichever benchmark asks first, so it is never part
  // of a measured time.
  return cache.emplace(folder, std::move(s)).first->second;
}

void BM_Decode(benchmark::State& state, const std::string& folder) {
  const Sample& s = Load(folder);
  // The 8-bit targets are made once here, so the timed loop measures only the decoding into them.
  std::vector<tv::cDIB> out(s.frames.size());
  for (std::size_t i = 0; i < s.frames.size(); ++i) out[i].Create(s.frames[i].Width(), s.frames[i].Height(), 8);
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.frames.size(); ++i)
      benchmark::DoNotOptimize(tv::GIFLZWDecode(out[i], false, static_cast<std::uint8_t>(s.codeSize[i]), s.data[i]));
  }
  // An iteration-invariant rate is multiplied by the iterations and divided by the time, giving
  // pixels per second.
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(s.pixels), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Encode(benchmark::State& state, const std::string& folder) {
  const Sample& s = Load(folder);
  std::vector<std::uint8_t> blocks;
  // clear() leaves the capacity in place, so after the first frames the timed loop rarely grows
  // the buffer.
  blocks.reserve(1 << 20);
  for (auto _ : state) {
    for (const auto& f : s.frames) {
      blocks.clear();
      tv::GIFLZWEncode(blocks, f, 9, false);
      benchmark::DoNotOptimize(blocks.data());
    }
  }
  state.counters["pixels"] = benchmark::Counter(static_cast<double>(s.pixels), benchmark::Counter::kIsIterationInvariantRate);
}

// Each folder gets a decode and an encode benchmark, and both share the one cached Sample.
BENCHMARK_CAPTURE(BM_Decode, large_static, std::string("gif/large-static"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, large_static, std::string("gif/large-static"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, animations, std::string("gif/animations"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Encode, animations, std::string("gif/animations"))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
