// TempoFlanger: a stereo flanger whose sweep is locked to a musical tempo.
//
// Each channel is mixed with a copy of itself delayed by a whole number of samples (0 to 199). The
// delay sweeps around a centre along a precomputed table whose cycle lasts a chosen number of
// beats at a chosen tempo; the sweep steps every 100 samples and can pan the channels opposite to
// each other. Eight automatable parameters, 16 programs, two inputs, two outputs.
//
// Threads: setParameter, program and suspend/resume calls may arrive on a host's parameter thread
// while the audio calls run; fields are shared without locks on purpose (see processBlock in
// audio_loop.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "flanger/delay_line.h"
#include "flanger/lfo_tables.h"
#include "flanger/parameters.h"
#include "frame/effect_base.h"

constexpr int32_t kNumPrograms = 16;
constexpr int32_t kUniqueId = fourCharCode('P', 'h', '6', '2');
constexpr std::size_t kProgramNameSize = 24;  // bytes, terminator included

// Default parameter values, as single-precision bit patterns.
constexpr std::array<float, kNumParams> kDefaultParams = params::defaultValues();

struct FlangerProgram {
  std::array<float, kNumParams> params = kDefaultParams;
  char name[kProgramNameSize] = "Init";
};

// The effect's whole-number display: the magnitude of x rounded half away from zero, as decimal
// digits (empty when that rounds to 0; "0" for x = 0). Writes at most 24 bytes.
void wholeText(double x, char* text);

// Rounds a sweep value to a whole delay: to nearest, halves going down; defined for every float
// (NaN and values at or below -1 give 0, values from 2^32 on give 4294967295).
uint32_t roundSweep(float x);

class TempoFlanger : public EffectBase {
 public:
  explicit TempoFlanger(audioMasterCallback host);
  ~TempoFlanger() override;

  void setParameter(int32_t index, float value) override;
  float getParameter(int32_t index) override;
  void process(float** inputs, float** outputs, int32_t sampleFrames) override;
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
  void setProgram(int32_t program) override;
  void setProgramName(char* name) override;
  void getProgramName(char* name) override;
  void getParamLabel(int32_t index, char* label) override;
  void getParamDisplay(int32_t index, char* text) override;
  void getParamName(int32_t index, char* text) override;
  void suspend() override;
  void resume() override;

  // Host sync (the LV2 plug-in locks the sweep to the song position). The sweep steps every
  // 100 modulated frames and each step takes the next entry of the selected shape's table, whose
  // cycle has sweepCycleEntries() entries (0 to period). scheduleSweepStep(frames, entry) moves
  // that clock: the next step comes after `frames` more modulated frames (0: at the first frame
  // of the next audio call; values above 100 count as 100) and takes entry `entry` (modulo the
  // cycle's entries); later steps follow every 100 frames from there, as before. Only for the
  // thread that makes the audio calls, between them. The tempo itself changes through
  // setParameter(kTempo, ...), from the same thread.
  uint32_t sweepCycleEntries() const;
  void scheduleSweepStep(uint32_t frames, uint32_t entry);

  // Read-only views of the derived state, for tests and tools.
  struct State {
    uint32_t resolutionNotes;
    float lfoFrequency, depthSamples, modRange, centre, inverseModRange, panBase, boostFactor;
    int32_t waveType, lastWaveType;
    uint32_t currentDelay;
    int32_t sampleCounter;
  };
  State state() const;
  const DelayLine& leftLine() const { return *delayLeft; }
  const DelayLine& rightLine() const { return *delayRight; }
  const SineLfo& sine() const { return *sineLfo; }
  const TriangleLfo& triangle() const { return *triangleLfo; }
  const SawtoothLfo& sawtooth() const { return *sawtoothLfo; }

 private:
  // Values of waveType.
  enum WaveType : int32_t { kSine = 1, kTriangle = 2, kSawtooth = 3 };

  template <bool Accumulate>
  void processBlock(float** inputs, float** outputs, int32_t sampleFrames);
  // processBlock's runs, and the same built for AVX2 (see audio_loop.cpp).
  template <bool Accumulate>
  void processRuns(const float* const* inputs, float* const* outputs, int32_t sampleFrames);
  template <bool Accumulate>
  void processRunsAvx2(const float* const* inputs, float* const* outputs, int32_t sampleFrames);
  float* parameterField(int32_t index);
  __attribute__((noinline)) void applySweepParameter(int32_t index, float value);
  void refill();
  float clampCentre(float range, float x) const;
  float frequency(float bpm, uint32_t notes) const;
  void updateInverseModRange();
  void adoptHostSampleRate();

  std::unique_ptr<DelayLine> delayLeft, delayRight;
  std::unique_ptr<SineLfo> sineLfo;
  std::unique_ptr<TriangleLfo> triangleLfo;
  std::unique_ptr<SawtoothLfo> sawtoothLfo;
  std::array<FlangerProgram, kNumPrograms> programs;
  float tempo = 0.0f, resolution = 0.0f, send = 0.0f, depth = 0.0f, modAmount = 0.0f,
        waveform = 0.0f, stereo = 0.0f, boost = 0.0f;
  float creationRate;
  float resolutionStep = 0.0f;
  float depthSamples = 0.0f;
  float modRange = 0.0f;
  float lfoFrequency = 0.0f;
  float centre = 0.0f;
  float waveformStep = 0.0f;
  float inverseModRange = 0.0f;
  float panBase = 0.0f;
  float boostFactor = 0.0f;
  uint32_t maxDelay = 0;
  uint32_t resolutionNotes = 0;
  int32_t waveType = 0;
  int32_t lastWaveType = 0;
  uint32_t currentDelay = 0;
  int32_t sampleCounter = 0;
};

// The exported entry point's logic: asks the host for its version and creates the effect. Null
// when the host answers 0, when there is no host, or when the effect cannot be created.
AEffect* createEffect(audioMasterCallback host);
