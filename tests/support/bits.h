// Bit patterns of floats: samples and parameter values are compared bit for bit, and hostile
// values are built from their bits.
#pragma once

#include <cstdint>
#include <cstring>

namespace tftest {

inline uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

inline float floatOf(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace tftest
