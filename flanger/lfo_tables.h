// The sweep oscillator, precomputed: one cycle of delay values (in samples) in a table that the
// audio loop steps through, one entry every `step` samples. Three shapes share the layout and the
// operations and differ only in how they fill the table: SineLfo, TriangleLfo, SawtoothLfo (a
// rising ramp). They are distinct types with no common base. The step rhythm itself is kept by the
// effect, in one StepClock for all three.
//
// Threads: construction allocates. generate() and clear() may run on a host's parameter thread
// while the audio thread reads the table through next(), and two of them may run at once (a host
// that automates a parameter on its audio thread while another thread switches programs). Every
// entry, the read position, the period and the sine's kept values are atomics accessed relaxed:
// a reader sees each entry either before or after a concurrent fill, a mix of two fills at worst,
// and the read position always stays within the table.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

// Fills entries 0 to `period` for a sweep of centre ± range. `frequency` is the rate the table
// really plays and `stepTime` the seconds per entry, both already rounded to single precision.
// A shape is built with the table's capacity.
//
// The sine keeps the values sin(F·i·stepTime·2π) of the first half of the cycle it last filled,
// in double: they depend only on the period and F (stepTime is fixed for a table), so a fill for
// a new range or centre alone (Depth, Mod Amt) only rescales them. Room for the longest cycle is
// allocated with the table, never when filling. Kept values are trusted only when one fill wrote
// them all with no other fill of the same table under way meanwhile.
//
// The kept values come from sweepSine, within 2^-48 of the true sine. An entry is sin × range
// rounded to double and then to single precision: a product more than 2^-42 of its size away
// from a single-precision rounding boundary gives the same entry from any sine that close to the
// true one. The few products nearer a boundary are worked out again with std::sin. So every
// entry is the one an accurate std::sin gives (the GNU C library's is within 2^-52), at a
// fraction of its cost.
class SineShape {
 public:
  explicit SineShape(uint32_t capacity);
  void fill(std::atomic<float>* table, uint32_t period, float frequency, float stepTime,
            float range, float centre);

 private:
  void scale(std::atomic<float>* table, uint32_t period, float frequency, float stepTime,
             float range, float centre);
  void fillExactly(std::atomic<float>* table, uint32_t index, uint32_t period, float frequency,
                   float stepTime, float range, float centre);
  // A rewrite of the kept values: begin marks them invalid, end valid again only if no other
  // rewrite overlapped this one (else invalid, for the next fill to compute afresh).
  void beginRewrite();
  void endRewrite();

  std::unique_ptr<std::atomic<double>[]> values;  // capacity / 2 + 1 entries
  // kValid, kContended and the number of rewrites under way (in units of kOneRewrite).
  std::atomic<uint32_t> valuesState{0};
  std::atomic<uint32_t> valuesPeriod{0};
  std::atomic<uint32_t> valuesFrequencyBits{0};
  std::atomic<uint32_t> valuesStepTimeBits{0};
};

// sin(angle) for angles from 0 to 4 (a sweep's half cycle runs from 0 to just past π), within
// 2^-48 of the true sine, relative; other angles go to std::sin. No table, no division: the
// angle is reflected into ±π/2 and the sine's series summed to its x^21 term.
double sweepSine(double angle);
struct TriangleShape {
  explicit TriangleShape(uint32_t) {}
  static void fill(std::atomic<float>* table, uint32_t period, float frequency, float stepTime,
                   float range, float centre);
};
struct SawtoothShape {
  explicit SawtoothShape(uint32_t) {}
  static void fill(std::atomic<float>* table, uint32_t period, float frequency, float stepTime,
                   float range, float centre);
};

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

template <class Shape>
class LfoTable {
 public:
  // `span` is the longest cycle in seconds; `step` >= 1 samples per entry. Allocates room for
  // capacity + 1 entries, all zero, so that a cycle cut to the table still has its last entry.
  LfoTable(uint32_t step, uint32_t span, float rate);
  virtual ~LfoTable() = default;
  LfoTable(const LfoTable&) = delete;
  LfoTable& operator=(const LfoTable&) = delete;

  // Refills the table for a sweep of centre ± range at `frequency` Hz and restarts the cycle at
  // its first entry.
  void generate(float range, float frequency, float centre);

  // The current entry; the cycle visits entries 0 to period inclusive. The read position never
  // passes the capacity: it only ever grows to one past an index below the period.
  float next() {
    const uint32_t index = readIndex.load(std::memory_order_relaxed);
    const float value = table[index].load(std::memory_order_relaxed);
    readIndex.store(index < period.load(std::memory_order_relaxed) ? index + 1 : 0,
                    std::memory_order_relaxed);
    return value;
  }

  // Zeroes every entry and restarts the cycle; the period stays.
  void clear();

  float getRate() const { return rate; }
  uint32_t getStep() const { return step; }
  uint32_t getCapacity() const { return capacity; }
  uint32_t getPeriod() const { return period.load(std::memory_order_relaxed); }
  uint32_t getReadIndex() const { return readIndex.load(std::memory_order_relaxed); }
  float entry(uint32_t index) const { return table[index].load(std::memory_order_relaxed); }
  // Moves the cycle to entry `index` (taken modulo the cycle's period + 1 entries): the entry the
  // next step takes. For the audio thread, as next() is.
  void setReadIndex(uint32_t index) {
    const uint32_t last = period.load(std::memory_order_relaxed);
    readIndex.store(index <= last ? index : index % (last + 1), std::memory_order_relaxed);
  }

 private:
  std::unique_ptr<std::atomic<float>[]> table;
  float inverseRate;
  float rate;
  uint32_t step;
  uint32_t capacity;
  std::atomic<uint32_t> readIndex{0};
  std::atomic<uint32_t> period{0};
  Shape shape;
};

using SineLfo = LfoTable<SineShape>;
using TriangleLfo = LfoTable<TriangleShape>;
using SawtoothLfo = LfoTable<SawtoothShape>;

extern template class LfoTable<SineShape>;
extern template class LfoTable<TriangleShape>;
extern template class LfoTable<SawtoothShape>;
