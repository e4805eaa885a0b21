// The LV2 plug-in's ports and identity, shared by the plug-in and the program that writes its
// Turtle: port indices, URIs, and how a control port's value in natural units (BPM, notes, %,
// shape, dB) becomes the effect's parameter value.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "flanger/parameters.h"
#include "flanger/presets.h"

namespace tflv2 {

constexpr const char* kPluginUri = "urn:tempoflanger:flanger";
constexpr const char* kLicenseUri = "https://spdx.org/licenses/GPL-3.0-or-later";

enum Port : uint32_t {
  kInLeft,
  kInRight,
  kOutLeft,
  kOutRight,
  kTimePort,
  kFirstParamPort,  // tempo; the parameters follow in index order
  kHostSyncPort = kFirstParamPort + kNumParams,
  kNumPorts
};

constexpr std::array<const char*, params::kNumShapes> kShapeLabels{"Sine", "Triangle", "Sawtooth"};

inline std::string presetUri(const params::Preset& preset) {
  return std::string(kPluginUri) + "#preset-" + preset.symbol;
}

// A port value clamped to [min, max]; NaN gives the default.
inline double clampPort(float port, double min, double max, double fallback) {
  const double x = static_cast<double>(port);
  if (x != x) return fallback;
  return x < min ? min : (x > max ? max : x);
}

// The effect's value for parameter `index` from its port's value. Boost calls pow: call this only
// when the port's value changed.
inline float portToParam(int32_t index, float port) {
  const params::Parameter& p = params::kParameters[static_cast<std::size_t>(index)];
  const double x = clampPort(port, p.naturalMin, p.naturalMax, p.naturalDefault);
  switch (index) {
    case kTempo:
      return params::tempoValue(x);
    case kResolution: {
      // Rounded to a whole count, then the largest count of the list not above it.
      const auto whole = static_cast<uint32_t>(x + 0.5);
      int32_t band = 0;
      for (int32_t k = 0; k < params::kNumResolutionBands; ++k)
        if (params::kResolutionNotes[static_cast<std::size_t>(k)] <= whole) band = k;
      return params::resolutionValue(band);
    }
    case kWaveform:
      return params::shapeValue(static_cast<params::Shape>(static_cast<int32_t>(x + 0.5)));
    case kBoost:
      return params::boostValue(x);
    default:  // Send, Depth, Mod Amt, Stereo
      return params::percentValue(x);
  }
}

// host_sync: on above 0; NaN takes the default (on).
inline bool hostSyncOn(float port) { return port != port || port > 0.0f; }

}  // namespace tflv2
