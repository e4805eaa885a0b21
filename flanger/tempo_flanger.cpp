#include "flanger/tempo_flanger.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "frame/value_text.h"

namespace {

constexpr uint32_t kLfoStep = 100;  // samples per sweep step
constexpr uint32_t kLfoSpan = 96;   // seconds of the longest sweep cycle
constexpr float kMinHostRate = 8000.0f;
constexpr float kMaxHostRate = 768000.0f;
constexpr auto kDelaySize = static_cast<int32_t>(params::kMaxDelaySamples);  // per delay line

// What the host shows for each Waveform band.
constexpr const char* kShapeTexts[params::kNumShapes] = {"sinus", "triangle", "sawtooth"};

constexpr char kDefaultProgramName[] = "--- Default ---";
constexpr char kInitName[] = "Init";

const params::Parameter& parameter(int32_t index) {
  return params::kParameters[static_cast<size_t>(index)];
}

// std::isfinite, read off the exponent bits: the same answer, without a constant from the module's
// data (which on 32-bit x86 takes the data's base address first).
bool isFinite(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7f800000u) != 0x7f800000u;
}

}  // namespace

TempoFlanger::TempoFlanger(audioMasterCallback callback)
    : EffectBase(callback, kNumPrograms, kNumParams),
      creationRate(getSampleRate()),
      stepClock(kLfoStep) {
  delayLeft = std::make_unique<DelayLine>(kDelaySize);
  delayRight = std::make_unique<DelayLine>(kDelaySize);
  // The audio loop reads one shape at a time: the three share the sine's cache.
  sineLfo = std::make_unique<SineLfo>(kLfoStep, kLfoSpan, creationRate);
  triangleLfo =
      std::make_unique<TriangleLfo>(kLfoStep, kLfoSpan, creationRate, sineLfo->sharedCache());
  sawtoothLfo =
      std::make_unique<SawtoothLfo>(kLfoStep, kLfoSpan, creationRate, sineLfo->sharedCache());
  setNumInputs(2);
  setNumOutputs(2);
  setUniqueID(kUniqueId);
  setCanMono(true);
  setCanReplacing(true);
  setProgram(0);
  suspend();
}

TempoFlanger::~TempoFlanger() = default;

Relaxed<float>* TempoFlanger::parameterField(int32_t index) {
  return fields[static_cast<size_t>(index)];
}

float TempoFlanger::getParameter(int32_t index) noexcept {
  return params::validIndex(index) ? static_cast<float>(*parameterField(index)) : 0.0f;
}

// notes × 60 is at most 5760: the signed conversion gives the same float, in one instruction on
// 32-bit x86 as well.
float TempoFlanger::frequency(float bpm, uint32_t notes) const {
  return bpm / static_cast<float>(static_cast<int32_t>(notes * 60u));
}

// Keeps the sweep x ± range inside the delay line, each step rounded to single precision.
float TempoFlanger::clampCentre(float range, float x) const {
  const float m = static_cast<float>(params::kMaxDelaySamples);
  const float h = m / 2.0f;
  const float d = range - x;
  const float s = range + x;
  const float e = s - m;
  if (x <= h) return range > x ? d + x : x;
  return s > m ? x - e : x;
}

void TempoFlanger::refill() {
  const float range = modRange;
  const float frequency = lfoFrequency;
  const float middle = centre;
  switch (waveType) {
    case kSine:
      sineLfo->generate(range, frequency, middle);
      break;
    case kTriangle:
      triangleLfo->generate(range, frequency, middle);
      break;
    case kSawtooth:
      sawtoothLfo->generate(range, frequency, middle);
      break;
    default:
      break;
  }
}

// A sweep narrower than one sample pans as if it were one sample wide, so the pan factor never
// explodes near the smallest Mod Amt values.
void TempoFlanger::updateInverseModRange() {
  const float range = modRange;
  inverseModRange = range >= 1.0f ? 1.0f / range : 1.0f;
}

void TempoFlanger::setParameter(int32_t index, float value) noexcept {
  if (!params::validIndex(index) || !isFinite(value)) return;
  const int32_t program = curProgram.load(std::memory_order_relaxed);
  programs[static_cast<size_t>(program)].params[static_cast<size_t>(index)] = value;
  *parameterField(index) = value;
  // Send, Stereo and Boost are levels: the audio loop reads them as they are, deriving the pan
  // base (1 - Stereo) and the boost factor once per run, so that a level change is two stores.
  if (index != kSend && index != kStereo && index != kBoost) applySweepParameter(index, value);
}

