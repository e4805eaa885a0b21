// The LV2 plug-in's audio against the VST 2 module's, bit for bit: the same effect driven through
// two interfaces. The LV2 side runs through lilv as a host runs it; the VST 2 side through our
// host layer, created, told the sample rate, given every value in index order and resumed, then
// given each changed value before the block it applies to.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "flanger/parameters.h"
#include "flanger/presets.h"
#include "tests/lv2/lv2_host.h"
#include "tests/support/bits.h"
#include "tests/support/effects.h"
#include "tests/support/lcg.h"
#include "tests/support/stereo.h"

namespace {

using tflv2test::Instance;
using tftest::Stereo;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Port values in natural units, the parameters in index order.
using Ports = std::array<float, kNumParams>;

Ports defaultPorts() {
  Ports ports{};
  for (const params::Parameter& p : params::kParameters)
    ports[static_cast<std::size_t>(p.index)] = static_cast<float>(p.naturalDefault);
  return ports;
}

// What the effect should get for in-range port values: the inverse mappings of the parameter
// description. Resolution and Waveform must be values of their lists here.
std::array<float, kNumParams> effectValues(const Ports& ports) {
  std::array<float, kNumParams> v{};
  v[kTempo] = params::tempoValue(ports[kTempo]);
  v[kResolution] = params::resolutionValue(
      params::resolutionBandOfNotes(static_cast<uint32_t>(ports[kResolution])));
  v[kSend] = params::percentValue(ports[kSend]);
  v[kDepth] = params::percentValue(ports[kDepth]);
  v[kModAmount] = params::percentValue(ports[kModAmount]);
  v[kWaveform] =
      params::shapeValue(static_cast<params::Shape>(static_cast<int32_t>(ports[kWaveform])));
  v[kStereo] = params::percentValue(ports[kStereo]);
  v[kBoost] = params::boostValue(ports[kBoost]);
  return v;
}

// Random in-range port values; now and then an end of a range.
Ports randomPorts(tftest::Lcg& lcg) {
  const auto uniform = [&lcg](double min, double max) {
    const uint32_t r = lcg.next();
    if (r % 16 == 0) return static_cast<float>(min);
    if (r % 16 == 1) return static_cast<float>(max);
    return static_cast<float>(min +
                              (max - min) * static_cast<double>(lcg.next() >> 8) / 16777216.0);
  };
  Ports ports{};
  ports[kTempo] = uniform(60.0, 200.0);
  ports[kResolution] = static_cast<float>(params::kResolutionNotes[lcg.next() % 13]);
  ports[kSend] = uniform(0.0, 100.0);
  ports[kDepth] = uniform(0.0, 100.0);
  ports[kModAmount] = uniform(0.0, 100.0);
  ports[kWaveform] = static_cast<float>(lcg.next() % 3);
  ports[kStereo] = uniform(0.0, 100.0);
  ports[kBoost] = uniform(-60.0, 12.041199826559248);
  return ports;
}

// The VST 2 module as our host layer drives it, following a list of port settings.
class VstSide {
 public:
  VstSide(float rate, const std::array<float, kNumParams>& values)
      : effect(tftest::newEffect(rate)) {
    for (int32_t i = 0; i < kNumParams; ++i)
      effect->setParameter(i, values[static_cast<std::size_t>(i)]);
    applied = values;
  }
  void set(const std::array<float, kNumParams>& values) {
    for (int32_t i = 0; i < kNumParams; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (tftest::bitsOf(values[k]) == tftest::bitsOf(applied[k])) continue;
      applied[k] = values[k];
      effect->setParameter(i, values[k]);
    }
  }
  std::unique_ptr<tfhost::Effect> effect;
  std::array<float, kNumParams> applied;
};

void setPorts(Instance& lv2, const Ports& ports) {
  for (int32_t i = 0; i < kNumParams; ++i)
    lv2.control(tflv2test::kFirstControl + static_cast<uint32_t>(i)) =
        ports[static_cast<std::size_t>(i)];
}

// Runs `in` through both, in blocks of the given sizes (repeated), with new port settings now
// and then; in place on the LV2 side when asked.
struct Comparison {
  double rate = 44100.0;
  bool inPlace = false;
  bool hostSyncOff = false;
  uint32_t seed = 1;
};

::testing::AssertionResult compareRandom(const Comparison& c, std::size_t frames) {
  tftest::Lcg lcg(c.seed);
  Ports ports = randomPorts(lcg);
  const Stereo in = tftest::noise(frames, c.seed * 7 + 1);
  Stereo expected(frames), actual(frames);

  VstSide vst(static_cast<float>(c.rate), effectValues(ports));
  vst.effect->resume();
  Instance lv2(c.rate);
  if (c.hostSyncOff) lv2.control(tflv2test::kHostSync) = 0.0f;
  setPorts(lv2, ports);
  lv2.activate();
  if (c.inPlace) actual = in;

  for (std::size_t at = 0; at < frames;) {
    const uint32_t r = lcg.next();
    std::size_t n = r % 8 == 0 ? 1 + lcg.next() % 4096 : 1 + lcg.next() % 700;
    n = std::min(n, frames - at);
    // The first block runs with the values the VST 2 side was resumed with.
    if (r % 5 == 0 && at > 0) {
      ports = randomPorts(lcg);
      vst.set(effectValues(ports));
      setPorts(lv2, ports);
    }
    tftest::render(*vst.effect, tftest::Call::Replacing, in, expected, at, n, n);
    if (c.inPlace) {
      lv2.run(actual.left.data() + at, actual.right.data() + at, actual.left.data() + at,
              actual.right.data() + at, static_cast<uint32_t>(n));
    } else {
      lv2.run(in.left.data() + at, in.right.data() + at, actual.left.data() + at,
              actual.right.data() + at, static_cast<uint32_t>(n));
    }
    at += n;
  }
  return tftest::sameBits(expected, actual);
}

TEST(Lv2Audio, RandomSettingsRatesAndBlocksMatchTheVstModule) {
  const double rates[] = {44100.0, 48000.0, 96000.0, 22050.0, 8000.0, 192000.0, 11025.5};
  uint32_t seed = 1;
  for (double rate : rates) {
    for (bool inPlace : {false, true}) {
      for (bool syncOff : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "rate " << rate << (inPlace ? " in place" : "")
                                          << (syncOff ? " host_sync off" : "") << " seed " << seed);
        EXPECT_TRUE(compareRandom({rate, inPlace, syncOff, seed}, 30000));
        ++seed;
      }
    }
  }
}

