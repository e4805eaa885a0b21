#include "flanger/lfo_tables.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

// 2π as the sweep has always used it, slightly below the full-precision value.
constexpr double kTwoPi = 6.28318530717958;

// Entries whose count does not fit the table: the cycle is cut to the table.
uint32_t periodFor(double quotient, uint32_t capacity) {
  if (std::isnan(quotient) || std::fabs(quotient) >= 9223372036854775808.0) return capacity;
  // Truncated toward zero to 64 bits, then the low 32 bits as an unsigned number. Below 2^31 the
  // 32-bit conversion gives the same (one instruction on 32-bit x86, where the 64-bit one takes
  // many).
  const uint32_t entries =
      std::fabs(quotient) < 2147483648.0
          ? static_cast<uint32_t>(static_cast<int32_t>(quotient))
          : static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(quotient)));
  return entries > capacity ? capacity : entries;
}

// A linear segment value, formed in double in the order written and rounded once.
float linearValue(uint32_t i, float slope, float stepTime, float start) {
  return static_cast<float>(static_cast<double>(static_cast<float>(i)) * slope * stepTime + start);
}

// The sweep's angle for entry i, in double in the order written.
double sweepAngle(uint32_t i, float frequency, float stepTime) {
  return static_cast<double>(frequency) * i * stepTime * kTwoPi;
}

// π as the nearest double and the rest.
constexpr double kPiHigh = 3.141592653589793116;
constexpr double kPiLow = 1.2246467991473532e-16;

// (−1)^k / (2k + 1)! for k = 1 to 10: the sine's series after its first term.
constexpr double kSineSeries[10] = {
    -1.0 / 6.0,
    1.0 / 120.0,
    -1.0 / 5040.0,
    1.0 / 362880.0,
    -1.0 / 39916800.0,
    1.0 / 6227020800.0,
    -1.0 / 1307674368000.0,
    1.0 / 355687428096000.0,
    -1.0 / 121645100408832000.0,
    1.0 / 51090942171709440000.0,
};

// A double rounds to single precision by its low 29 bits: at 2^28 it lies half-way between two
// floats. Products within kNearBoundary units in their last place of that, which takes in all
// within 2^-42 of their size, are worked out again: the sweep's sine is within 2^-48 of the true
// one and the C library's closer still, so any other product rounds the same from either. Among
// the single-precision subnormals (below 2^-126) the floats lie 2^-149 apart and the half-way
// points are found by scaling the product to that step.
constexpr uint32_t kBoundary = 0x10000000;
constexpr uint32_t kNearBoundary = 2048;

bool nearBoundary(double product) {
  const double size = std::fabs(product);
  if (!(size < 0x1p-126)) {  // infinities and NaNs too: every sine gives them alike
    uint64_t bits;
    std::memcpy(&bits, &product, sizeof(bits));
    const uint32_t low = static_cast<uint32_t>(bits) & 0x1FFFFFFF;
    return low - (kBoundary - kNearBoundary) <= 2 * kNearBoundary;
  }
  const double steps = size * 0x1p149;  // exact, below 2^23
  const double fraction = steps - static_cast<double>(static_cast<int32_t>(steps));
  return std::fabs(fraction - 0.5) <= steps * 0x1p-40;
}

constexpr auto kRelaxed = std::memory_order_relaxed;

static_assert(std::atomic<float>::is_always_lock_free &&
                  std::atomic<uint32_t>::is_always_lock_free &&
                  std::atomic<bool>::is_always_lock_free,
              "the tables' atomics must be lock-free on every target");

}  // namespace

float SineShape::entry(const SweepValues& values, float stepTime, uint32_t index) {
  const uint32_t period = values.period;
  // The first half of the cycle rises from the centre, the second mirrors it: entry period − i
  // is centre − t of entry i, and for an even period the half-way entry is that mirror.
  const bool rising = 2 * static_cast<uint64_t>(index) < period;
  const uint32_t i = rising ? index : period - index;
  const double angle = sweepAngle(i, values.frequency, stepTime);
  const double range = values.range;
  double product = sweepSine(angle) * range;
  if (nearBoundary(product)) product = std::sin(angle) * range;  // about one entry in 130 000
  const auto t = static_cast<float>(product);
  // Each half's own operation, as a full fill writes the table. Both are worked out and hidden
  // from the optimiser before one is taken: clang otherwise folds the choice into centre + ±t,
  // which negates a NaN t and so gives the falling half's NaN entries the other sign bit.
  float up = t + values.centre;
  float down = values.centre - t;
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __asm__("" : "+x"(up), "+x"(down));
#endif
  return rising ? up : down;
}

double sweepSine(double angle) {
  if (!(angle >= 0.0 && angle <= 4.0)) return std::sin(angle);
  // π − angle keeps its precision near π: the first part is exact there.
  const double x = std::min(angle, (kPiHigh - angle) + kPiLow);
  // The series after its first term, a polynomial in y = x², summed in pairs (Estrin's scheme):
  // five steps deep rather than Horner's ten, for the audio thread that makes an entry per step.
  const double y = x * x;
  const double y2 = y * y;
  const double y4 = y2 * y2;
  const double y8 = y4 * y4;
  const double s01 = kSineSeries[0] + kSineSeries[1] * y;
  const double s23 = kSineSeries[2] + kSineSeries[3] * y;
  const double s45 = kSineSeries[4] + kSineSeries[5] * y;
  const double s67 = kSineSeries[6] + kSineSeries[7] * y;
  const double s89 = kSineSeries[8] + kSineSeries[9] * y;
  const double sum = ((s01 + s23 * y2) + (s45 + s67 * y2) * y4) + s89 * y8;
  return x + x * (y * sum);
}