// The parameters that shape the sweep. Kept out of setParameter, so that a level change stays a
// few instructions: on 32-bit x86 setParameter then needs neither a stack frame of its own nor the
// address of the module's constants.
void TempoFlanger::applySweepParameter(int32_t index, float value) noexcept {
  switch (index) {
    case kTempo:
      lfoFrequency = frequency(params::tempoBpm(value), resolutionNotes);
      refill();
      break;
    case kResolution: {
      const int32_t band = params::resolutionBand(value);
      if (band >= 0) resolutionNotes = params::kResolutionNotes[static_cast<size_t>(band)];
      lfoFrequency = frequency(params::tempoBpm(tempo), resolutionNotes);
      refill();
      break;
    }
    case kDepth: {
      const float samples = params::depthSamples(value);
      depthSamples = samples;
      if (modAmount == 0.0f) {
        const int32_t delay = truncToInt32(samples);
        delayLeft->setDelay(delay);
        delayRight->setDelay(delay);
        break;
      }
      centre = clampCentre(modRange, samples);
      refill();
      updateInverseModRange();
      break;
    }
    case kModAmount: {
      const float range = params::sweepHalfWidth(value);
      modRange = range;
      centre = clampCentre(range, centre);
      refill();
      updateInverseModRange();
      break;
    }
    case kWaveform: {
      const int32_t band = params::shapeBand(value);
      if (band >= 0) waveType = kSine + band;
      const int32_t type = waveType;
      if (type != lastWaveType) {
        refill();
        lastWaveType = type;
      }
      break;
    }
    default:
      break;
  }
}

// Parameters are applied in index order; Depth runs before Mod Amt and so clamps with the range
// in force before the switch. Programs have always sounded this way: keep the order.
void TempoFlanger::setProgram(int32_t program) noexcept {
  curProgram.store(program, std::memory_order_relaxed);
  if (program == 0) {
    for (int32_t i = 0; i < kNumParams; ++i)
      *parameterField(i) = kDefaultParams[static_cast<size_t>(i)];
    for (int32_t i = 0; i < kNumParams; ++i)
      setParameter(i, kDefaultParams[static_cast<size_t>(i)]);
    return;
  }
  std::array<float, kNumParams> values;
  for (size_t i = 0; i < kNumParams; ++i)
    values[i] = programs[static_cast<size_t>(program)].params[i];
  for (int32_t i = 0; i < kNumParams; ++i)
    setParameter(i, values[static_cast<size_t>(i)]);
}

void TempoFlanger::setProgramName(char* name) noexcept {
  // Longer names are cut to fit the 24-byte field.
  char* stored = programs[static_cast<size_t>(curProgram.load(std::memory_order_relaxed))].name;
  size_t length = 0;
  while (length < kProgramNameSize - 1 && name[length] != 0)
    ++length;
  std::memcpy(stored, name, length);
  stored[length] = 0;
}

void TempoFlanger::getProgramName(char* name) noexcept {
  std::strcpy(programs[0].name, kDefaultProgramName);
  const int32_t program = curProgram.load(std::memory_order_relaxed);
  const char* stored = programs[static_cast<size_t>(program)].name;
  if (std::strcmp(stored, kInitName) == 0) {
    std::snprintf(name, kProgramNameSize, "%s %d", stored, static_cast<int>(program));
  } else {
    std::strcpy(name, stored);
  }
}

void TempoFlanger::getParamName(int32_t index, char* text) noexcept {
  if (params::validIndex(index)) std::strcpy(text, parameter(index).name);
}

void TempoFlanger::getParamLabel(int32_t index, char* label) noexcept {
  if (params::validIndex(index)) std::strcpy(label, parameter(index).label);
}

void TempoFlanger::getParamDisplay(int32_t index, char* text) noexcept {
  switch (index) {
    case kTempo:
      wholeText(params::tempoBpm(tempo), text);
      break;
    case kResolution:
      std::snprintf(text, kProgramNameSize, "%u", static_cast<unsigned>(resolutionNotes));
      break;
    case kSend:
      wholeText(send * 100.0f, text);
      break;
    case kDepth:
      wholeText(depth * 100.0f, text);
      break;
    case kModAmount: {
      const float amount = modAmount;
      if (amount == 0.0f) {
        std::strcpy(text, "off");
      } else {
        wholeText(amount * 100.0f, text);
      }
      break;
    }
    case kWaveform: {
      const int32_t band = params::shapeBand(waveform);
      if (band >= 0) std::strcpy(text, kShapeTexts[band]);
      break;
    }
    case kStereo:
      wholeText(stereo * 100.0f, text);
      break;
    case kBoost:
      formatDecibels(params::boostFactor(boost), text);
      break;
    default:
      break;
  }
}

