// The sweep oscillator: one cycle of delay values (in samples) that the audio loop steps through,
// one entry every `step` samples. Three shapes share the layout and the operations and differ only
// in how an entry is made: SineLfo, TriangleLfo, SawtoothLfo (a rising ramp). The step rhythm
// itself is kept by the effect, in one StepClock for all three.
//
// Every entry is a pure function of its index and of the few values a refill fixes (the period,
// the frequency the table really plays, the range, the centre, and the seconds per entry, fixed
// for a table). So a refill (generate) or a clear only stores those values and starts a new
// generation: it takes the same short time whatever the table's length. The reader (next) makes
// an entry when it first reaches it, and the one the following step takes, and keeps them in a
// cache, stamped with the table and the generation they were made under; a new generation empties
// the cache, so an entry made from one refill's values is never read under a later one. Tables
// read by the same thread one at a time may share a cache (the effect's three shapes do).
// Entries are the same bits a full fill gives.
//
// Threads: construction allocates. generate() and clear() may run on a host's parameter thread
// while the audio thread reads the table through next(), and two of them may run at once (a host
// that automates a parameter on its audio thread while another thread switches programs). The
// values a refill fixes, the generation and the read position are atomics: the writer stores the
// values relaxed and then moves the generation on (release); the reader loads the generation
// (acquire) and then the values. A reader that overlaps a refill may make a few entries from a mix
// of the old and the new values (or of two refills' values), until it sees the refill's
// generation, and the read position always stays within the table. The cache and the reader's
// copy of the values belong to the one thread that calls next() and setReadIndex(): the audio
// thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// On 32-bit x86, float arguments and results of the sweep's hot functions pass in SSE registers
// rather than through the stack and the x87 unit (an internal convention: every caller is in the
// module).
#if defined(__i386__) && defined(__GNUC__)
#define TF_SSE_VALUES __attribute__((sseregparm))
#else
#define TF_SSE_VALUES
#endif

// What one refill fixes: entry i of the cycle is a function of these and of i alone.
struct SweepValues {
  uint32_t period = 0;     // the cycle is entries 0 to period, at most the table's capacity
  float frequency = 0.0f;  // the rate the table really plays, in Hz
  float range = 0.0f;      // the sweep is centre ± range
  float centre = 0.0f;
  bool cleared = true;  // every entry is 0 (after clear, and before the first refill)
};

// Entry `index` (0 to period) of each shape, `stepTime` being the seconds per entry; `frequency`
// and `stepTime` are already rounded to single precision.
//
// Sine: t = sin(frequency·i·stepTime·2π) × range rounded to double and then to single precision,
// entry i = t + centre over the first half of the cycle and entry period − i = centre − t over the
// second (for an even period the half-way entry is centre − t). The sine comes from sweepSine,
// within 2^-48 of the true sine: a product more than 2^-42 of its size away from a
// single-precision rounding boundary gives the same entry from any sine that close to the true
// one. The few products nearer a boundary (about one in 130 000) are worked out again with
// std::sin. So every entry is the one an accurate std::sin gives (the GNU C library's is within
// 2^-52), at a fraction of its cost.
struct SineShape {
  static TF_SSE_VALUES float entry(const SweepValues& values, float stepTime, uint32_t index);
};
// Triangle: a line from centre − range at entry 0 up to the half-way entry and down again, each
// entry i × slope × stepTime + start formed in double and rounded once.
struct TriangleShape {
  static TF_SSE_VALUES float entry(const SweepValues& values, float stepTime, uint32_t index);
};
// Rising ramp: a line from centre − range at entry 0 to centre + range at the period.
struct SawtoothShape {
  static TF_SSE_VALUES float entry(const SweepValues& values, float stepTime, uint32_t index);
};

// sin(angle) for angles from 0 to 4 (a sweep's half cycle runs from 0 to just past π), within
// 2^-48 of the true sine, relative; other angles go to std::sin. No table, no division: the
// angle is reflected into ±π/2 and the sine's series summed to its x^21 term.
double sweepSine(double angle);

// The sweep's step rhythm: due once every `step` counts of the audio loop's sample counter
// (wrapping arithmetic), whatever the tables do. The audio thread's own.
class StepClock {
 public:
  explicit StepClock(uint32_t samples) : step(samples) {}

  // True once every `step` counts of the caller's counter; the step is then taken.
  bool isDue(int32_t counter) {
    if (static_cast<uint32_t>(counter) - static_cast<uint32_t>(last) != step) return false;
    last = counter;
    return true;
  }
  // Counts from `counter` until the next step is due.
  uint32_t untilNext(int32_t counter) const {
    return static_cast<uint32_t>(last) + step - static_cast<uint32_t>(counter);
  }

  uint32_t getStep() const { return step; }
  int32_t getLast() const { return last; }
  void setLast(int32_t counter) { last = counter; }

 private:
  uint32_t step;
  int32_t last = 0;
};

