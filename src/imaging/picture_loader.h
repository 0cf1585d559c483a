// The picture loader: reads an image file from disk into a StdPicture.
// It knows BMP files; anything else (a JPEG or text under a .bmp name) is
// refused with InvalidPicture. A missing or unreadable file raises
// FileNotFound or PathFileAccessError. Only the bytes the decoder needs
// are read, so memory follows the real picture, not the file length.
#pragma once

#include <string>

#include "imaging/std_picture.h"

namespace tv {

StdPicture LoadPicture(const std::string& path);

}  // namespace tv