// A host that changed the sample rate gets tables built for it, so that a sweep of N beats lasts
// N beats at any rate. Runs from resume, never on the audio path; on allocation failure the old
// tables stay.
void TempoFlanger::adoptHostSampleRate() {
  const float rate = getSampleRate();
  if (!(rate >= kMinHostRate && rate <= kMaxHostRate) || rate == sineLfo->getRate()) return;
  std::unique_ptr<SineLfo> newSine;
  std::unique_ptr<TriangleLfo> newTriangle;
  std::unique_ptr<SawtoothLfo> newSawtooth;
  try {
    newSine = std::make_unique<SineLfo>(kLfoStep, kLfoSpan, rate);
    newTriangle = std::make_unique<TriangleLfo>(kLfoStep, kLfoSpan, rate, newSine->sharedCache());
    newSawtooth = std::make_unique<SawtoothLfo>(kLfoStep, kLfoSpan, rate, newSine->sharedCache());
  } catch (const std::bad_alloc&) {
    return;
  }
  // The sine, which holds the cache the others share, goes last.
  sawtoothLfo = std::move(newSawtooth);
  triangleLfo = std::move(newTriangle);
  sineLfo = std::move(newSine);
}

// The delay lines belong to the audio thread: suspend and resume only ask it to clear them.
void TempoFlanger::suspend() noexcept {
  clearPending.store(true, std::memory_order_relaxed);
  sineLfo->clear();
  triangleLfo->clear();
  sawtoothLfo->clear();
}

void TempoFlanger::resume() noexcept {
  adoptHostSampleRate();
  clearPending.store(true, std::memory_order_relaxed);
  const float range = modRange;
  const float frequency = lfoFrequency;
  const float middle = centre;
  sineLfo->generate(range, frequency, middle);
  triangleLfo->generate(range, frequency, middle);
  sawtoothLfo->generate(range, frequency, middle);
}

// On the audio thread, at the start of a call, when suspend or resume asked for it.
void TempoFlanger::clearDelayLines() {
  // The exchange only when a clear is posted: most calls pay one load.
  if (!clearPending.load(std::memory_order_relaxed) ||
      !clearPending.exchange(false, std::memory_order_relaxed)) {
    return;
  }
  delayLeft->clear();
  delayRight->clear();
}

uint32_t TempoFlanger::sweepCycleEntries() const {
  switch (waveType) {
    case kTriangle:
      return triangleLfo->getPeriod() + 1;
    case kSawtooth:
      return sawtoothLfo->getPeriod() + 1;
    case kSine:
    default:
      return sineLfo->getPeriod() + 1;
  }
}

// A step is due when the sample counter is kLfoStep past the step clock's last step.
void TempoFlanger::scheduleSweepStep(uint32_t frames, uint32_t entry) {
  const uint32_t until = frames < kLfoStep ? frames : kLfoStep;
  stepClock.setLast(static_cast<int32_t>(static_cast<uint32_t>(sampleCounter) + until - kLfoStep));
  switch (waveType) {
    case kTriangle:
      triangleLfo->setReadIndex(entry);
      break;
    case kSawtooth:
      sawtoothLfo->setReadIndex(entry);
      break;
    case kSine:
    default:
      sineLfo->setReadIndex(entry);
      break;
  }
}

TempoFlanger::State TempoFlanger::state() const {
  return {resolutionNotes,
          lfoFrequency,
          depthSamples,
          modRange,
          centre,
          inverseModRange,
          1.0f - stereo,
          params::boostFactor(boost),
          waveType,
          lastWaveType,
          currentDelay,
          sampleCounter,
          stepClock.getLast(),
          clearPending.load(std::memory_order_relaxed)};
}

AEffect* createEffect(audioMasterCallback host) {
  if (!host) return nullptr;
  if (host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  try {
    return (new TempoFlanger(host))->getEffectRecord();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
