// The LV2 plug-in: TempoFlanger behind the LV2 interface. The only exported name is
// lv2_descriptor.
//
// The effect is the same class the VST 2 module builds, driven the way a VST 2 host drives it:
// made with a host callback that this file answers, told the sample rate, given parameter values
// in index order before the audio call of a block, resumed after the values of the first block
// that follows activate, and suspended on deactivate. A control port reaches the effect through the
// inverse mapping of the parameter description (lv2/ports.h), and only when the mapped value's bits
// changed.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "flanger/tempo_flanger.h"
#include "lv2/ports.h"

namespace {

uint32_t bitsOf(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

class Lv2Flanger {
 public:
  explicit Lv2Flanger(double rate) : effect(std::make_unique<TempoFlanger>(&hostCallback)) {
    effect->getEffectRecord()->user = this;
    // Tables for this rate are made here, where allocating is allowed: resume adopts the rate
    // and suspend leaves the effect as it was made. activate's resume then finds them made.
    effect->setSampleRate(static_cast<float>(rate));
    effect->resume();
    effect->suspend();
    applied = kDefaultParams;
    for (std::size_t k = 0; k < kNumParams; ++k)
      defaults[k] = static_cast<float>(params::kParameters[k].naturalDefault);
    defaults[kNumParams] = 1.0f;  // host_sync
    for (std::size_t k = 0; k < controls.size(); ++k)
      controls[k] = &defaults[k];
  }

  void connect(uint32_t port, void* data) {
    if (port < kNumAudio) {
      audio[port] = static_cast<float*>(data);
    } else if (port == tflv2::kTimePort) {
      time = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port < tflv2::kNumPorts) {
      const uint32_t k = port - tflv2::kFirstParamPort;
      controls[k] = data ? static_cast<const float*>(data) : &defaults[k];
    }
  }

  // The effect resumes at the start of the next run, after that run's control values: a VST 2
  // host gives the values and then resumes, and the sweep tables are made for what is set then.
  void activate() { resumePending = true; }
  void deactivate() {
    resumePending = false;
    effect->suspend();
  }

  void run(uint32_t frames) {
    applyControls();
    if (resumePending) {
      resumePending = false;
      effect->resume();
    }
    if (frames == 0 || !audio[0] || !audio[1] || !audio[2] || !audio[3]) return;
    float* inputs[2] = {audio[tflv2::kInLeft], audio[tflv2::kInRight]};
    float* outputs[2] = {audio[tflv2::kOutLeft], audio[tflv2::kOutRight]};
    // A direct call: this is the effect's own class, and run realigns the stack where the audio
    // loop needs it. Blocks beyond the effect's frame count go in pieces.
    constexpr uint32_t kMaxCall = 1u << 30;
    while (frames > kMaxCall) {
      effect->TempoFlanger::processReplacing(inputs, outputs, static_cast<int32_t>(kMaxCall));
      for (float*& p : inputs)
        p += kMaxCall;
      for (float*& p : outputs)
        p += kMaxCall;
      frames -= kMaxCall;
    }
    effect->TempoFlanger::processReplacing(inputs, outputs, static_cast<int32_t>(frames));
  }

 private:
  static constexpr uint32_t kNumAudio = 4;

  static VstIntPtr TF_CALLCONV hostCallback(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*,
                                            float) {
    return opcode == audioMasterVersion ? 2400 : 0;
  }

  // The parameter ports' values: when any differs from the last block's (bit for bit), each that
  // changed is mapped, and applied in index order when the mapped value's bits differ from the
  // last one applied. An unconnected port reads its default.
  void applyControls() {
    std::array<float, kNumParams> now;
    for (std::size_t k = 0; k < now.size(); ++k)
      now[k] = *controls[k];
    if (portsRead && std::memcmp(now.data(), lastPorts.data(), sizeof now) == 0) return;
    applyChanged(now);
  }

  __attribute__((noinline)) void applyChanged(const std::array<float, kNumParams>& now) {
    for (int32_t i = 0; i < kNumParams; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (portsRead && bitsOf(now[k]) == bitsOf(lastPorts[k])) continue;
      lastPorts[k] = now[k];
      const float value = tflv2::portToParam(i, now[k]);
      if (bitsOf(value) == bitsOf(applied[k])) continue;
      applied[k] = value;
      effect->setParameter(i, value);
    }
    portsRead = true;
  }

  std::unique_ptr<TempoFlanger> effect;
  std::array<float*, kNumAudio> audio{};
  const LV2_Atom_Sequence* time = nullptr;
  std::array<float, kNumParams + 1> defaults{};         // of the ports, for unconnected ones
  std::array<const float*, kNumParams + 1> controls{};  // the parameters, then host_sync
  std::array<float, kNumParams> lastPorts{};            // last value read from each port
  bool portsRead = false;                               // lastPorts hold values read
  std::array<float, kNumParams> applied{};              // last value given to the effect
  bool resumePending = false;
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
  try {
    return new Lv2Flanger(rate);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Lv2Flanger* flanger(LV2_Handle handle) { return static_cast<Lv2Flanger*>(handle); }

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  flanger(handle)->connect(port, data);
}
void activate(LV2_Handle handle) { flanger(handle)->activate(); }
// On 32-bit x86 the audio loop relies on an aligned stack, which a host need not give: run
// realigns it on the way in, as the VST 2 module's audio entries do.
void TF_AUDIO_ENTRY run(LV2_Handle handle, uint32_t frames) { flanger(handle)->run(frames); }
void deactivate(LV2_Handle handle) { flanger(handle)->deactivate(); }
void cleanup(LV2_Handle handle) { delete flanger(handle); }
const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {tflv2::kPluginUri, instantiate, connectPort,  activate, run,
                                    deactivate,        cleanup,     extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
