// Stereo buffers for the audio calls: two channels with the channel-pointer arrays the calls take,
// deterministic noise to fill them, the calls in blocks, and a bit-for-bit comparison.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/host.h"

namespace tftest {

struct Stereo {
  std::vector<float> left, right;

  Stereo() = default;
  explicit Stereo(std::size_t frames, float value = 0.0f)
      : left(frames, value), right(frames, value) {}

  std::size_t frames() const { return left.size(); }
  float* channel(int index) { return index == 0 ? left.data() : right.data(); }
  const float* channel(int index) const { return index == 0 ? left.data() : right.data(); }
};

// Noise in both channels (different sequences of Lcg(seed)), never exactly zero, at `level`.
Stereo noise(std::size_t frames, uint32_t seed, float level = 0.5f);

enum class Call { Replacing, Accumulating };

// Runs frames [begin, begin + frames) of `in` into the same frames of `out`, in blocks of at most
// `block` frames, with the chosen audio call.
void render(tfhost::Effect& effect, Call call, const Stereo& in, Stereo& out, std::size_t begin,
            std::size_t frames, std::size_t block);

// The whole of `in`, with processReplacing into a new buffer, in one call.
Stereo renderAll(tfhost::Effect& effect, const Stereo& in);

// Compares two buffers bit for bit; reports the first difference.
::testing::AssertionResult sameBits(const Stereo& expected, const Stereo& actual);

}  // namespace tftest
