// The tests' random numbers: a 32-bit linear congruential generator. Floats come from its integers
// by exact conversions only, so every platform draws the same bits.
#pragma once

#include <cstdint>

namespace tftest {

class Lcg {
 public:
  explicit Lcg(uint32_t seed) : state_(seed) {}

  uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }

  // Uniform in [-1, 1), 24 bits of resolution: the top 24 bits, offset by half their range.
  float sample() {
    const auto top = static_cast<int32_t>(next() >> 8) - (1 << 23);
    return static_cast<float>(top) * (1.0f / 8388608.0f);
  }

  // Also in [-1, 1) with 24 bits, another sequence: the top 24 bits read as a signed number.
  float signedSample() {
    const int32_t top = static_cast<int32_t>(next()) >> 8;
    return static_cast<float>(top) * (1.0f / 8388608.0f);
  }

 private:
  uint32_t state_;
};

}  // namespace tftest
