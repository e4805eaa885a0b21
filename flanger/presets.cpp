/*
 * Turns a factory preset's musical settings into the effect's parameter values, and finds a preset
 * by its symbol.
 */
#include "flanger/presets.h"

#include <cstring>

namespace params {

std::array<float, kNumParams> presetValues(const Preset& preset) {
  std::array<float, kNumParams> values{};
  values[kTempo] = tempoValue(preset.bpm);
  const int32_t band = resolutionBandOfNotes(preset.notes);
  // A note count outside kResolutionNotes falls back to the middle of band 0, which reads back as
  // one note.
  values[kResolution] = resolutionValue(band < 0 ? 0 : band);
  values[kSend] = percentValue(preset.send);
  values[kDepth] = percentValue(preset.depth);
  values[kModAmount] = percentValue(preset.modAmount);
  values[kWaveform] = shapeValue(preset.shape);
  values[kStereo] = percentValue(preset.stereo);
  values[kBoost] = boostValue(preset.boostDb);
  return values;
}

const Preset* findPreset(const char* symbol) {
  // The symbol must be a terminated string; the first exact match among the presets wins.
  for (const Preset& preset : kPresets)
    if (std::strcmp(preset.symbol, symbol) == 0) return &preset;
  return nullptr;
}

}  // namespace params
