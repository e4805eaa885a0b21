// The parameter description: each row against the effect that uses it, and each inverse (natural
// quantity -> value) against its forward function (value -> what the effect makes of it).
#include "flanger/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "flanger/presets.h"
#include "flanger/tempo_flanger.h"
#include "tests/support/host_callback.h"

namespace {

std::string display(TempoFlanger& effect, int32_t index) {
  char text[64] = {};
  effect.getParamDisplay(index, text);
  return text;
}

// The rows describe the effect as a host sees it: index order, texts, defaults, and a default
// value that stands for the natural default.
TEST(Parameters, RowsDescribeTheEffect) {
  TempoFlanger effect(tftest::kHost);
  const char* const symbols[kNumParams] = {"tempo",      "resolution", "send",   "depth",
                                           "mod_amount", "waveform",   "stereo", "boost"};
  for (int32_t i = 0; i < kNumParams; ++i) {
    const params::Parameter& p = params::kParameters[static_cast<std::size_t>(i)];
    SCOPED_TRACE(p.symbol);
    EXPECT_EQ(p.index, i);
    EXPECT_STREQ(p.symbol, symbols[i]);
    char text[64] = {};
    effect.getParamName(i, text);
    EXPECT_STREQ(text, p.name);
    effect.getParamLabel(i, text);
    EXPECT_STREQ(text, p.label);
    EXPECT_EQ(effect.getParameter(i), p.defaultValue);
    EXPECT_EQ(kDefaultParams[static_cast<std::size_t>(i)], p.defaultValue);
    EXPECT_LE(p.naturalMin, p.naturalDefault);
    EXPECT_LE(p.naturalDefault, p.naturalMax);
  }
  const TempoFlanger::State s = effect.state();
  EXPECT_EQ(display(effect, kTempo), "120");
  EXPECT_EQ(s.resolutionNotes, 64u);
  EXPECT_EQ(display(effect, kSend), "100");
  EXPECT_EQ(display(effect, kDepth), "25");
  EXPECT_EQ(display(effect, kModAmount), "25");
  EXPECT_EQ(display(effect, kWaveform), "sinus");
  EXPECT_EQ(display(effect, kStereo), "10");
  EXPECT_EQ(s.boostFactor, 1.0f) << "0 dB";
  EXPECT_EQ(params::boostDecibels(params::kParameters[kBoost].defaultValue), 0.0);
}

// Every note count and every shape: the inverse lands in the middle of its band, which the
// forward function and the effect map back to the same count or shape.
TEST(Parameters, BandsRoundTripExactly) {
  for (int32_t k = 0; k < params::kNumResolutionBands; ++k) {
    const uint32_t notes = params::kResolutionNotes[static_cast<std::size_t>(k)];
    SCOPED_TRACE(std::to_string(notes) + " notes");
    EXPECT_EQ(params::resolutionBandOfNotes(notes), k);
    const float value = params::resolutionValue(k);
    EXPECT_EQ(params::resolutionBand(value), k);
    TempoFlanger effect(tftest::kHost);
    effect.setParameter(kResolution, value);
    EXPECT_EQ(effect.state().resolutionNotes, notes);
    EXPECT_EQ(display(effect, kResolution), std::to_string(notes));
  }
  for (const uint32_t notes : {0u, 9u, 12u, 95u, 97u, 128u}) {
    EXPECT_EQ(params::resolutionBandOfNotes(notes), -1) << notes << " notes is no band";
  }
  const char* const texts[params::kNumShapes] = {"sinus", "triangle", "sawtooth"};
  for (int32_t k = 0; k < params::kNumShapes; ++k) {
    const auto shape = static_cast<params::Shape>(k);
    SCOPED_TRACE(params::kShapeSymbols[static_cast<std::size_t>(k)]);
    const float value = params::shapeValue(shape);
    EXPECT_EQ(params::shapeBand(value), k);
    TempoFlanger effect(tftest::kHost);
    effect.setParameter(kWaveform, value);
    EXPECT_EQ(effect.state().waveType, k + 1);
    EXPECT_EQ(display(effect, kWaveform), texts[k]);
  }
  // Above 1.0 neither band moves.
  EXPECT_EQ(params::resolutionBand(1.0000001f), -1);
  EXPECT_EQ(params::shapeBand(1.0000001f), -1);
  EXPECT_EQ(params::resolutionBand(std::nanf("")), -1);
  EXPECT_EQ(params::shapeBand(std::nanf("")), -1);
}

// Every whole BPM comes back exactly and shows as typed; any other tempo within 2e-5 BPM.
TEST(Parameters, TempoRoundTrips) {
  TempoFlanger effect(tftest::kHost);
  for (int bpm = 60; bpm <= 200; ++bpm) {
    SCOPED_TRACE(std::to_string(bpm) + " BPM");
    const float value = params::tempoValue(bpm);
    EXPECT_EQ(params::tempoBpm(value), static_cast<float>(bpm));
    effect.setParameter(kTempo, value);
    EXPECT_EQ(display(effect, kTempo), std::to_string(bpm));
  }
  for (double bpm = 60.0; bpm <= 200.0; bpm += 0.37) {
    SCOPED_TRACE(std::to_string(bpm) + " BPM");
    EXPECT_NEAR(params::tempoBpm(params::tempoValue(bpm)), bpm, 2e-5);
  }
  for (const double bpm : {60.001, 127.999, 133.3333333, 199.99999}) {
    EXPECT_NEAR(params::tempoBpm(params::tempoValue(bpm)), bpm, 2e-5) << bpm << " BPM";
  }
}

// Send, Depth, Mod Amt and Stereo: every whole percentage shows as typed (Mod Amt 0 as "off"), and
// Depth and Mod Amt give the delays they stand for.
TEST(Parameters, EveryWholePercentageShowsAsTyped) {
  TempoFlanger effect(tftest::kHost);
  for (const int32_t index : {kSend, kDepth, kModAmount, kStereo}) {
    SCOPED_TRACE(params::kParameters[static_cast<std::size_t>(index)].symbol);
    for (int percent = 0; percent <= 100; ++percent) {
      const float value = params::percentValue(percent);
      effect.setParameter(index, value);
      const std::string typed =
          index == kModAmount && percent == 0 ? "off" : std::to_string(percent);
      ASSERT_EQ(display(effect, index), typed) << percent << " %";
    }
  }
  EXPECT_EQ(params::depthSamples(params::percentValue(25)), 50.0f);
  EXPECT_EQ(params::depthSamples(1.0f), 200.0f);
  EXPECT_EQ(params::sweepHalfWidth(params::percentValue(25)), 24.0f);
  EXPECT_EQ(params::sweepHalfWidth(0.0f), -1.0f);
}

// Boost: within 1e-5 dB across the whole range; silence at or below -60 dB (and for NaN); the
// largest factor above +12.04 dB.
TEST(Parameters, BoostRoundTripsInDecibels) {
  for (double db = -59.9; db <= 12.04; db += 0.1) {
    SCOPED_TRACE(std::to_string(db) + " dB");
    const float value = params::boostValue(db);
    EXPECT_NEAR(params::boostDecibels(value), db, 1e-5);
  }
  for (const double db : {-59.99999, -6.0, -3.0, 0.0, 6.0, 12.0411}) {
    EXPECT_NEAR(params::boostDecibels(params::boostValue(db)), db, 1e-5) << db << " dB";
  }
  struct Case {
    double db;
    float value;
  };
  const Case cases[] = {
      {0.0, 0.25f},      {-60.0, 0.0f},    {-120.0, 0.0f},
      {-INFINITY, 0.0f}, {NAN, 0.0f},      {12.041199826559248, 1.0f},
      {13.0, 1.0f},      {INFINITY, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(params::boostValue(c.db), c.value) << c.db << " dB";
  }
  EXPECT_EQ(params::boostDecibels(0.0f), -INFINITY);
  EXPECT_EQ(params::boostFactor(1.0f), 4.0f);
}

// Each factory preset in effect values: the tempo, note count and shape it names, in range.
TEST(Parameters, PresetsGiveTheValuesTheyName) {
  for (const params::Preset& preset : params::kPresets) {
    SCOPED_TRACE(preset.symbol);
    EXPECT_EQ(params::findPreset(preset.symbol), &preset);
    const auto values = params::presetValues(preset);
    for (const float v : values) {
      EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    }
    TempoFlanger effect(tftest::kHost);
    for (int32_t i = 0; i < kNumParams; ++i)
      effect.setParameter(i, values[static_cast<std::size_t>(i)]);
    EXPECT_EQ(params::tempoBpm(values[kTempo]), static_cast<float>(preset.bpm));
    EXPECT_EQ(effect.state().resolutionNotes, preset.notes);
    EXPECT_EQ(effect.state().waveType, static_cast<int32_t>(preset.shape) + 1);
    EXPECT_NEAR(params::boostDecibels(values[kBoost]), preset.boostDb, 1e-5);
  }
  EXPECT_EQ(params::findPreset("no-such-preset"), nullptr);
}

}  // namespace
