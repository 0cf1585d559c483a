// Yielding to the front end's event loop from inside long work. The
// window installs a handler that processes pending events; the console
// front end installs none. The handler is per thread, so batch workers
// never call into the window.
#pragma once

#include <functional>

namespace tv {

void SetYieldHandler(std::function<void()> handler);
void YieldToEventLoop();

// Installs a handler for the current scope and restores the previous one.
class ScopedYieldHandler {
 public:
  explicit ScopedYieldHandler(std::function<void()> handler);
  ~ScopedYieldHandler();
  ScopedYieldHandler(const ScopedYieldHandler&) = delete;
  ScopedYieldHandler& operator=(const ScopedYieldHandler&) = delete;

 private:
  std::function<void()> previous_;
};

}  // namespace tv
