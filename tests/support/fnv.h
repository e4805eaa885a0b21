// FNV-1a, 64 bits: the fingerprint of a render or of an effect's state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/bits.h"

namespace tftest {

class Fnv1a {
 public:
  void byte(uint8_t b) {
    hash_ ^= b;
    hash_ *= 0x100000001B3u;
  }
  // Bytes as they lie in memory.
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
      byte(p[i]);
  }
  template <class T>
  void value(T v) {
    bytes(&v, sizeof v);
  }
  // A sample's bit pattern in little-endian byte order, whatever the machine's.
  void sample(float s) {
    const uint32_t bits = bitsOf(s);
    for (int shift = 0; shift < 32; shift += 8)
      byte(static_cast<uint8_t>(bits >> shift));
  }
  uint64_t result() const { return hash_; }

 private:
  uint64_t hash_ = 0xCBF29CE484222325u;
};

}  // namespace tftest
