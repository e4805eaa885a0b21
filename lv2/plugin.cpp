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
  }

  void connect(uint32_t port, void* data) {
    if (port < kNumAudio) {
      audio[port] = static_cast<float*>(data);
    } else if (port == tflv2::kTimePort) {
      time = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port < tflv2::kNumPorts) {
      controls[port - tflv2::kFirstParamPort] = static_cast<const float*>(data);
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
    AEffect* record = effect->getEffectRecord();
    // Through the record's entry, as a VST 2 host calls it: on 32-bit x86 that entry realigns the
    // stack for the audio loop. Blocks beyond the entry's frame count go in pieces.
    constexpr uint32_t kMaxCall = 1u << 30;
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = frames - done < kMaxCall ? frames - done : kMaxCall;
      float* in[2] = {inputs[0] + done, inputs[1] + done};
      float* out[2] = {outputs[0] + done, outputs[1] + done};
      record->processReplacing(record, in, out, static_cast<int32_t>(n));
      done += n;
    }
  }

 private:
  static constexpr uint32_t kNumAudio = 4;

  static VstIntPtr TF_CALLCONV hostCallback(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*,
                                            float) {
    return opcode == audioMasterVersion ? 2400 : 0;
  }

  // Each parameter port whose value changed since the last block, mapped and applied in index
  // order when the mapped value's bits differ from the last one applied. An unconnected port
  // holds its default.
  void applyControls() {
    for (int32_t i = 0; i < kNumParams; ++i) {
      const auto k = static_cast<std::size_t>(i);
      const float port =
          controls[k] ? *controls[k] : static_cast<float>(params::kParameters[k].naturalDefault);
      const uint32_t bits = bitsOf(port);
      if (portsRead && bits == portBits[k]) continue;
      portBits[k] = bits;
      const float value = tflv2::portToParam(i, port);
      if (bitsOf(value) == bitsOf(applied[k])) continue;
      applied[k] = value;
      effect->setParameter(i, value);
    }
    portsRead = true;
  }

  std::unique_ptr<TempoFlanger> effect;
  std::array<float*, kNumAudio> audio{};
  const LV2_Atom_Sequence* time = nullptr;
  std::array<const float*, kNumParams + 1> controls{};  // the parameters, then host_sync
  std::array<uint32_t, kNumParams> portBits{};          // last value read from each port
  bool portsRead = false;                               // portBits hold values read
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
void run(LV2_Handle handle, uint32_t frames) { flanger(handle)->run(frames); }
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
