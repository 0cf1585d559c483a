// A fixed set of slots that normal code claims and releases and that a
// signal handler walks: what a termination handler must clean up (named
// temporary files, work folders, running programs) is kept here. Nothing
// on the handler's path allocates or locks: the slots are a plain array
// and each carries one lock-free atomic word.
//
// A slot's word holds its phase (free, being filled, ready, being read by
// a handler, taken by a walk) and a count of its claims. An entry is only
// ever read by a handler that holds its slot for reading, and only
// written by a claimer that holds it for filling, so no read sees half of
// a write.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tv {

template <typename Entry, std::size_t Slots>
class SignalSafeRegistry {
  static_assert(std::is_trivially_copyable_v<Entry>, "entries are copied and overwritten without constructors");
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free, "the signal path may only use lock-free atomics");

 public:
  static constexpr std::size_t kSlots = Slots;

  // Claims a free slot and lets fill(Entry&) write the entry into it; no
  // walk sees the slot before fill is done. -1 when every slot is in use:
  // the caller still cleans up on every normal path.
  template <typename Fill>
  int Claim(Fill&& fill) noexcept {
    for (std::size_t i = 0; i < Slots; ++i) {
      Slot& slot = slots_[i];
      std::uint32_t word = slot.word.load();
      if (Phase(word) != kFree || !slot.word.compare_exchange_strong(word, Word(Claims(word) + 1, kFilling)))
        continue;
      fill(slot.entry);
      slot.word.store(Word(Claims(word) + 1, kReady));
      return static_cast<int>(i);
    }
    return -1;
  }

  // Gives a claimed slot back (nothing for -1), also one a walk has taken.
  // Only its claimer calls this. While a handler on another thread is
  // reading the entry, this waits for it, so that no new claim can write
  // the slot under the reader.
  void Release(int slot) noexcept {
    if (slot < 0 || static_cast<std::size_t>(slot) >= Slots) return;
    std::atomic<std::uint32_t>& word = slots_[static_cast<std::size_t>(slot)].word;
    std::uint32_t current = word.load();
    for (;;) {
      if (Phase(current) == kReading) {
        current = word.load();
        continue;
      }
      if (word.compare_exchange_weak(current, Word(Claims(current), kFree))) return;
    }
  }

  // Signal path: visit(const Entry&) for each complete entry not taken by
  // a walk, in slot order. The slot is held for reading meanwhile, so its
  // claimer cannot give it back and have it filled anew under the visit.
  template <typename Visit>
  void ForEachForSignal(Visit&& visit) noexcept {
    for (Slot& slot : slots_) {
      std::uint32_t word = slot.word.load();
      if (Phase(word) != kReady || !slot.word.compare_exchange_strong(word, Word(Claims(word), kReading))) continue;
      visit(static_cast<const Entry&>(slot.entry));
      slot.word.store(word);
    }
  }

  // Signal path: takes each complete entry and visits a copy of it. A
  // taken entry is visited by one walk only, whichever thread runs it;
  // later walks pass it over until its claimer releases the slot.
  template <typename Visit>
  void TakeEachForSignal(Visit&& visit) noexcept {
    for (Slot& slot : slots_) {
      std::uint32_t word = slot.word.load();
      if (Phase(word) != kReady || !slot.word.compare_exchange_strong(word, Word(Claims(word), kReading))) continue;
      const Entry copy = slot.entry;
      slot.word.store(Word(Claims(word), kTaken));
      visit(copy);
    }
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kFilling = 1;
  static constexpr std::uint32_t kReady = 2;
  static constexpr std::uint32_t kTaken = 3;
  static constexpr std::uint32_t kReading = 4;  // a handler reads the entry
  static constexpr std::uint32_t Phase(std::uint32_t word) { return word & 7u; }
  static constexpr std::uint32_t Claims(std::uint32_t word) { return word >> 3; }
  static constexpr std::uint32_t Word(std::uint32_t claims, std::uint32_t phase) { return (claims << 3) | phase; }

  struct Slot {
    std::atomic<std::uint32_t> word{0};
    Entry entry{};
  };
  std::array<Slot, Slots> slots_{};
};

}  // namespace tv
