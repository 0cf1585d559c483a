// One numbered statement of a guarded procedure: the statement runs, and a
// failure shows the common error box (error_box.h) naming the procedure
// and the statement's number; the caller then goes on as it chooses. The
// window's handlers, the run and the folder scan all guard their
// statements this way, so a failure of one kind reads the same in each.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "base/error_box.h"

namespace tv {

// What the error box says of a caught failure: a tv::Error's own
// description, "Out of memory" for std::bad_alloc, what() for any other
// std::exception.
std::string ErrorBoxDescription(const std::exception& failure);

// Runs body. When it throws a std::exception, show gets `where` with the
// failure's description and `line`, and the result is false. Anything not
// derived from std::exception passes through untouched. show is called
// after the handler is left, so a modal box shown there runs outside it.
template <typename Body, typename Show>
bool RunGuardedStatement(const ErrorBoxInfo& where, int line, Body&& body, Show&& show) {
  std::optional<std::string> description;
  try {
    std::forward<Body>(body)();
  } catch (const std::exception& failure) {
    description = ErrorBoxDescription(failure);
  }
  if (!description) return true;
  ErrorBoxInfo info = where;
  info.description = std::move(*description);
  info.line = line;
  std::forward<Show>(show)(info);
  return false;
}

}  // namespace tv
