// What a type path (or one step of it) made of a file, and the note the
// file's report gives it. The run reads the outcome, never the note: the
// note is only the text the user is told.
#pragma once

#include <string>
#include <utility>

namespace tv {

enum class PathOutcome {
  // The path's result was written (for one step: the step did its work).
  Done,
  // The source's bytes went to the output unreduced; the note says why.
  CopiedUnchanged,
  // In place, the source was left exactly as it was; the note says why.
  LeftAsItIs,
  // Nothing usable was written; the note says why.
  Failed,
  // The run was stopped while the file was in hand: nothing was written.
  Stopped,
};

struct PathResult {
  PathOutcome outcome = PathOutcome::Done;
  std::string note;  // empty for Done

  static PathResult Failure(std::string why) { return {PathOutcome::Failed, std::move(why)}; }
  bool done() const { return outcome == PathOutcome::Done; }
};

}  // namespace tv
