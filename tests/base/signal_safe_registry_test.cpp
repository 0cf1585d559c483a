#include "base/signal_safe_registry.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace tv {
namespace {

using SmallRegistry = SignalSafeRegistry<int, 4>;

std::vector<int> Walk(SmallRegistry& registry) {
  std::vector<int> seen;
  registry.ForEachForSignal([&](const int& value) { seen.push_back(value); });
  return seen;
}

int ClaimValue(SmallRegistry& registry, int value) {
  return registry.Claim([value](int& entry) { entry = value; });
}

TEST(SignalSafeRegistryTest, TheWalkSeesExactlyTheClaimedEntries) {
  SmallRegistry registry;
  EXPECT_TRUE(Walk(registry).empty());
  const int a = ClaimValue(registry, 10);
  const int b = ClaimValue(registry, 20);
  const int c = ClaimValue(registry, 30);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(c, 0);
  EXPECT_EQ(Walk(registry), (std::vector<int>{10, 20, 30}));
  registry.Release(b);
  EXPECT_EQ(Walk(registry), (std::vector<int>{10, 30}));
  // The slot given back is claimed again, with its new entry only.
  EXPECT_EQ(ClaimValue(registry, 40), b);
  EXPECT_EQ(Walk(registry), (std::vector<int>{10, 40, 30}));
  registry.Release(a);
  registry.Release(b);
  registry.Release(c);
  registry.Release(-1);  // a claim that found no slot
  EXPECT_TRUE(Walk(registry).empty());
}

TEST(SignalSafeRegistryTest, AFullRegistryRefusesUntilASlotIsGivenBack) {
  SmallRegistry registry;
  std::vector<int> slots;
  for (int i = 0; i < 4; ++i) slots.push_back(ClaimValue(registry, i));
  EXPECT_EQ(slots, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(ClaimValue(registry, 99), -1);
  EXPECT_EQ(Walk(registry).size(), 4u);
  registry.Release(2);
  EXPECT_EQ(ClaimValue(registry, 99), 2);
  EXPECT_EQ(Walk(registry), (std::vector<int>{0, 1, 99, 3}));
}

// A signal arriving while an entry is written must not see half of it.
TEST(SignalSafeRegistryTest, AnEntryBeingFilledIsNotWalked) {
  SignalSafeRegistry<std::array<char, 8>, 2> registry;
  std::vector<std::string> seenWhileFilling;
  const int slot = registry.Claim([&](std::array<char, 8>& entry) {
    entry = {'h', 'a', 'l', 'f'};
    registry.ForEachForSignal([&](const std::array<char, 8>& e) { seenWhileFilling.emplace_back(e.data()); });
    entry = {'w', 'h', 'o', 'l', 'e'};
  });
  ASSERT_EQ(slot, 0);
  EXPECT_TRUE(seenWhileFilling.empty());
  std::vector<std::string> seen;
  registry.ForEachForSignal([&](const std::array<char, 8>& e) { seen.emplace_back(e.data()); });
  EXPECT_EQ(seen, (std::vector<std::string>{"whole"}));
}

TEST(SignalSafeRegistryTest, ATakenEntryIsVisitedOnceAndItsSlotStaysItsClaimers) {
  SmallRegistry registry;
  const int a = ClaimValue(registry, 7);
  const int b = ClaimValue(registry, 8);
  std::vector<int> taken;
  registry.TakeEachForSignal([&](int value) { taken.push_back(value); });
  EXPECT_EQ(taken, (std::vector<int>{7, 8}));
  // Neither a second taking walk nor a plain walk sees them again.
  registry.TakeEachForSignal([&](int value) { taken.push_back(value); });
  EXPECT_EQ(taken.size(), 2u);
  EXPECT_TRUE(Walk(registry).empty());
  // Until released, a taken slot is not handed to another claim.
  EXPECT_EQ(ClaimValue(registry, 9), 2);
  registry.Release(a);
  EXPECT_EQ(ClaimValue(registry, 10), a);
  taken.clear();
  registry.TakeEachForSignal([&](int value) { taken.push_back(value); });
  EXPECT_EQ(taken, (std::vector<int>{10, 9}));
  registry.Release(b);
}

// Two threads stopping at once (a signal on one, the Stop button on the
// other) take each entry exactly once between them.
TEST(SignalSafeRegistryTest, WalksOnTwoThreadsTakeEachEntryOnce) {
  constexpr int kEntries = 512;
  SignalSafeRegistry<int, kEntries> registry;
  for (int round = 0; round < 20; ++round) {
    std::vector<int> slots;
    for (int i = 0; i < kEntries; ++i) slots.push_back(registry.Claim([i](int& entry) { entry = i; }));
    std::array<std::atomic<int>, kEntries> visits{};
    auto walk = [&] { registry.TakeEachForSignal([&](int value) { visits[static_cast<std::size_t>(value)]++; }); };
    std::thread other(walk);
    walk();
    other.join();
    for (int i = 0; i < kEntries; ++i) ASSERT_EQ(visits[static_cast<std::size_t>(i)].load(), 1) << "entry " << i;
    for (int slot : slots) registry.Release(slot);
  }
}

// A handler walking on one thread while a worker gives its slot back and
// claims it anew for another entry: every entry the walk reads is whole,
// never half of one and half of the next.
TEST(SignalSafeRegistryTest, AWalkNeverReadsAnEntryBeingReplaced) {
  struct Path {
    char bytes[256];
  };
  SignalSafeRegistry<Path, 2> registry;
  std::atomic<bool> done{false};
  std::atomic<long> torn{0}, read{0};
  std::thread walker([&] {
    while (!done.load()) {
      registry.ForEachForSignal([&](const Path& path) {
        const volatile char* bytes = path.bytes;
        for (std::size_t i = 1; i < sizeof path.bytes; ++i)
          if (bytes[i] != bytes[0]) {
            ++torn;
            break;
          }
        ++read;
      });
    }
  });
  // Until the walk has read many entries while the slot changed hands.
  for (long round = 0; round < 20'000'000 && (read.load() < 200'000 || round < 200'000); ++round) {
    const char fill = static_cast<char>('a' + round % 26);
    const int slot = registry.Claim([fill](Path& path) {
      for (char& c : path.bytes) c = fill;
    });
    registry.Release(slot);
  }
  done = true;
  walker.join();
  EXPECT_EQ(torn.load(), 0) << "of " << read.load() << " entries read";
}

}  // namespace
}  // namespace tv
