// The five entry functions an effect stores in its record, and how the audio ones are entered.
// The effect's side of the interface only: the host layer sees the record (effect_record.h) and
// calls these through its pointers.
#pragma once

#include <cstdint>

#include "frame/effect_record.h"

// On 32-bit x86 a host may call with the stack aligned to only 4 bytes (the Windows convention;
// older Linux code too), while GCC's code keeps 16-byte stack slots for SSE values. The module is
// built to realign the stack in every function that needs it, except the audio loop, which is built
// to rely on an aligned stack: the audio entry functions check the caller's stack and go straight
// on when it is aligned, as the System V convention has it, and through a function that realigns
// it (TF_AUDIO_REALIGNING) when it is not. Realigning costs every call a few cycles and a stack
// frame; the check one comparison. TF_CALLER_ALIGNED() belongs in the entry function itself: it
// is true when the caller's stack pointer was 16-byte aligned at the call.
#if defined(__i386__) && defined(__GNUC__)
#define TF_AUDIO_REALIGNING __attribute__((force_align_arg_pointer, noinline))
#define TF_CALLER_ALIGNED() ((reinterpret_cast<std::uintptr_t>(__builtin_dwarf_cfa()) & 15u) == 0)
#else
#define TF_AUDIO_REALIGNING
#define TF_CALLER_ALIGNED() true
#endif

// Each finds the effect object through the record's `object` field and forwards to its virtual
// operation (effect_entries.cpp). None lets an exception out into the host's code: one that
// reached an entry function would end the program there rather than unwind through the host.
VstIntPtr TF_CALLCONV dispatcherEntry(AEffect* effect, int32_t opcode, int32_t index,
                                      VstIntPtr value, void* ptr, float opt) noexcept;
void TF_CALLCONV processEntry(AEffect* effect, float** inputs, float** outputs,
                              int32_t sampleFrames) noexcept;
void TF_CALLCONV setParameterEntry(AEffect* effect, int32_t index, float value) noexcept;
float TF_CALLCONV getParameterEntry(AEffect* effect, int32_t index) noexcept;
void TF_CALLCONV processReplacingEntry(AEffect* effect, float** inputs, float** outputs,
                                       int32_t sampleFrames) noexcept;