float TriangleShape::entry(const SweepValues& values, float stepTime, uint32_t index) {
  const float slope = values.frequency * values.range * 4.0f;
  const float start = values.centre - values.range;
  const uint32_t mirror = values.period - index;
  return linearValue(index <= mirror ? index : mirror, slope, stepTime, start);
}

float SawtoothShape::entry(const SweepValues& values, float stepTime, uint32_t index) {
  const float slope = values.frequency * values.range * 2.0f;
  const float start = values.centre - values.range;
  return linearValue(index, slope, stepTime, start);
}

template <class Shape>
LfoTable<Shape>::LfoTable(uint32_t stepSamples, uint32_t span, float sampleRate, SweepCache* shared)
    : inverseRate(1.0f / sampleRate),
      rate(sampleRate),
      step(stepSamples),
      capacity(static_cast<uint32_t>(static_cast<double>(static_cast<float>(span)) * sampleRate /
                                     static_cast<double>(static_cast<float>(stepSamples)))),
      floatStep(static_cast<float>(stepSamples)),
      stepTime(static_cast<float>(stepSamples) * inverseRate),
      cache(shared) {
  if (!cache || cache->size <= capacity) {
    ownCache = std::make_unique<SweepCache>(capacity);
    cache = ownCache.get();
  }
}

template <class Shape>
void LfoTable<Shape>::generate(float sweepRange, float sweepFrequency, float sweepCentre) {
  if (sweepFrequency == 0.0f || std::isnan(sweepFrequency)) sweepFrequency = 1.0e-5f;
  const float cycleTime = 1.0f / sweepFrequency;
  const uint32_t entries =
      periodFor(static_cast<double>(cycleTime) * rate / static_cast<double>(floatStep), capacity);
  period.store(entries, kRelaxed);
  // step × entries is below 2^31 for every table (at most 100 × 737 280): the signed conversion
  // gives the same float in one instruction on 32-bit x86 too.
  frequency.store(rate / static_cast<float>(static_cast<int32_t>(step * entries)), kRelaxed);
  range.store(sweepRange, kRelaxed);
  centre.store(sweepCentre, kRelaxed);
  cleared.store(false, kRelaxed);
  publish();
}

template <class Shape>
void LfoTable<Shape>::clear() {
  cleared.store(true, kRelaxed);
  publish();
}

// The values stored before are published with the new generation; the cycle restarts.
template <class Shape>
void LfoTable<Shape>::publish() {
  generation.fetch_add(1, std::memory_order_release);
  readIndex.store(0, kRelaxed);
}

template <class Shape>
SweepValues LfoTable<Shape>::values() const {
  SweepValues v;
  const uint32_t last = period.load(kRelaxed);
  v.period = last < capacity ? last : capacity;
  v.frequency = frequency.load(kRelaxed);
  v.range = range.load(kRelaxed);
  v.centre = centre.load(kRelaxed);
  v.cleared = cleared.load(kRelaxed);
  return v;
}

template <class Shape>
float LfoTable<Shape>::entry(uint32_t index) const {
  const SweepValues v = values();
  if (v.cleared) return 0.0f;
  return Shape::entry(v, stepTime, index < v.period ? index : v.period);
}

template <class Shape>
float LfoTable<Shape>::nextMaking(uint32_t now, uint32_t index) {
  if (now != cache->generation || cache->owner != this) restart(now);
  const uint32_t last = live.period;
  if (index > last) index = last;
  const float value = index - cache->first < cache->count ? cache->entries[index] : make(index);
  const uint32_t following = index < last ? index + 1 : 0;
  readIndex.store(following, kRelaxed);
  // The entry the next step takes is made now, while nothing waits for it: the processor works
  // it out alongside the audio that this step's entry delays.
  if (following - cache->first >= cache->count) make(following);
  return value;
}

template <class Shape>
void LfoTable<Shape>::restart(uint32_t now) {
  live = values();  // after the generation's acquire: these values or newer ones
  cache->owner = this;
  cache->generation = now;
  cache->first = 0;
  cache->count = 0;
  cache->whole = 0;
}

template <class Shape>
float LfoTable<Shape>::make(uint32_t index) {
  const float value = live.cleared ? 0.0f : Shape::entry(live, stepTime, index);
  SweepCache& kept = *cache;
  if (index != kept.first + kept.count) {
    kept.first = index;
    kept.count = 0;
    kept.whole = 0;
  }
  kept.entries[index] = value;
  ++kept.count;
  if (kept.first == 0 && kept.count == live.period + 1) kept.whole = kept.count;
  return value;
}

template class LfoTable<SineShape>;
template class LfoTable<TriangleShape>;
template class LfoTable<SawtoothShape>;
