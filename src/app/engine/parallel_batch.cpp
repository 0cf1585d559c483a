/*
 * Holds the pieces a parallel run shares. Each worker's front end hands its finished report, along
 * with what its file showed, to onFinished. A fixed list answers item queries away from the
 * window. Items naming a common path are merged into ordered groups, and finished outcomes queue
 * under a mutex for the reporting thread.
 */
#include "app/engine/parallel_batch.h"

#include <sched.h>

#include <filesystem>
#include <map>
#include <numeric>
#include <thread>

#include "base/error.h"

namespace tv::parallel {

void WorkerFrontEnd::FileFinished(const FileReport& report) {
  // Clearing after the move leaves shown_ empty for the next file, since a moved-from vector is
  // only valid, not guaranteed empty.
  ItemOutcome outcome{report, std::move(shown_)};
  shown_.clear();
  if (onFinished) onFinished(std::move(outcome));
}

std::string SnapshotList::Item(std::int32_t index) const {
  // An item stored empty, because it could not be read at snapshot time, raises just as an index
  // past Count does.
  if (index < 1 || index > Count() || !items_[static_cast<std::size_t>(index - 1)])
    Raise(ErrorNumber::SubscriptOutOfRange);
  return *items_[static_cast<std::size_t>(index - 1)];
}

std::string SnapshotList::ScanRoot(std::int32_t index) const {
  // roots_ may be shorter than the list; positions past it count as user-named files.
  if (index < 1 || static_cast<std::size_t>(index) > roots_.size()) return {};
  return roots_[static_cast<std::size_t>(index - 1)];
}

std::string SnapshotList::SkipReason(std::int32_t index) const {
  if (index < 1 || static_cast<std::size_t>(index) > skipReasons_.size()) return {};
  return skipReasons_[static_cast<std::size_t>(index - 1)];
}

namespace {

// One spelling per file: "./a.jpg", "a.jpg" and "dir/../a.jpg" name the
// same file. Paths that cannot be resolved are compared as written.
std::string PathKey(const std::string& path) {
  std::error_code ec;
  // A path that does not exist yet, such as an output still to be written, still gets a key,
  // because only the existing prefix is resolved.
  std::filesystem::path key = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : key.string();
}

std::int32_t Root(std::vector<std::int32_t>& parent, std::int32_t i) {
  // Path halving: each visited node is pointed at its grandparent, shortening later lookups.
  while (parent[static_cast<std::size_t>(i)] != i) {
    parent[static_cast<std::size_t>(i)] = parent[static_cast<std::size_t>(parent[static_cast<std::size_t>(i)])];
    i = parent[static_cast<std::size_t>(i)];
  }
  return i;
}

}  // namespace

std::vector<std::vector<std::int32_t>> GroupBySharedPaths(const std::vector<std::vector<std::string>>& pathsOfItem) {
  const auto count = static_cast<std::int32_t>(pathsOfItem.size());
  std::vector<std::int32_t> parent(pathsOfItem.size());
  std::iota(parent.begin(), parent.end(), 0);
  std::map<std::string, std::int32_t> firstUser;
  for (std::int32_t i = 0; i < count; ++i) {
    for (const std::string& path : pathsOfItem[static_cast<std::size_t>(i)]) {
      if (path.empty()) continue;
      // For example, if item 0 writes b.jpg and item 2 reads it, the roots 2 and 0 merge under 0.
      auto [it, added] = firstUser.emplace(PathKey(path), i);
      if (added) continue;
      // The smaller position becomes the root, so a group's root is its
      // first item.
      std::int32_t a = Root(parent, i), b = Root(parent, it->second);
      if (a != b) parent[static_cast<std::size_t>(std::max(a, b))] = std::min(a, b);
    }
  }
  std::vector<std::vector<std::int32_t>> groups;
  std::vector<std::int32_t> groupOfRoot(pathsOfItem.size(), -1);
  // Each group's number is given when its root first appears, and a root is its group's smallest
  // position, so groups come out ordered by first item.
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t root = Root(parent, i);
    std::int32_t& g = groupOfRoot[static_cast<std::size_t>(root)];
    if (g < 0) {
      g = static_cast<std::int32_t>(groups.size());
      groups.emplace_back();
    }
    groups[static_cast<std::size_t>(g)].push_back(i);
  }
  return groups;
}

void FinishedOutcomes::Put(ItemOutcome outcome) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_.push_back(std::move(outcome));
  }
  ready_.notify_one();
}

ItemOutcome FinishedOutcomes::Take() {
  std::unique_lock<std::mutex> lock(mutex_);
  ready_.wait(lock, [&] { return !finished_.empty(); });
  ItemOutcome outcome = std::move(finished_.front());
  finished_.pop_front();
  return outcome;
}

int DefaultWorkerCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // When the affinity mask is available, a process limited to some processors counts only those;
  // hardware_concurrency may report zero, hence the floor of 1.
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace tv::parallel
