/*
 * Allocates the circular buffer and zeroes it, starting at the longest delay, size - 1.
 */
#include "flanger/delay_line.h"

#include <algorithm>

DelayLine::DelayLine(int32_t samples)
    : buffer(new float[static_cast<size_t>(samples)]),
      writeIndex(0),
      delay_(samples - 1),
      size(samples) {
  // The new array holds indeterminate values, so early ticks would read garbage without this.
  clear();
}

void DelayLine::clear() { std::fill(buffer.get(), buffer.get() + size, 0.0f); }
