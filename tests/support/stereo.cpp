/*
 * Helpers that fill stereo buffers with reproducible noise and push them through an effect in
 * blocks. Buffers can then be compared bit for bit.
 */
#include "tests/support/stereo.h"

#include <algorithm>

#include "tests/support/bits.h"
#include "tests/support/lcg.h"

namespace tftest {

Stereo noise(std::size_t frames, uint32_t seed, float level) {
  Stereo s(frames);
  Lcg lcg(seed);
  for (std::size_t i = 0; i < frames; ++i) {
    // lcg.sample() lies on a grid of 2^-23, and adding 2^-24 gives odd multiples of 2^-24, which
    // are never zero. Left and right take alternate draws from the one generator.
    s.left[i] = (lcg.sample() + 1.0f / 16777216.0f) * level;
    s.right[i] = (lcg.sample() + 1.0f / 16777216.0f) * level;
  }
  return s;
}

void render(tfhost::Effect& effect, Call call, const Stereo& in, Stereo& out, std::size_t begin,
            std::size_t frames, std::size_t block) {
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(block, frames - done);
    const std::size_t at = begin + done;
    // The audio calls take non-const pointers; each pointer is offset to `at`, so the call sees
    // frames starting at `begin + done`.
    float* inputs[2] = {const_cast<float*>(in.channel(0)) + at,
                        const_cast<float*>(in.channel(1)) + at};
    float* outputs[2] = {out.channel(0) + at, out.channel(1) + at};
    // Any value other than Replacing uses the process call.
    if (call == Call::Replacing) {
      effect.processReplacing(inputs, outputs, static_cast<int32_t>(n));
    } else {
      effect.process(inputs, outputs, static_cast<int32_t>(n));
    }
    done += n;
  }
}

Stereo renderAll(tfhost::Effect& effect, const Stereo& in) {
  Stereo out(in.frames());
  // A block of the whole length makes a single call; an empty buffer makes none.
  render(effect, Call::Replacing, in, out, 0, in.frames(), in.frames());
  return out;
}

::testing::AssertionResult sameBits(const Stereo& expected, const Stereo& actual) {
  if (expected.frames() != actual.frames()) {
    return ::testing::AssertionFailure()
           << "lengths differ: " << expected.frames() << " vs " << actual.frames();
  }
  for (int c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < expected.frames(); ++i) {
      const float e = expected.channel(c)[i];
      const float a = actual.channel(c)[i];
      // Bit patterns decide, so +0 and -0 count as different and identical NaNs count as equal.
      // The left channel is scanned in full before the right.
      if (bitsOf(e) != bitsOf(a)) {
        return ::testing::AssertionFailure()
               << (c == 0 ? "left" : "right") << " frame " << i << ": expected " << e << " (0x"
               << std::hex << bitsOf(e) << "), got " << a << " (0x" << bitsOf(a) << std::dec << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tftest
