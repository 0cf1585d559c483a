// Speed of the 8-bit reduction kernel: DitherTo8bpp on a 24-megapixel
// 32-bit surface (6000 x 4000), both palette modes, and the two full-size
// steps the BMP path adds around it (32-bit surface from a decoded 24-bit
// picture; decoding a 24-bit BMP held in memory). Items per second are
// pixels per second.
//
// Build and run: cmake --build build --target dither_bench &&
//   build/dither_bench --benchmark_min_time=2
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

#include "imaging/bmp_reader.h"
#include "imaging/dib.h"
#include "imaging/dither8bpp.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Smooth gradients with some noise: every palette entry gets used and the
// map look-ups are not all one cache line.
tv::cDIB MakeSource(int bpp) {
  tv::cDIB d;
  d.Create(kWidth, kHeight, bpp);
  std::mt19937 rng(1);
  const int bytes = bpp / 8;
  for (int y = 0; y < kHeight; ++y) {
    std::uint8_t* row = d.Row(y);
    for (int x = 0; x < kWidth; ++x) {
      const unsigned noise = rng() & 15;
      row[bytes * x] = static_cast<std::uint8_t>((x * 255 / kWidth + noise) & 255);
      row[bytes * x + 1] = static_cast<std::uint8_t>((y * 255 / kHeight + noise) & 255);
      row[bytes * x + 2] = static_cast<std::uint8_t>(((x + y) * 255 / (kWidth + kHeight)) ^ noise);
    }
  }
  return d;
}

void BM_DitherTo8bpp(benchmark::State& state) {
  tv::InitDitherTables();
  tv::SetDitherPaletteMode(static_cast<std::int32_t>(state.range(0)));
  static const tv::cDIB source = MakeSource(32);
  tv::cDIB target;
  for (auto _ : state) {
    tv::DitherTo8bpp(source, target);
    benchmark::DoNotOptimize(target.lpBits());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
  state.SetLabel(state.range(0) == 1 ? "optimal palette" : "halftone palette");
}
BENCHMARK(BM_DitherTo8bpp)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CreateFromStdPicture24To32(benchmark::State& state) {
  static const tv::StdPicture picture = MakeSource(24).Image();
  tv::cDIB surface;
  for (auto _ : state) {
    surface.CreateFromStdPicture(picture, true);
    benchmark::DoNotOptimize(surface.lpBits());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}
BENCHMARK(BM_CreateFromStdPicture24To32)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeBmp24(benchmark::State& state) {
  static const std::vector<std::uint8_t> file = [] {
    tv::StdPicture p = MakeSource(24).Image();
    std::vector<std::uint8_t> f(54 + p.bits.size(), 0);
    std::copy(p.bits.begin(), p.bits.end(), f.begin() + 54);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i) f[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(10, 54);
    put32(14, 40);
    put32(18, kWidth);
    put32(22, kHeight);
    f[26] = 1;
    f[28] = 24;
    put32(2, static_cast<std::uint32_t>(f.size()));
    return f;
  }();
  for (auto _ : state) {
    tv::StdPicture p = tv::DecodeBmp(file);
    benchmark::DoNotOptimize(p.bits.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kWidth) * kHeight);
}
BENCHMARK(BM_DecodeBmp24)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
