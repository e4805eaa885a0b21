// TempoFlanger's factory presets, in musical units. The LV2 bundle ships them as presets and the
// renderer offers them by name; the VST 2 module keeps its own 16 programs.
#pragma once

#include <array>
#include <cstdint>

#include "flanger/parameters.h"

namespace params {

struct Preset {
  const char* symbol;  // stable, used in URIs and on the command line: "slow-jet"
  const char* label;   // as a host lists it: "Slow Jet"
  double bpm;
  uint32_t notes;                 // one of kResolutionNotes
  double send, depth, modAmount;  // %
  Shape shape;
  double stereo;  // %
  double boostDb;
};

inline constexpr std::array<Preset, 7> kPresets{{
    {"default", "Default", 120.0, 64, 100.0, 25.0, 25.0, Shape::Sine, 10.0, 0.0},
    {"slow-jet", "Slow Jet (one bar)", 120.0, 4, 100.0, 50.0, 48.0, Shape::Sine, 0.0, 0.0},
    {"quarter-wobble", "Quarter-Note Wobble", 120.0, 1, 80.0, 20.0, 15.0, Shape::Triangle, 0.0,
     0.0},
    {"wide-stereo", "Wide Stereo Sweep", 120.0, 8, 100.0, 40.0, 35.0, Shape::Sine, 100.0, 0.0},
    {"rising-ramp", "Rising Ramp (two bars)", 120.0, 8, 100.0, 50.0, 45.0, Shape::Sawtooth, 20.0,
     0.0},
    {"subtle-chorus", "Subtle Chorus", 120.0, 2, 50.0, 80.0, 8.0, Shape::Sine, 30.0, 0.0},
    {"deep-metal", "Deep Metallic Comb", 120.0, 16, 100.0, 6.0, 5.0, Shape::Triangle, 0.0, -3.0},
}};

// The effect's parameter values of a preset, in index order.
std::array<float, kNumParams> presetValues(const Preset& preset);

// The preset called `symbol` (exact match), or null.
const Preset* findPreset(const char* symbol);

}  // namespace params
