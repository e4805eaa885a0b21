// The base class of every effect: owns the host-facing record, keeps the host-facing state, turns
// opcodes into calls of its virtual operations, and offers setters, host queries and value-to-text
// conversions. A derived effect overrides what it needs; everything else keeps its default.
//
// Threads: the host may call the dispatcher, the parameter entries and the audio entries from
// different threads. Nothing here locks; ordering between those calls is the host's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "frame/effect_record.h"

// An editor view. No effect of this product creates one; the dispatcher forwards the editor
// opcodes to it when one is held.
class EffectEditor {
 public:
  virtual ~EffectEditor() = default;
  virtual int32_t getRect(void* ptr) = 0;
  virtual int32_t open(void* ptr) = 0;
  virtual void close() = 0;
  virtual void idle() = 0;
};

// The operations and the dispatcher throw nothing: an exception that reached an entry function
// would end the program there rather than unwind through the host.
class EffectBase {
 public:
  EffectBase(audioMasterCallback callback, int32_t programs, int32_t params);
  virtual ~EffectBase();
  EffectBase(const EffectBase&) = delete;
  EffectBase& operator=(const EffectBase&) = delete;

  virtual void setParameter(int32_t index, float value) noexcept;
  virtual float getParameter(int32_t index) noexcept;
  virtual void setParameterAndNotify(int32_t index, float value) noexcept;
  virtual void process(float** inputs, float** outputs, int32_t sampleFrames) noexcept = 0;
  virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) noexcept;
  virtual VstIntPtr dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                               float opt) noexcept;
  virtual void open() noexcept;
  virtual void close() noexcept;
  virtual int32_t getProgram() noexcept;
  virtual void setProgram(int32_t program) noexcept;
  virtual void setProgramName(char* name) noexcept;
  virtual void getProgramName(char* name) noexcept;
  virtual void getParamLabel(int32_t index, char* label) noexcept;
  virtual void getParamDisplay(int32_t index, char* text) noexcept;
  virtual void getParamName(int32_t index, char* text) noexcept;
  virtual float getVu() noexcept;
  virtual int32_t getChunk(void** data, bool isPreset) noexcept;
  virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset) noexcept;
  virtual void setSampleRate(float rate) noexcept;
  virtual void setBlockSize(int32_t size) noexcept;
  virtual void suspend() noexcept;
  virtual void resume() noexcept;
  virtual void setUniqueID(int32_t id) noexcept;
  virtual void setNumInputs(int32_t n) noexcept;
  virtual void setNumOutputs(int32_t n) noexcept;
  virtual void setHasVu(bool state) noexcept;
  virtual void setHasClip(bool state) noexcept;
  virtual void setCanMono(bool state) noexcept;
  virtual void setCanReplacing(bool state) noexcept;
  virtual void setProgramChunks(bool state) noexcept;
  virtual void setRealQualities(int32_t n) noexcept;
  virtual void setOffQualities(int32_t n) noexcept;
  virtual void setInitialDelay(int32_t n) noexcept;
  virtual float getSampleRate() noexcept;
  virtual int32_t getBlockSize() noexcept;
  virtual int32_t hostVersion() noexcept;
  virtual int32_t hostCurrentId() noexcept;
  virtual int32_t hostIdle() noexcept;
  virtual bool inputPinConnected(int32_t input) noexcept;
  virtual bool outputPinConnected(int32_t output) noexcept;
  // Value-to-text conversions (value_text.cpp). Each writes at most 9 bytes, terminator included.
  virtual void formatDecibels(float value, char* text) noexcept;
  virtual void formatHertz(float samples, char* text) noexcept;
  virtual void formatMilliseconds(float samples, char* text) noexcept;
  virtual void formatFloat(float value, char* text) noexcept;
  virtual void formatInteger(int32_t value, char* text) noexcept;

  AEffect* getEffectRecord() { return &effect; }

 protected:
  float sampleRate;
  std::unique_ptr<EffectEditor> editor;
  audioMasterCallback host;
  int32_t numPrograms;
  int32_t numParams;
  // Written by setProgram, read by the parameter calls: a host may make them on different threads.
  std::atomic<int32_t> curProgram;
  int32_t blockSize;
  AEffect effect;

 private:
  VstIntPtr callHost(int32_t opcode, int32_t index, VstIntPtr value, float opt);
  void setFlag(int32_t bit, bool state);
};

// Truncation toward zero of a double to int32 that is defined for every input: values beyond the
// int32 range saturate, NaN gives 0.
inline int32_t truncToInt32(double x) {
  if (!(x == x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}