// Where a table's reader keeps the entries it has made: entries first to first + count − 1 of the
// sweep of generation `generation` of the table `owner`; `whole` is that sweep's period + 1 once
// they are the whole cycle, else 0. Tables whose reader is the same thread and which it reads one
// at a time may share one: a table that finds another owner takes it over as it would an older
// generation's. The reader's own.
struct SweepCache {
  explicit SweepCache(uint32_t capacity)
      : entries(new float[static_cast<std::size_t>(capacity) + 1]), size(capacity + 1) {}
  std::unique_ptr<float[]> entries;
  uint32_t size;
  const void* owner = nullptr;
  uint32_t generation = 0;
  uint32_t first = 0;
  uint32_t count = 0;
  uint32_t whole = 0;
};

template <class Shape>
class LfoTable {
 public:
  // `span` is the longest cycle in seconds; `step` >= 1 samples per entry. Every entry reads 0
  // until the first refill. The reader keeps its entries in `shared` when given one with room
  // for capacity + 1 entries (a cycle cut to the table still has its last entry), else in a
  // cache of the table's own, which it allocates.
  LfoTable(uint32_t step, uint32_t span, float rate, SweepCache* shared = nullptr);
  virtual ~LfoTable() = default;
  LfoTable(const LfoTable&) = delete;
  LfoTable& operator=(const LfoTable&) = delete;

  // A new sweep of centre ± range at `frequency` Hz; the cycle restarts at its first entry.
  // Constant time: it stores the values and a new generation.
  void generate(float range, float frequency, float centre);

  // Every entry 0 from now on, and the cycle restarts; the period stays. Constant time.
  void clear();

  // The current entry; the cycle visits entries 0 to period inclusive. For the audio thread. The
  // read position is clamped to the period the reader works with, which never passes the
  // capacity: an entry is made for an index within the cycle only.
  float next() {
    const uint32_t now = generation.load(std::memory_order_acquire);
    const uint32_t index = readIndex.load(std::memory_order_relaxed);
    const SweepCache& kept = *cache;
    // The steady state: the cache holds the whole cycle of this table's current generation.
    if (now != kept.generation || kept.owner != this || index >= kept.whole) {
      return nextMaking(now, index);
    }
    readIndex.store(index < live.period ? index + 1 : 0, std::memory_order_relaxed);
    return kept.entries[index];
  }

  float getRate() const { return rate; }
  uint32_t getStep() const { return step; }
  uint32_t getCapacity() const { return capacity; }
  uint32_t getPeriod() const { return period.load(std::memory_order_relaxed); }
  uint32_t getReadIndex() const { return readIndex.load(std::memory_order_relaxed); }
  // Entry `index` of the current sweep, made afresh (for tests and tools; the cache is the
  // reader's). Indices past the period give the period's entry: they are not part of the cycle.
  float entry(uint32_t index) const;
  // The values the last refill fixed (a mix of two, while two refills overlap).
  SweepValues values() const;
  // The cache the reader keeps its entries in, for other tables to share.
  SweepCache* sharedCache() const { return cache; }
  // Moves the cycle to entry `index` (taken modulo the cycle's period + 1 entries): the entry the
  // next step takes. For the audio thread, as next() is.
  void setReadIndex(uint32_t index) {
    uint32_t last = period.load(std::memory_order_relaxed);
    if (last > capacity) last = capacity;
    readIndex.store(index <= last ? index : index % (last + 1), std::memory_order_relaxed);
  }

 private:
  // next() while the cache does not hold the whole cycle yet, or after a refill.
  __attribute__((noinline)) TF_SSE_VALUES float nextMaking(uint32_t now, uint32_t index);
  // The reader takes up a new generation: its values, and an empty cache.
  void restart(uint32_t now);
  // Makes entry `index` of the reader's sweep and caches it: the cached stretch grows when the
  // index follows it, or starts again at the index (after a jump of the read position).
  float make(uint32_t index);
  void publish();

  float inverseRate;
  float rate;
  uint32_t step;
  uint32_t capacity;
  float floatStep;  // step, as a float
  float stepTime;
  // Shared between the threads.
  std::atomic<uint32_t> readIndex{0};
  std::atomic<uint32_t> period{0};
  std::atomic<float> frequency{0.0f};
  std::atomic<float> range{0.0f};
  std::atomic<float> centre{0.0f};
  std::atomic<bool> cleared{true};
  std::atomic<uint32_t> generation{1};
  // The reader's own: the values of the generation it last took up, and where it keeps entries.
  SweepValues live;
  std::unique_ptr<SweepCache> ownCache;
  SweepCache* cache;
};

using SineLfo = LfoTable<SineShape>;
using TriangleLfo = LfoTable<TriangleShape>;
using SawtoothLfo = LfoTable<SawtoothShape>;

extern template class LfoTable<SineShape>;
extern template class LfoTable<TriangleShape>;
extern template class LfoTable<SawtoothShape>;
