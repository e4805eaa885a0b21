// The host callback of tests that create effects themselves (the flanger linked in, or a module's
// entry point called directly): it answers a version and nothing else. Effects refuse a host that
// answers version 0, so a test of that refusal takes versionHost<0>.
#pragma once

#include <cstdint>

#include "frame/effect_record.h"

namespace tftest {

// The version the host layer answers by default, as hosts of today do.
constexpr VstIntPtr kHostVersion = 2400;

template <VstIntPtr Version>
VstIntPtr TF_CALLCONV versionHost(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? Version : 0;
}

// The usual host: version 2400, 0 to every other question.
constexpr audioMasterCallback kHost = &versionHost<kHostVersion>;

}  // namespace tftest
