// A planted fault for the layer check's own test: the GIF codec reaching
// up into the optimiser, and Qt below the window.
#pragma once
#include "gifopt/gif_optimizer.h"
#include <QString>
