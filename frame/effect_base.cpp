/*
 * Implements the base effect. The constructor fills the host-facing record with the entry
 * functions and a pointer back to this object. The dispatcher turns host opcodes into virtual
 * calls, and most of those calls default to doing nothing, returning zero or writing an empty
 * string. The remaining methods set fields and flag bits of the record or query the host through
 * the callback stored at construction. Each query first checks that a callback exists and gives a
 * fixed answer when there is none.
 */
#include "frame/effect_base.h"

#include <cstring>

#include "frame/effect_entries.h"

EffectBase::EffectBase(audioMasterCallback callback, int32_t programs, int32_t params)
    : sampleRate(44100.0f),
      host(callback),
      numPrograms(programs),
      numParams(params),
      curProgram(0),
      blockSize(1024) {
  // Zeroing first leaves every field not set below at zero, including the reserved ones and the
  // quality and delay counts, until their setters change them.
  std::memset(&effect, 0, sizeof(effect));
  effect.magic = kEffectMagic;
  effect.dispatcher = dispatcherEntry;
  effect.process = processEntry;
  effect.setParameter = setParameterEntry;
  effect.getParameter = getParameterEntry;
  effect.processReplacing = processReplacingEntry;
  effect.numPrograms = programs;
  effect.numParams = params;
  // The default shape is one input and two outputs; a derived effect changes it through
  // setNumInputs and setNumOutputs.
  effect.numInputs = 1;
  effect.numOutputs = 2;
  effect.flags = 0;
  effect.ioRatio = 1.0f;
  // The entry functions recover the object from this field, so it must point at the live object
  // for as long as the host holds the record.
  effect.object = this;
  effect.user = nullptr;
  // This placeholder stays until a derived effect calls setUniqueID.
  effect.uniqueID = kNoEffectId;
  effect.version = 1;
}

EffectBase::~EffectBase() = default;

void EffectBase::setParameter(int32_t, float) noexcept {}
float EffectBase::getParameter(int32_t) noexcept { return 0.0f; }

// Stores the value through the virtual setter first, then reports it to the host as automation;
// without a host only the store happens.
void EffectBase::setParameterAndNotify(int32_t index, float value) noexcept {
  setParameter(index, value);
  if (host) host(&effect, audioMasterAutomate, index, 0, nullptr, value);
}

void EffectBase::processReplacing(float**, float**, int32_t) noexcept {}

VstIntPtr EffectBase::dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                 float opt) noexcept {
  // Compared unsigned, so negative opcodes land in the default branch. Text opcodes without a
  // buffer do nothing.
  switch (static_cast<uint32_t>(opcode)) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      return 0;
    case effSetProgram:
      // A negative program number would index outside the bank: ignored like one too large.
      if (value >= 0 && value < numPrograms) setProgram(static_cast<int32_t>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (ptr) setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      if (ptr) getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (ptr) getParamLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (ptr) getParamDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (ptr) getParamName(index, static_cast<char*>(ptr));
      return 0;
    case effGetVu:
      // Scales the meter to 0..32767: a level of 0.5 gives 16383.5, which truncates to 16383. NaN
      // gives 0 and out-of-range values saturate.
      return truncToInt32(static_cast<double>(getVu()) * 32767.0);
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(static_cast<int32_t>(value));
      return 0;
    case effMainsChanged:
      // Only a value of zero suspends; any nonzero value resumes.
      if (value == 0) {
        suspend();
      } else {
        resume();
      }
      return 0;
    case effEditGetRect:
      // With no editor held, every editor opcode answers 0.
      return editor ? editor->getRect(ptr) : 0;
    case effEditOpen:
      return editor ? editor->open(ptr) : 0;
    case effEditClose:
      if (editor) editor->close();
      return 0;
    case effEditIdle:
      if (editor) editor->idle();
      return 0;
    case effIdentify:
      return kIdentifyAnswer;
    case effGetChunk:
      // A nonzero index selects the preset form, zero the bank form.
      return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
      return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    case effCanBeAutomated:
      // Hosts drop recorded automation of parameters that answer 0 here.
      return index >= 0 && index < numParams ? 1 : 0;
    default:
      return 0;
  }
}

