// Loads a GIF file and writes it again, without any optimisation:
//   gif_roundtrip in.gif out.gif
// The process gif_bench.sh times against gifsicle's plain copy.
#include <cstdio>

#include "gif/gif_document.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gif_roundtrip in.gif out.gif\n");
    return 2;
  }
  tv::cGIF gif;
  if (!gif.LoadFromFile(argv[1])) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  if (!gif.Save(argv[2])) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