// Renders with fixed port values in blocks of `block` frames; VST 2 side given `values`.
::testing::AssertionResult sameAsVst(Instance& lv2, const std::array<float, kNumParams>& values,
                                     std::size_t frames = 6000, std::size_t block = 333,
                                     double rate = 44100.0) {
  const Stereo in = tftest::noise(frames, 99);
  Stereo expected(frames), actual(frames);
  VstSide vst(static_cast<float>(rate), values);
  vst.effect->resume();
  lv2.activate();
  for (std::size_t at = 0; at < frames; at += block) {
    const std::size_t n = std::min(block, frames - at);
    tftest::render(*vst.effect, tftest::Call::Replacing, in, expected, at, n, n);
    lv2.run(in.left.data() + at, in.right.data() + at, actual.left.data() + at,
            actual.right.data() + at, static_cast<uint32_t>(n));
  }
  return tftest::sameBits(expected, actual);
}

// Each preset's port values give the effect the preset's values.
TEST(Lv2Audio, PresetsGiveTheirValues) {
  for (const params::Preset& preset : params::kPresets) {
    SCOPED_TRACE(preset.symbol);
    Instance lv2(48000.0);
    const Ports ports{static_cast<float>(preset.bpm),
                      static_cast<float>(preset.notes),
                      static_cast<float>(preset.send),
                      static_cast<float>(preset.depth),
                      static_cast<float>(preset.modAmount),
                      static_cast<float>(static_cast<int32_t>(preset.shape)),
                      static_cast<float>(preset.stereo),
                      static_cast<float>(preset.boostDb)};
    setPorts(lv2, ports);
    EXPECT_TRUE(sameAsVst(lv2, params::presetValues(preset), 6000, 333, 48000.0));
  }
}

// Port defaults: 120 BPM exactly, not the VST 2 default program's 120.00008.
TEST(Lv2Audio, DefaultsAreTheMusiciansDefaults) {
  Instance lv2(44100.0);
  const auto values = effectValues(defaultPorts());
  EXPECT_EQ(params::tempoBpm(values[kTempo]), 120.0f);
  EXPECT_TRUE(sameAsVst(lv2, values));
  // The tempo port left at its default still applies 120 BPM, not the effect's own default: with
  // a one-note cycle at 48 kHz the two give sweep tables of different lengths.
  {
    Ports ports = defaultPorts();
    ports[kResolution] = 1.0f;
    Instance oneNote(48000.0);
    setPorts(oneNote, ports);
    EXPECT_TRUE(sameAsVst(oneNote, effectValues(ports), 6000, 333, 48000.0));
  }
  // An instance whose control ports are left unconnected holds the same defaults.
  Instance unconnected(44100.0, {true, false, true});
  EXPECT_TRUE(sameAsVst(unconnected, values));
}

