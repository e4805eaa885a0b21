// Effects to test: the built module loaded through the host layer as a host loads it, and the
// flanger linked into the test program, created through the same entry a host reaches.
#pragma once

#include <cstdint>
#include <memory>

#include "frame/effect_record.h"
#include "host/host.h"

class TempoFlanger;

namespace tftest {

// The built module (TF_MODULE_PATH), loaded once for the whole test program.
const tfhost::Module& flangerModule();

// A new instance prepared as hosts prepare one before processing: opened, told the sample rate and
// the largest block. Not resumed.
std::unique_ptr<tfhost::Effect> newEffect(float sampleRate = 44100.0f, int32_t blockSize = 4096);

// The flanger linked in, created by createEffect with the usual host (version 2400) and closed
// with effClose at the end. Nothing else is sent to it.
class LinkedEffect {
 public:
  LinkedEffect();
  ~LinkedEffect();
  LinkedEffect(const LinkedEffect&) = delete;
  LinkedEffect& operator=(const LinkedEffect&) = delete;

  AEffect* record() const { return record_; }
  // The effect object behind the record, for tests that look at its state.
  const TempoFlanger& flanger() const;
  VstIntPtr dispatch(int32_t opcode, int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) const {
    return record_->dispatcher(record_, opcode, index, value, ptr, opt);
  }

 private:
  AEffect* record_;
};

}  // namespace tftest
