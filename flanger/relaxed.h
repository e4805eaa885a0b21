// A value shared between a host's threads without a lock: every read is one relaxed atomic load and
// every write one relaxed atomic store. On x86 both are the plain moves an unshared field would
// take, so the audio loop reads it at the same cost; unlike a plain field, a concurrent write is
// defined: a reader sees the old value or the new one, never a torn or invented one, and the
// compiler may not fold two reads into one or move a read out of a loop.
//
// There is no read-modify-write: `x = x + 1` is a load and a store, and two threads doing it may
// lose one update. Fields shared this way hold values where the last store wins.
#pragma once

#include <atomic>

template <class T>
class Relaxed {
 public:
  constexpr Relaxed(T initial = T{}) noexcept : value(initial) {}  // NOLINT: converts on purpose
  Relaxed(const Relaxed&) = delete;
  Relaxed& operator=(const Relaxed&) = delete;

  operator T() const noexcept { return value.load(std::memory_order_relaxed); }
  Relaxed& operator=(T x) noexcept {
    value.store(x, std::memory_order_relaxed);
    return *this;
  }

 private:
  std::atomic<T> value;
  static_assert(std::atomic<T>::is_always_lock_free, "a shared value must be lock-free");
};
