// A cDIB surface as a QImage for drawing: rows turned top-down, 32 and 24
// bits read as B,G,R, 16 bits as 5-5-5, and 8, 4 and 1 bits through the
// surface's colour table.
#pragma once

#include <QImage>

#include "imaging/dib.h"

namespace tv {

// A null image when the surface does not exist.
QImage DibToImage(const cDIB& dib);

}  // namespace tv
