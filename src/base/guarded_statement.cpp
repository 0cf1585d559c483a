/*
 * Turns a caught exception into the error box text: an Error's description, the standard
 * out-of-memory text, or what().
 */
#include "base/guarded_statement.h"

#include <new>

#include "base/error.h"

namespace tv {

std::string ErrorBoxDescription(const std::exception& failure) {
  if (const auto* error = dynamic_cast<const Error*>(&failure)) return error->description();
  if (dynamic_cast<const std::bad_alloc*>(&failure)) return StandardDescription(ErrorNumber::OutOfMemory);
  return failure.what();
}

}  // namespace tv