// Bad control values: each behaves as the value it stands for.
TEST(Lv2Audio, BadControlValuesAreClampedOrRounded) {
  const struct {
    ParamIndex param;
    float bad, meaning;
  } cases[] = {
      {kTempo, kNaN, 120.0f},
      {kTempo, kInf, 200.0f},
      {kTempo, -kInf, 60.0f},
      {kTempo, 1e30f, 200.0f},
      {kTempo, 12.0f, 60.0f},
      {kResolution, kNaN, 64.0f},
      {kResolution, 0.0f, 1.0f},
      {kResolution, -5.0f, 1.0f},
      {kResolution, 9.7f, 8.0f},
      {kResolution, 95.4f, 64.0f},
      {kResolution, 1000.0f, 96.0f},
      {kResolution, 2.5f, 3.0f},
      {kResolution, 47.49f, 32.0f},
      {kSend, kNaN, 100.0f},
      {kSend, 250.0f, 100.0f},
      {kDepth, -1.0f, 0.0f},
      {kDepth, kInf, 100.0f},
      {kModAmount, kNaN, 25.0f},
      {kModAmount, -kInf, 0.0f},
      {kWaveform, kNaN, 0.0f},
      {kWaveform, 1.6f, 2.0f},
      {kWaveform, 0.49f, 0.0f},
      {kWaveform, 7.0f, 2.0f},
      {kWaveform, -3.0f, 0.0f},
      {kStereo, 101.0f, 100.0f},
      {kBoost, kNaN, 0.0f},
      {kBoost, -kInf, -60.0f},
      {kBoost, -200.0f, -60.0f},
      {kBoost, 40.0f, 12.041199826559248f},
  };
  for (const auto& c : cases) {
    const auto at = static_cast<std::size_t>(c.param);
    SCOPED_TRACE(::testing::Message() << params::kParameters[at].symbol << " = " << c.bad);
    Ports good = defaultPorts();
    good[at] = c.meaning;
    // Another parameter off its default, so that a lost parameter would show.
    good[c.param == kDepth ? std::size_t{kSend} : std::size_t{kDepth}] = 60.0f;
    Ports bad = good;
    bad[at] = c.bad;
    Instance lv2(44100.0);
    setPorts(lv2, bad);
    EXPECT_TRUE(sameAsVst(lv2, effectValues(good)));
  }
  // The top of the Boost range is the effect's largest value, a factor of 4.
  EXPECT_EQ(params::boostValue(static_cast<float>(params::kParameters[kBoost].naturalMax)), 1.0f);
}

// A NaN port stays NaN block after block: it applies the default once, and later changes of
// other ports still arrive.
TEST(Lv2Audio, NaNPortAppliesTheDefaultOnce) {
  const std::size_t frames = 4000;
  const Stereo in = tftest::noise(frames, 5);
  Stereo expected(frames), actual(frames);
  Ports ports = defaultPorts();
  ports[kDepth] = 70.0f;
  VstSide vst(44100.0f, effectValues(ports));
  vst.effect->resume();
  Instance lv2(44100.0);
  setPorts(lv2, ports);
  lv2.control(tflv2test::kTempo) = kNaN;
  lv2.activate();
  for (std::size_t at = 0; at < frames; at += 100) {
    if (at == 2000) {
      ports[kModAmount] = 40.0f;
      vst.set(effectValues(ports));
      lv2.control(tflv2test::kModAmount) = 40.0f;
    }
    tftest::render(*vst.effect, tftest::Call::Replacing, in, expected, at, 100, 100);
    lv2.run(in.left.data() + at, in.right.data() + at, actual.left.data() + at,
            actual.right.data() + at, 100);
  }
  EXPECT_TRUE(tftest::sameBits(expected, actual));
}

