// Parameter settings from the command line: by name or index as 0.0 to 1.0 values, and in the
// musical units of TempoFlanger's Tempo, Resolution and Waveform parameters (flanger/parameters.h
// maps them to values).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "flanger/parameters.h"
#include "flanger/presets.h"

namespace tfrender {

// Parses "sine", "triangle" or "sawtooth", in any case. Throws RenderError.
params::Shape parseWaveform(const std::string& text);

std::string trimmed(std::string_view text);

// What the user asked for, before it is matched against the module's parameters.
struct ParameterRequest {
  std::optional<int> program;
  std::vector<std::string> sets;  // "NAME=VALUE" as typed; NAME may be an index
  std::optional<int> bpm;
  std::optional<double> foundBpm;          // --bpm auto, once the input's tempo is found
  const params::Preset* preset = nullptr;  // --preset: the values every other setting overrides
  std::optional<int> notes;
  std::optional<params::Shape> waveform;
};

// Checks the ranges that do not depend on the module (BPM, notes). Throws RenderError.
void checkRequest(const ParameterRequest& request);

struct ParameterSetting {
  int32_t index;
  float value;
  std::string origin;  // how the user asked for it, for messages
};

// Matches the request against the module's parameter names (as the module reports them; names
// compare trimmed and case-insensitively). Returns one setting per parameter, in index order, the
// order a host restores a saved project in; a preset fills in every parameter the other options
// leave. Throws RenderError for an unknown name (listing the valid ones), a value that is not a
// number from 0.0 to 1.0, a parameter set twice, or a preset for a module that is not
// TempoFlanger.
std::vector<ParameterSetting> resolveSettings(const ParameterRequest& request,
                                              const std::vector<std::string>& names);

// The factory preset called `name` (exact), or RenderError listing the valid names.
const params::Preset& findPresetOrThrow(const std::string& name);

// Whether the module's parameter names are TempoFlanger's, in its order.
bool isTempoFlanger(const std::vector<std::string>& names);

// Index of the parameter called `key` (trimmed, any case) or numbered `key`; -1 when none is.
int32_t findParameter(const std::vector<std::string>& names, const std::string& key);

}  // namespace tfrender
