#include "frame/effect_entries.h"

#include "frame/effect_base.h"

namespace {
EffectBase* owner(AEffect* effect) { return static_cast<EffectBase*>(effect->object); }

// The audio calls of a host whose stack is not aligned (see effect_entries.h).
[[maybe_unused]] void TF_CALLCONV TF_AUDIO_REALIGNING
processRealigned(AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames) noexcept {
  owner(effect)->process(inputs, outputs, sampleFrames);
}
[[maybe_unused]] void TF_CALLCONV TF_AUDIO_REALIGNING processReplacingRealigned(
    AEffect* effect, float** inputs, float** outputs, int32_t sampleFrames) noexcept {
  owner(effect)->processReplacing(inputs, outputs, sampleFrames);
}
}  // namespace

VstIntPtr TF_CALLCONV dispatcherEntry(AEffect* effect, int32_t opcode, int32_t index,
                                      VstIntPtr value, void* ptr, float opt) noexcept {
  EffectBase* object = owner(effect);
  if (opcode != effClose) return object->dispatcher(opcode, index, value, ptr, opt);
  // Let the effect run its close(), then end it. The record lives inside the object, so it is
  // gone too: the host must not use it after this call.
  object->dispatcher(opcode, index, value, ptr, opt);
  delete object;
  return 1;
}

void TF_CALLCONV processEntry(AEffect* effect, float** inputs, float** outputs,
                              int32_t sampleFrames) noexcept {
  if (TF_CALLER_ALIGNED()) {
    owner(effect)->process(inputs, outputs, sampleFrames);
    return;
  }
  processRealigned(effect, inputs, outputs, sampleFrames);
}

void TF_CALLCONV setParameterEntry(AEffect* effect, int32_t index, float value) noexcept {
  owner(effect)->setParameter(index, value);
}

float TF_CALLCONV getParameterEntry(AEffect* effect, int32_t index) noexcept {
  return owner(effect)->getParameter(index);
}

void TF_CALLCONV processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                       int32_t sampleFrames) noexcept {
  if (TF_CALLER_ALIGNED()) {
    owner(effect)->processReplacing(inputs, outputs, sampleFrames);
    return;
  }
  processReplacingRealigned(effect, inputs, outputs, sampleFrames);
}
