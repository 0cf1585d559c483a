// The thorough planner's frame writer: writes the planned frames in order
// into one buffer, given up once it reaches the source's size. The final
// coding (flexible parsing) runs on a helper thread while the caller plans
// the next pictures: frames wait in a queue whose pixel values stay within
// one screen. A file of a few small frames is written at once, as a thread
// would cost more than it saves. The writer has a frame coder of its own
// (the same palette, its own scratch buffers and the highest global index
// written).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "gifopt/thorough/frame_coder.h"

namespace tv::thorough {

enum Disposal { kKeep = 0, kClear = 2, kRestore = 3 };

class FrameWriter {
 public:
  FrameWriter(FrameCoder coder, std::size_t sourceSize, std::size_t screenPixels, std::vector<std::uint8_t>& frames)
      : coder_(std::move(coder)), sourceSize_(sourceSize), queueLimit_(screenPixels), frames_(frames) {}
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;
  ~FrameWriter();

  // False once a frame could not be written or the frames reached the
  // source's size (possibly found only for a frame before).
  bool Add(Image image, int disposal, int delay);
  // Waits for the frames in hand; whether every frame was written.
  bool Finish();
  bool notSmaller() const { return notSmaller_; }
  bool anyControl() const { return anyControl_; }
  const FrameCoder& coder() const { return coder_; }

 private:
  static constexpr std::size_t kThreadPixels = std::size_t{1} << 16;
  static constexpr int kThreadFrames = 8;
  struct Task {
    Image image;
    int disposal = 0, delay = 0;
    std::size_t pixels = 0;
  };

  bool WriteNow(const Image& image, int disposal, int delay);
  bool Started();
  void Run();

  FrameCoder coder_;
  std::size_t sourceSize_;
  std::size_t queueLimit_;  // pixel values queued and in hand, at most
  std::vector<std::uint8_t>& frames_;
  bool anyControl_ = false, notSmaller_ = false;
  std::size_t seenPixels_ = 0;
  int seenFrames_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Task> queued_;
  std::size_t inFlight_ = 0;
  bool ok_ = true, busy_ = false, stop_ = false;
  std::exception_ptr error_;
  std::thread thread_;
};

}  // namespace tv::thorough
