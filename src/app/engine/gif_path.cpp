#include "app/engine/gif_path.h"

#include "app/base/error.h"

namespace tv {

// Until the GIF codec lands, GIF files are reported as not supported.
struct GifPath::Impl {};

GifPath::GifPath() = default;
GifPath::~GifPath() = default;

bool GifPath::LoadFromFile(const std::string&) {
  Raise(ErrorNumber::InvalidProcedureCall, "Reducing GIF files is not supported yet");
}
bool GifPath::SaveOptimized(const std::string&) { return false; }

}  // namespace tv
