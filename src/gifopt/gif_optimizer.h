// mGIFOptimizer: the passes that rewrite a loaded cGIF document in place so
// that it is written smaller while showing the same animation. See
// README.md beside this file for the order the GIF path runs them in.
#pragma once

#include "gifopt/frame_cropping.h"
#include "gifopt/frame_differences.h"
#include "gifopt/normalize_frames.h"
#include "gifopt/optimized_save.h"
#include "gifopt/palette_reduction.h"
