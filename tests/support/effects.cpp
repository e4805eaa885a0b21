/*
 * Loads the built module once and makes instances ready for processing. It also wraps the flanger
 * linked into the test program through the entry point a host calls.
 */
#include "tests/support/effects.h"

#include "flanger/tempo_flanger.h"
#include "tests/support/host_callback.h"

namespace tftest {

const tfhost::Module& flangerModule() {
  // A function-local static, so the module loads on first use and stays loaded for the rest of the
  // program.
  static const tfhost::Module module(TF_MODULE_PATH);
  return module;
}

std::unique_ptr<tfhost::Effect> newEffect(float sampleRate, int32_t blockSize) {
  auto effect = flangerModule().instantiate();
  effect->open();
  effect->setSampleRate(sampleRate);
  effect->setBlockSize(blockSize);
  return effect;
}

LinkedEffect::LinkedEffect() : record_(createEffect(kHost)) {}

LinkedEffect::~LinkedEffect() {
  if (record_ != nullptr) record_->dispatcher(record_, effClose, 0, 0, nullptr, 0.0f);
}

const TempoFlanger& LinkedEffect::flanger() const {
  // Converts to EffectBase first, then down to TempoFlanger, so the downcast applies any
  // base-class offset.
  return *static_cast<const TempoFlanger*>(static_cast<const EffectBase*>(record_->object));
}

}  // namespace tftest