void EffectBase::open() noexcept {}
void EffectBase::close() noexcept {}
int32_t EffectBase::getProgram() noexcept { return curProgram.load(std::memory_order_relaxed); }
void EffectBase::setProgram(int32_t program) noexcept {
  curProgram.store(program, std::memory_order_relaxed);
}
// The dispatcher calls these text defaults only with a non-null buffer. Each writes just a
// terminator, so the host reads an empty string, and the default setProgramName also clears the
// host's own buffer.
void EffectBase::setProgramName(char* name) noexcept { *name = 0; }
void EffectBase::getProgramName(char* name) noexcept { *name = 0; }
void EffectBase::getParamLabel(int32_t, char* label) noexcept { *label = 0; }
void EffectBase::getParamDisplay(int32_t, char* text) noexcept { *text = 0; }
void EffectBase::getParamName(int32_t, char* text) noexcept { *text = 0; }
float EffectBase::getVu() noexcept { return 0.0f; }
int32_t EffectBase::getChunk(void**, bool) noexcept { return 0; }
int32_t EffectBase::setChunk(void*, int32_t, bool) noexcept { return 0; }
void EffectBase::setSampleRate(float rate) noexcept { sampleRate = rate; }
void EffectBase::setBlockSize(int32_t size) noexcept { blockSize = size; }
void EffectBase::suspend() noexcept {}
void EffectBase::resume() noexcept {}
void EffectBase::setUniqueID(int32_t id) noexcept { effect.uniqueID = id; }
void EffectBase::setNumInputs(int32_t n) noexcept { effect.numInputs = n; }
void EffectBase::setNumOutputs(int32_t n) noexcept { effect.numOutputs = n; }

// Changes one bit and keeps the others: with flags at 4, setting effFlagsCanReplacing gives 20 and
// clearing it gives 4 again.
void EffectBase::setFlag(int32_t bit, bool state) {
  if (state) {
    effect.flags |= bit;
  } else {
    effect.flags &= ~bit;
  }
}

void EffectBase::setHasVu(bool state) noexcept { setFlag(effFlagsHasVu, state); }
void EffectBase::setHasClip(bool state) noexcept { setFlag(effFlagsHasClip, state); }
void EffectBase::setCanMono(bool state) noexcept { setFlag(effFlagsCanMono, state); }
void EffectBase::setCanReplacing(bool state) noexcept { setFlag(effFlagsCanReplacing, state); }
void EffectBase::setProgramChunks(bool state) noexcept { setFlag(effFlagsProgramChunks, state); }
void EffectBase::setRealQualities(int32_t n) noexcept { effect.realQualities = n; }
void EffectBase::setOffQualities(int32_t n) noexcept { effect.offQualities = n; }
void EffectBase::setInitialDelay(int32_t n) noexcept { effect.initialDelay = n; }
float EffectBase::getSampleRate() noexcept { return sampleRate; }
int32_t EffectBase::getBlockSize() noexcept { return blockSize; }

// Private. Every caller shown here checks that a host exists before calling it.
VstIntPtr EffectBase::callHost(int32_t opcode, int32_t index, VstIntPtr value, float opt) {
  return host(&effect, opcode, index, value, nullptr, opt);
}

int32_t EffectBase::hostVersion() noexcept {
  // A missing host and an answer of 0 both report version 1.
  if (!host) return 1;
  const VstIntPtr answer = callHost(audioMasterVersion, 0, 0, 0.0f);
  return answer == 0 ? 1 : static_cast<int32_t>(answer);
}

int32_t EffectBase::hostCurrentId() noexcept {
  return host ? static_cast<int32_t>(callHost(audioMasterCurrentId, 0, 0, 0.0f)) : 0;
}

int32_t EffectBase::hostIdle() noexcept {
  return host ? static_cast<int32_t>(callHost(audioMasterIdle, 0, 0, 0.0f)) : 0;
}

bool EffectBase::inputPinConnected(int32_t input) noexcept {
  // The host answers 0 for a connected pin, and the value argument selects the side: 0 for input,
  // 1 for output. Without a host every pin counts as connected.
  return host ? callHost(audioMasterPinConnected, input, 0, 0.0f) == 0 : true;
}

bool EffectBase::outputPinConnected(int32_t output) noexcept {
  return host ? callHost(audioMasterPinConnected, output, 1, 0.0f) == 0 : true;
}