// Lifecycle calls out of the usual order, each mirrored on the VST 2 side: run before activate,
// activate and deactivate twice, a value changed while deactivated, 0-frame blocks, and no time
// port.
TEST(Lv2Audio, LifecycleCallsOutOfOrderMatchTheVstModule) {
  const std::size_t frames = 3000;
  const Stereo in = tftest::noise(frames, 17);
  Stereo expected(frames), actual(frames);
  Ports ports = defaultPorts();
  ports[kDepth] = 40.0f;
  ports[kWaveform] = 1.0f;
  VstSide vst(44100.0f, effectValues(ports));
  Instance lv2(44100.0, {true, true, false});
  setPorts(lv2, ports);

  std::size_t at = 0;
  const auto both = [&](std::size_t n) {
    tftest::render(*vst.effect, tftest::Call::Replacing, in, expected, at, n,
                   std::max<std::size_t>(n, 1));
    lv2.run(in.left.data() + at, in.right.data() + at, actual.left.data() + at,
            actual.right.data() + at, static_cast<uint32_t>(n));
    at += n;
  };
  both(500);  // before activate
  vst.effect->resume();
  vst.effect->resume();
  lv2.activate();
  lv2.activate();
  both(0);
  both(700);
  vst.effect->suspend();
  vst.effect->suspend();
  lv2.deactivate();
  lv2.deactivate();
  ports[kModAmount] = 60.0f;  // changed while deactivated
  vst.set(effectValues(ports));
  setPorts(lv2, ports);
  vst.effect->resume();
  lv2.activate();
  both(0);
  both(1800);
  for (std::size_t i = 0; i < frames; ++i)
    ASSERT_TRUE(std::isfinite(actual.left[i]) && std::isfinite(actual.right[i])) << i;
  EXPECT_TRUE(tftest::sameBits(expected, actual));
}

// What a host may leave in the time port: nothing, an empty sequence, or bytes that are no valid
// sequence. Host sync does not act on them; the output stays the VST 2 module's.
TEST(Lv2Audio, EmptyOrGarbageTimeSequencesKeepTheVstModulesOutput) {
  const auto values = effectValues(defaultPorts());
  {
    Instance lv2(44100.0);  // connected, empty
    EXPECT_TRUE(sameAsVst(lv2, values));
  }
  tftest::Lcg lcg(3);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    Instance lv2(44100.0);
    auto* bytes = reinterpret_cast<uint32_t*>(lv2.sequence());
    const std::size_t words = lv2.sequenceCapacity() / 4;
    for (std::size_t i = 0; i < words; ++i)
      bytes[i] = lcg.next();
    // A size that fits the buffer (what a host guarantees), the type left random or a sequence.
    bytes[0] = static_cast<uint32_t>(lcg.next() % (lv2.sequenceCapacity() - 8));
    if (trial % 2 == 0) bytes[1] = lv2.urids()("http://lv2plug.in/ns/ext/atom#Sequence");
    EXPECT_TRUE(sameAsVst(lv2, values));
  }
}

// Two instances on two threads, each checked against a run of its own on one thread. Built with
// ThreadSanitizer, this shows that instances share nothing unsynchronised.
TEST(Lv2Audio, TwoInstancesOnTwoThreadsSoundAsEachAlone) {
  constexpr std::size_t frames = 20000;
  // Instances are made and activated on this thread, as hosts do; only run goes to the threads.
  const auto render = [](Instance& lv2, uint32_t seed, Stereo& out) {
    tftest::Lcg lcg(seed);
    const Stereo in = tftest::noise(frames, seed);
    for (std::size_t at = 0; at < frames;) {
      if (lcg.next() % 4 == 0) setPorts(lv2, randomPorts(lcg));
      const std::size_t n = std::min<std::size_t>(1 + lcg.next() % 600, frames - at);
      lv2.run(in.left.data() + at, in.right.data() + at, out.left.data() + at,
              out.right.data() + at, static_cast<uint32_t>(n));
      at += n;
    }
  };
  std::vector<std::unique_ptr<Instance>> instances;
  for (int i = 0; i < 4; ++i) {
    instances.push_back(std::make_unique<Instance>(48000.0));
    instances.back()->activate();
  }
  Stereo alone[2] = {Stereo(frames), Stereo(frames)};
  render(*instances[0], 11, alone[0]);
  render(*instances[1], 12, alone[1]);
  Stereo together[2] = {Stereo(frames), Stereo(frames)};
  std::thread a(render, std::ref(*instances[2]), 11u, std::ref(together[0]));
  std::thread b(render, std::ref(*instances[3]), 12u, std::ref(together[1]));
  a.join();
  b.join();
  EXPECT_TRUE(tftest::sameBits(alone[0], together[0]));
  EXPECT_TRUE(tftest::sameBits(alone[1], together[1]));
}

}  // namespace
