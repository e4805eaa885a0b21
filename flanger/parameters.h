// TempoFlanger's parameters, described once: index, symbol, host-facing texts, defaults, natural
// units and ranges, and the pure functions between a 0.0 to 1.0 value and the musical quantity it
// stands for. The effect, the plug-in wrappers, the renderer, the benchmarks, the fuzzers and the
// tests all read them from here.
//
// Forward functions work as the effect does, in single precision step by step. Inverses are
// worked out in double and rounded once to float.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

enum ParamIndex : int32_t {
  kTempo,       // 60 to 200 BPM
  kResolution,  // sweep cycle of 1 to 96 notes, 13 bands
  kSend,        // level of the delayed copy
  kDepth,       // base delay, 0 to 200 samples
  kModAmount,   // sweep half-width; 0 switches the sweep off
  kWaveform,    // sine, triangle, sawtooth
  kStereo,      // opposite panning of the channels by the sweep
  kBoost,       // output factor 0 to 4 (+12 dB)
  kNumParams
};

namespace params {

enum class Unit { Bpm, Notes, Percent, Shape, Decibels };

// The sweep shapes in the order of the Waveform bands.
enum class Shape : int32_t { Sine, Triangle, Sawtooth };
constexpr int32_t kNumShapes = 3;
inline constexpr std::array<const char*, kNumShapes> kShapeSymbols{"sine", "triangle", "sawtooth"};

// The sweep cycles Resolution offers, in notes (beats), band by band.
constexpr int32_t kNumResolutionBands = 13;
inline constexpr std::array<uint32_t, kNumResolutionBands> kResolutionNotes{1, 2,  3,  4,  5,  6, 7,
                                                                            8, 16, 32, 48, 64, 96};

constexpr float kMinBpm = 60.0f;
constexpr float kMaxBpm = 200.0f;
constexpr float kBpmSpan = 140.0f;
// The quietest Boost in dB that is not silence; at or below it the output is silent.
constexpr double kSilenceDb = -60.0;
constexpr uint32_t kMaxDelaySamples = 200;  // length of each delay line

struct Parameter {
  ParamIndex index;
  const char* symbol;  // short, stable, lower case: ports, command line, presets
  const char* name;    // as the host shows it, spaces included
  const char* label;   // unit text as the host shows it, spaces included
  float defaultValue;  // of the effect's default program, as a single-precision value
  Unit unit;
  // The musician's range and default in natural units (BPM, notes, %, shape index, dB).
  double naturalMin, naturalMax, naturalDefault;
};

inline constexpr std::array<Parameter, kNumParams> kParameters{{
    {kTempo, "tempo", " Tempo ", "   BPM   ", 0.428572f, Unit::Bpm, 60.0, 200.0, 120.0},
    {kResolution, "resolution", " Resolution ", " note(s) ", 0.8462f, Unit::Notes, 1.0, 96.0, 64.0},
    {kSend, "send", " Send ", "    %    ", 1.0f, Unit::Percent, 0.0, 100.0, 100.0},
    {kDepth, "depth", " Depth ", "    %    ", 0.25f, Unit::Percent, 0.0, 100.0, 25.0},
    {kModAmount, "mod_amount", " Mod Amt ", "    %    ", 0.25f, Unit::Percent, 0.0, 100.0, 25.0},
    {kWaveform, "waveform", " Waveform ", "   ---   ", 0.0f, Unit::Shape, 0.0, 2.0, 0.0},
    {kStereo, "stereo", " Stereo ", " % of Pan", 0.1f, Unit::Percent, 0.0, 100.0, 10.0},
    // +12.0412 dB is 20 log10(4), the largest factor.
    {kBoost, "boost", " 12 dB Boost ", "    dB   ", 0.25f, Unit::Decibels, kSilenceDb,
     12.041199826559248, 0.0},
}};

constexpr std::array<float, kNumParams> defaultValues() {
  std::array<float, kNumParams> values{};
  for (int32_t i = 0; i < kNumParams; ++i)
    values[static_cast<std::size_t>(i)] = kParameters[static_cast<std::size_t>(i)].defaultValue;
  return values;
}

constexpr bool validIndex(int32_t index) { return static_cast<uint32_t>(index) < kNumParams; }

// ---- value -> natural quantity, as the effect works it out

// Tempo in BPM, in single precision: value × 140 + 60.
inline float tempoBpm(float value) { return value * kBpmSpan + kMinBpm; }

// The Resolution band of a value: the largest k with value >= k/13 (1/13 rounded to single
// precision, compared in double). -1 for a value above 1.0, which leaves the band as it was.
inline int32_t resolutionBand(float value) {
  if (!(value <= 1.0f)) return -1;
  const double q = 1.0f / 13.0f;
  int32_t band = kNumResolutionBands - 1;
  while (band > 0 && static_cast<double>(value) < band * q)
    --band;
  return band;
}

// The Waveform band of a value: bands of a third, each bound inclusive; -1 above 1.0 (or NaN),
// which leaves the shape as it was.
inline int32_t shapeBand(float value) {
  const float third = 1.0f / 3.0f;
  if (value <= third) return static_cast<int32_t>(Shape::Sine);
  if (value <= third + third) return static_cast<int32_t>(Shape::Triangle);
  if (value <= 1.0f) return static_cast<int32_t>(Shape::Sawtooth);
  return -1;
}

// Depth as a base delay in samples.
inline float depthSamples(float value) { return static_cast<float>(kMaxDelaySamples) * value; }

// Mod Amt as the sweep's half-width in samples (negative below 1 %).
inline float sweepHalfWidth(float value) {
  return static_cast<float>(kMaxDelaySamples) * value / 2.0f - 1.0f;
}

// Boost as an output factor, 0 to 4.
inline float boostFactor(float value) { return value * 4.0f; }

// ---- natural quantity -> value

inline float tempoValue(double bpm) {
  return static_cast<float>((bpm - static_cast<double>(kMinBpm)) / static_cast<double>(kBpmSpan));
}

// A value in the middle of band k (0 to 12).
inline float resolutionValue(int32_t band) {
  return static_cast<float>((static_cast<double>(band) + 0.5) / kNumResolutionBands);
}

// The band of a note count, -1 when it is not one of kResolutionNotes.
constexpr int32_t resolutionBandOfNotes(uint32_t notes) {
  for (int32_t k = 0; k < kNumResolutionBands; ++k)
    if (kResolutionNotes[static_cast<std::size_t>(k)] == notes) return k;
  return -1;
}

// Send, Depth, Mod Amt, Stereo.
inline float percentValue(double percent) { return static_cast<float>(percent / 100.0); }

inline float shapeValue(Shape shape) {
  switch (shape) {
    case Shape::Triangle:
      return 0.5f;
    case Shape::Sawtooth:
      return 1.0f;
    case Shape::Sine:
    default:
      return 0.0f;
  }
}

// Boost in dB: at or below kSilenceDb 0 (silence), otherwise min(1, 10^(dB/20) / 4).
float boostValue(double decibels);
// The inverse: the factor of a Boost value in dB, minus infinity for 0.
double boostDecibels(float value);

}  // namespace params
