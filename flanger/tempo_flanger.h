// TempoFlanger: a stereo flanger whose sweep is locked to a musical tempo.
//
// Each channel is mixed with a copy of itself delayed by a whole number of samples (0 to 199). The
// delay sweeps around a centre along a precomputed table whose cycle lasts a chosen number of
// beats at a chosen tempo; the sweep steps every 100 samples and can pan the channels opposite to
// each other. Eight automatable parameters, 16 programs, two inputs, two outputs.
//
// Threads. A host calls process and processReplacing on its audio thread, one call at a time.
// setParameter, getParameter, the program calls (setProgram, setProgramName, getProgramName), the
// texts, suspend and resume may come from another thread while audio runs, and setParameter from
// the audio thread as well (many hosts deliver automation there) at the same time as another thread
// switches or names programs. The other operations (naming programs and reading texts among them)
// come from one thread at a time. The contract:
//  - Nothing locks, waits or allocates, and nothing is a data race: every field a parameter,
//    program, suspend or resume call writes and the audio loop reads is a Relaxed value or an
//    atomic (relaxed.h), the values and generation of each sweep table and its read position
//    included.
//  - The audio loop reads the parameters' derived values once per run of frames (at most 128 and
//    never past a sweep step) and the sweep table once per step: a change from another thread
//    applies from the next run on. A run whose reads straddle a change may mix the old and the
//    new values of different fields (say an old pan factor with a new level) but never one torn
//    value, and every position stays within its buffer. A refill takes constant time (it stores
//    a few values and a new generation; the audio loop makes each entry when it reaches it): a
//    refill that runs while the loop steps may hand it an entry made from a mix of the old and
//    the new values, until the loop's next step sees the new generation.
//  - Two writers at once (setParameter against a program switch) leave some interleaving of the
//    two calls' stores: each field holds one of the values either call wrote, always in bounds.
//  - The delay lines and the sweep's step clock are the audio thread's own. suspend and resume
//    post a clear of the delay lines that the audio thread carries out at the start of its next
//    call, so the output is the same as if they had been cleared at once.
//  - The host's duty: it changes the sample rate only while the effect is suspended (the resume
//    that follows then builds new tables) and does not call an audio function twice at once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "flanger/delay_line.h"
#include "flanger/lfo_tables.h"
#include "flanger/parameters.h"
#include "flanger/relaxed.h"
#include "frame/effect_base.h"

constexpr int32_t kNumPrograms = 16;
constexpr int32_t kUniqueId = fourCharCode('P', 'h', '6', '2');
constexpr std::size_t kProgramNameSize = 24;  // bytes, terminator included

// Default parameter values, as single-precision bit patterns.
constexpr std::array<float, kNumParams> kDefaultParams = params::defaultValues();

// One program: its parameter values (written by setParameter, possibly on the audio thread, and
// read by setProgram, possibly on another) and its name (named and read by one thread at a time).
struct FlangerProgram {
  FlangerProgram() {
    for (std::size_t i = 0; i < kNumParams; ++i)
      params[i] = kDefaultParams[i];
  }
  std::array<Relaxed<float>, kNumParams> params;
  char name[kProgramNameSize] = "Init";
};

// Rounds a sweep value to a whole delay: to nearest, halves going down; defined for every float
// (NaN and values at or below -1 give 0, values from 2^32 on give 4294967295).
uint32_t roundSweep(float x);

class TempoFlanger : public EffectBase {
 public:
  explicit TempoFlanger(audioMasterCallback callback);
  ~TempoFlanger() override;

  void setParameter(int32_t index, float value) noexcept override;
  float getParameter(int32_t index) noexcept override;
  void process(float** inputs, float** outputs, int32_t sampleFrames) noexcept override;
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) noexcept override;
  void setProgram(int32_t program) noexcept override;
  void setProgramName(char* name) noexcept override;
  void getProgramName(char* name) noexcept override;
  void getParamLabel(int32_t index, char* label) noexcept override;
  void getParamDisplay(int32_t index, char* text) noexcept override;
  void getParamName(int32_t index, char* text) noexcept override;
  void suspend() noexcept override;
  void resume() noexcept override;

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
    int32_t lastStep;   // the sample count of the last sweep step
    bool clearPending;  // the delay lines are cleared at the start of the next audio call
  };
  // Reads the audio thread's own fields too: from the audio thread, or while no audio runs.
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
  Relaxed<float>* parameterField(int32_t index);
  __attribute__((noinline)) void applySweepParameter(int32_t index, float value) noexcept;
  void refill();
  float clampCentre(float range, float x) const;
  float frequency(float bpm, uint32_t notes) const;
  void updateInverseModRange();
  void adoptHostSampleRate();
  void clearDelayLines();

  std::unique_ptr<DelayLine> delayLeft, delayRight;
  std::unique_ptr<SineLfo> sineLfo;
  std::unique_ptr<TriangleLfo> triangleLfo;
  std::unique_ptr<SawtoothLfo> sawtoothLfo;
  std::array<FlangerProgram, kNumPrograms> programs;
  // Shared between the threads (see the contract above).
  Relaxed<float> tempo, resolution, send, depth, modAmount, waveform, stereo, boost;
  // The same eight by parameter index, so that finding one takes a load from the object rather
  // than from a table in the module's data (which on 32-bit x86 takes its base address first).
  const std::array<Relaxed<float>*, kNumParams> fields{&tempo,     &resolution, &send,   &depth,
                                                       &modAmount, &waveform,   &stereo, &boost};
  float creationRate;
  Relaxed<float> depthSamples;
  Relaxed<float> modRange;
  Relaxed<float> lfoFrequency;
  Relaxed<float> centre;
  Relaxed<float> inverseModRange;
  Relaxed<uint32_t> resolutionNotes;
  Relaxed<int32_t> waveType;
  Relaxed<int32_t> lastWaveType;
  std::atomic<bool> clearPending{false};
  // The audio thread's own.
  uint32_t currentDelay = 0;
  int32_t sampleCounter = 0;
  StepClock stepClock;
};

// The exported entry point's logic: asks the host for its version and creates the effect. Null
// when the host answers 0, when there is no host, or when the effect cannot be created.
AEffect* createEffect(audioMasterCallback host);
