#include "app/engine/png_path.h"

#include "app/base/error.h"

namespace tv {

// Until the external-tool runner lands, PNG files are reported as not
// supported.
PngPath::PngPath(PngToolConfig config) : config_(std::move(config)) {}
PngPath::~PngPath() = default;
void PngPath::BeginRun(FrontEnd&) {}
void PngPath::ReduceFile(FrontEnd&, const std::string&, const std::string&, std::int32_t) {
  Raise(ErrorNumber::InvalidProcedureCall, "Reducing PNG files is not supported yet");
}
void PngPath::EndRun() {}

}  // namespace tv
