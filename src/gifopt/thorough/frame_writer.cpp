/*
 * Writes each frame either at once on the caller's thread or through a helper thread, sharing one
 * mutex and condition variable. Add writes frames directly until enough pixels or frames have been
 * seen, then starts the helper and queues every later frame. Run takes tasks in order, codes them
 * outside the lock and records the result and any exception under it. Finish waits until the queue
 * is empty and no task is in hand, rethrowing the first exception. The destructor sets stop_ and
 * joins.
 */
#include "gifopt/thorough/frame_writer.h"

#include <system_error>
#include <utility>

#include "gif/gif_blocks.h"

namespace tv::thorough {

// Run returns only once the queue is empty, so frames still queued are handled before the join.
FrameWriter::~FrameWriter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool FrameWriter::Add(Image image, int disposal, int delay) {
  seenPixels_ += image.values.size();
  ++seenFrames_;
  // Counts accumulate over all calls, e.g. 65536 pixels in total or a ninth frame.
  const bool worthAThread = seenPixels_ >= kThreadPixels || seenFrames_ > kThreadFrames;
  if (!thread_.joinable() && !(worthAThread && Started())) {
    if (!ok_) return false;
    return ok_ = WriteNow(image, disposal, delay);
  }
  // Capacity, not size, since it is the memory the queued image holds.
  const std::size_t pixels = image.values.capacity();
  std::unique_lock lock(mutex_);
  // An empty hand always admits a frame, even one larger than the limit; otherwise it must fit,
  // e.g. with a limit of 10000 and 6000 in flight, a 5000-value frame waits.
  changed_.wait(lock, [&] { return !ok_ || inFlight_ == 0 || inFlight_ + pixels <= queueLimit_; });
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  if (!ok_) return false;
  inFlight_ += pixels;
  queued_.push_back(Task{std::move(image), disposal, delay, pixels});
  lock.unlock();
  changed_.notify_all();
  return true;
}

bool FrameWriter::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return queued_.empty() && !busy_; });
  if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  return ok_;
}

bool FrameWriter::WriteNow(const Image& image, int disposal, int delay) {
  const Block block = coder_.Write(image);
  if (block.bytes.empty()) return false;
  if (block.transparent || delay != 0 || disposal != kKeep) {
    PutGraphicControl(frames_, disposal, false, block.transparent, static_cast<std::uint16_t>(delay),
                      static_cast<std::uint8_t>(block.transparentIndex));
    anyControl_ = true;
  }
  frames_.insert(frames_.end(), block.bytes.begin(), block.bytes.end());
  // Reaching the source's size sets notSmaller_ and fails, so no later frame is written.
  if (frames_.size() >= sourceSize_) return notSmaller_ = true, false;
  return true;
}

// The helper; without one (no thread could be made) frames are written
// at once.
bool FrameWriter::Started() {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void FrameWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stop_ || !queued_.empty(); });
    if (queued_.empty()) return;
    Task task = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    // ok_ is read under the lock; after a failure, later tasks are dropped uncoded but still
    // counted down.
    const bool go = ok_;
    lock.unlock();
    std::exception_ptr error;
    bool written = false;
    if (go) {
      try {
        written = WriteNow(task.image, task.disposal, task.delay);
      } catch (...) {
        error = std::current_exception();
      }
    }
    const std::size_t pixels = task.pixels;
    // Frees the image before inFlight_ drops, so the count never falls below the memory held.
    task = {};
    lock.lock();
    inFlight_ -= pixels;
    ok_ = ok_ && written;
    // Only the first exception is kept for Add or Finish to rethrow.
    if (error && !error_) error_ = error;
    busy_ = false;
    changed_.notify_all();
  }
}

}  // namespace tv::thorough
