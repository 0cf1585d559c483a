/*
 * Keeps one yield handler per thread: YieldToEventLoop calls it when one is set and does nothing
 * otherwise, and ScopedYieldHandler saves the earlier handler and restores it.
 */
#include "base/yield.h"

namespace tv {
namespace {
thread_local std::function<void()> tYieldHandler;
}

void SetYieldHandler(std::function<void()> handler) { tYieldHandler = std::move(handler); }

void YieldToEventLoop() {
  if (tYieldHandler) tYieldHandler();
}

ScopedYieldHandler::ScopedYieldHandler(std::function<void()> handler) : previous_(std::move(tYieldHandler)) {
  tYieldHandler = std::move(handler);
}

ScopedYieldHandler::~ScopedYieldHandler() { tYieldHandler = std::move(previous_); }

}  // namespace tv
