// EffectBase through its record: the dispatcher's opcode table, the program bound, the meter,
// mains and chunk opcodes, the record setters and the queries to the host.
#include "frame/effect_base.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/frame/probe_effect.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The opcode table

struct DispatchCase {
  // Label put into SCOPED_TRACE, so a failing row can be told apart from other rows that share its
  // opcode.
  const char* what;
  int32_t opcode;
  int32_t index;
  // Pointer-sized, like the dispatcher's value argument; the rows added for 64-bit targets use
  // values past the int32 range.
  VstIntPtr value;
  // Read by the effSetSampleRate row as the rate; the second effIdentify row sets it to 3.5 to
  // show the answer does not depend on it.
  float opt;
  // The dispatcher's expected return; 12 in the effGetChunk rows is sizeof(ProbeEffect::chunk).
  VstIntPtr answer;
  EventLog events;  // operations the opcode reaches, in order
};

// Rows are rebuilt on each call, and a row with an empty event list asserts that its opcode
// reaches no overridden operation.
std::vector<DispatchCase> dispatchCases() {
  // The mains rows show that only 0 suspends and any other value, negative included, resumes.
  // effGetChunk and effSetChunk take index 0 as the bank and any other index, -1 included, as a
  // preset. Opcode 26 answers 1 only for an index from 0 to kParams - 1, and answers 0 for
  // INT32_MIN without overflowing.
  std::vector<DispatchCase> cases = {
      {"effOpen", effOpen, 0, 0, 0.0f, 0, {"open"}},
      {"effSetProgram", effSetProgram, 0, 3, 0.0f, 0, {"setProgram 3"}},
      {"effGetProgram", effGetProgram, 0, 0, 0.0f, 0, {"getProgram"}},
      {"effSetProgramName", effSetProgramName, 0, 0, 0.0f, 0, {"setProgramName"}},
      {"effGetProgramName", effGetProgramName, 0, 0, 0.0f, 0, {"getProgramName"}},
      {"effGetParamLabel", effGetParamLabel, 2, 0, 0.0f, 0, {"getParamLabel 2"}},
      {"effGetParamDisplay", effGetParamDisplay, 1, 0, 0.0f, 0, {"getParamDisplay 1"}},
      {"effGetParamName", effGetParamName, 0, 0, 0.0f, 0, {"getParamName 0"}},
      {"effGetVu keeps the default", effGetVu, 0, 0, 0.0f, 0, {}},
      {"effSetSampleRate", effSetSampleRate, 0, 0, 48000.0f, 0, {"setSampleRate 48000.000000"}},
      {"effSetBlockSize", effSetBlockSize, 0, 512, 0.0f, 0, {"setBlockSize 512"}},
      {"effMainsChanged 0", effMainsChanged, 0, 0, 0.0f, 0, {"suspend"}},
      {"effMainsChanged 5", effMainsChanged, 0, 5, 0.0f, 0, {"resume"}},
      {"effMainsChanged -1", effMainsChanged, 0, -1, 0.0f, 0, {"resume"}},
      {"effEditGetRect without editor", effEditGetRect, 0, 0, 0.0f, 0, {}},
      {"effEditOpen without editor", effEditOpen, 0, 0, 0.0f, 0, {}},
      {"effEditClose without editor", effEditClose, 0, 0, 0.0f, 0, {}},
      {"effEditIdle without editor", effEditIdle, 0, 0, 0.0f, 0, {}},
      {"effIdentify", effIdentify, 0, 0, 0.0f, 0x4E764566, {}},
      {"effIdentify with other arguments", effIdentify, -7, 12345, 3.5f, 0x4E764566, {}},
      {"effGetChunk index 7", effGetChunk, 7, 0, 0.0f, 12, {"getChunk preset"}},
      {"effGetChunk index 0", effGetChunk, 0, 0, 0.0f, 12, {"getChunk bank"}},
      {"effGetChunk index -1", effGetChunk, -1, 0, 0.0f, 12, {"getChunk preset"}},
      {"effSetChunk index 0", effSetChunk, 0, 12, 0.0f, 0, {"setChunk 12 bank"}},
      {"effSetChunk index 3", effSetChunk, 3, 5, 0.0f, 0, {"setChunk 5 preset"}},
      {"effCanBeAutomated first", 26, 0, 0, 0.0f, 1, {}},
      {"effCanBeAutomated last", 26, ProbeEffect::kParams - 1, 0, 0.0f, 1, {}},
      {"effCanBeAutomated past the end", 26, ProbeEffect::kParams, 0, 0.0f, 0, {}},
      {"effCanBeAutomated negative", 26, -1, 0, 0.0f, 0, {}},
      {"effCanBeAutomated INT32_MIN", 26, INT32_MIN, 0, 0.0f, 0, {}},
      {"opcode -1", -1, 0, 0, 0.0f, 0, {}},
      {"opcode INT32_MIN", INT32_MIN, 0, 0, 0.0f, 0, {}},
      {"opcode INT32_MAX", INT32_MAX, 0, 0, 0.0f, 0, {}},
      {"opcode 25", 25, 0, 0, 0.0f, 0, {}},
      {"opcode 27", 27, 0, 0, 0.0f, 0, {}},
      {"opcode 1000", 1000, 0, 0, 0.0f, 0, {}},
  };
  // Opcodes inside the table's range that have no handler: each must answer 0 and reach nothing.
  for (int32_t opcode : {16, 17, 18, 20, 21}) {
    cases.push_back({"unused opcode", opcode, 0, 0, 0.0f, 0, {}});
  }
  // Runs n from 0 to 26, so opcode 26, the highest value dispatched by number above, is covered.
  for (uint32_t opcode = 0; opcode < 27; ++opcode) {
    // The table's opcodes with the sign bit set, and their negatives: none of them is in the table.
    cases.push_back(
        {"sign bit set", static_cast<int32_t>(opcode | 0x80000000u), 0, 0, 0.0f, 0, {}});
    // Using -n - 1 maps 0 to -1 and 26 to -27, so 0 is never produced as its own negation and
    // dispatched as a real opcode.
    cases.push_back({"negated", -static_cast<int32_t>(opcode) - 1, 0, 0, 0.0f, 0, {}});
  }
  // Only where VstIntPtr is 8 bytes wide, because these values need bits above the low 32.
  if (kWideValues) {
    // 2^32 has all low 32 bits zero, so expecting resume shows the mains test reads the whole
    // value and does not truncate it to int32 first.
    cases.push_back({"effMainsChanged with only high bits set",
                     effMainsChanged,
                     0,
                     wideValue(INT64_C(1) << 32),
                     0.0f,
                     0,
                     {"resume"}});
    // 2^32 + 256 arriving as 256 shows the block size keeps only the low 32 bits.
    cases.push_back({"effSetBlockSize narrowed",
                     effSetBlockSize,
                     0,
                     wideValue((INT64_C(1) << 32) + 256),
                     0.0f,
                     0,
                     {"setBlockSize 256"}});
    // The chunk size is narrowed the same way: 2^32 + 7 reaches setChunk as 7.
    cases.push_back({"effSetChunk size narrowed",
                     effSetChunk,
                     0,
                     wideValue((INT64_C(1) << 32) + 7),
                     0.0f,
                     0,
                     {"setChunk 7 bank"}});
  }
  return cases;
}

// A fresh Harness for each row keeps the events and host calls to the one dispatch under test; the
// harness sends effClose only after the checks.
TEST(Dispatcher, EachOpcodeGivesItsAnswerAndReachesItsOperations) {
  for (const DispatchCase& c : dispatchCases()) {
    SCOPED_TRACE(std::string(c.what) + ", opcode " + std::to_string(c.opcode));
    Harness<> h;
    // alignas(void*) lets the effGetChunk rows, which pass this buffer as the void** target, store
    // a pointer in it; the text opcodes write characters into it.
    alignas(void*) char text[32] = "untouched";
    EXPECT_EQ(h.dispatch(c.opcode, c.index, c.value, text, c.opt), c.answer);
    EXPECT_EQ(h.events, c.events);
    EXPECT_TRUE(h.host.calls.empty()) << "no opcode calls the host";
  }
}

// With a null buffer the five text opcodes answer 0 and no override runs, so the dispatcher checks
// the pointer before calling.
TEST(Dispatcher, TextOpcodesWithoutABufferDoNothing) {
  for (int32_t opcode : {effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay,
                         effGetParamName}) {
    SCOPED_TRACE(opcode);
    Harness<> h;
    EXPECT_EQ(h.dispatch(opcode, 0, 0, nullptr), 0);
    EXPECT_TRUE(h.events.empty());
  }
}

// BareEffect keeps EffectBase's text defaults, which write only a terminator at the start of the
// buffer.
TEST(Dispatcher, DefaultTextOperationsWriteAnEmptyText) {
  for (int32_t opcode : {effSetProgramName, effGetProgramName, effGetParamLabel, effGetParamDisplay,
                         effGetParamName}) {
    SCOPED_TRACE(opcode);
    Harness<BareEffect> h;
    char text[8] = "abcdefg";
    EXPECT_EQ(h.dispatch(opcode, 1, 0, text), 0);
    EXPECT_EQ(text[0], 0);
    EXPECT_STREQ(text + 1, "bcdefg") << "only the first byte is written";
  }
}

// Fixes the base class's answers when nothing is overridden: meter 0, chunk size 0, parameters
// that stay at 0.0, program 0, 44100 Hz and 1024 samples.
TEST(Dispatcher, DefaultsOfAnEffectThatOverridesNothing) {
  Harness<BareEffect> h;
  EXPECT_EQ(h.dispatch(effGetVu), 0);
  // Seeded with a known non-null address, so any write by the default getChunk would change it.
  void* data = &h;
  EXPECT_EQ(h.dispatch(effGetChunk, 1, 0, &data), 0);
  EXPECT_EQ(data, &h) << "the default getChunk leaves the host's pointer alone";
  EXPECT_EQ(h.dispatch(effSetChunk, 1, 4, &data), 0);
  EXPECT_EQ(h.record->getParameter(h.record, 0), 0.0f);
  // The default setParameter stores nothing, so getParameter still gives 0.0 after 0.5 is set.
  h.record->setParameter(h.record, 0, 0.5f);
  EXPECT_EQ(h.record->getParameter(h.record, 0), 0.0f);
  EXPECT_EQ(h.dispatch(effGetProgram), 0);
  // The values before any effSetSampleRate or effSetBlockSize reaches the effect.
  EXPECT_EQ(h.effect->getSampleRate(), 44100.0f);
  EXPECT_EQ(h.effect->getBlockSize(), 1024);
  // The rate travels in opt and the block size in value, as in the dispatcher rows.
  h.dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
  h.dispatch(effSetBlockSize, 0, 64);
  EXPECT_EQ(h.effect->getSampleRate(), 96000.0f);
  EXPECT_EQ(h.effect->getBlockSize(), 64);
}

TEST(Dispatcher, GetChunkHandsTheChunkToTheHost) {
  Harness<> h;
  void* data = nullptr;
  // Index 0 asks for the bank: the host's pointer is set to the effect's own chunk array, and the
  // answer is its size of 12.
  EXPECT_EQ(h.dispatch(effGetChunk, 0, 0, &data), 12);
  EXPECT_EQ(data, h.effect->chunk);
  // Passing that same pointer back makes ProbeEffect::setChunk return 1, which the dispatcher
  // hands on unchanged.
  EXPECT_EQ(h.dispatch(effSetChunk, 0, 12, data), 1) << "setChunk's answer is passed back";
}

// ---------------------------------------------------------------------------------------------
// effSetProgram's bound: 0 to numPrograms - 1, compared on the whole pointer-sized value

TEST(Dispatcher, SetProgramSelectsOnlyWithinTheBank) {
  struct Case {
    const char* what;
    VstIntPtr value;
    int32_t program;  // expected afterwards; starts at 2
  };
  // kPrograms comes from BareEffect and is 4, so only 0 to 3 are accepted; any other value must
  // leave program 2 in place and make no setProgram call.
  std::vector<Case> cases = {
      {"first", 0, 0},
      {"last", ProbeEffect::kPrograms - 1, ProbeEffect::kPrograms - 1},
      {"one past the end", ProbeEffect::kPrograms, 2},
      {"far past the end", INT32_MAX, 2},
      {"negative", -1, 2},
      {"most negative int32", INT32_MIN, 2},
  };
  if (kWideValues) {
    // Truncated to int32, 2^32 + 1 would be 1, a valid program, so it shows the bound is checked
    // on the full value.
    cases.push_back({"2^32 + 1, not truncated to 1", wideValue((INT64_C(1) << 32) + 1), 2});
    // In two's complement, -2^32 + 1 also has low 32 bits equal to 1.
    cases.push_back({"-2^32 + 1, not truncated to 1", wideValue(-(INT64_C(1) << 32) + 1), 2});
    // INT64_MIN has low 32 bits of 0, which would select the first program if truncated.
    cases.push_back({"INT64_MIN", wideValue(INT64_MIN), 2});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness<> h;
    // Selecting program 2 first means a value that is wrongly accepted shows up as a change away
    // from 2.
    h.dispatch(effSetProgram, 0, 2);
    // Drops the setProgram 2 line, so only the row's own dispatch is counted.
    h.events.clear();
    EXPECT_EQ(h.dispatch(effSetProgram, 0, c.value), 0);
    // Every accepted row expects 0 or 3, never 2, so a change of program is the same as one
    // setProgram call.
    const bool called = c.program != 2;
    EXPECT_EQ(h.events.size(), called ? 1u : 0u);
    EXPECT_EQ(h.dispatch(effGetProgram), c.program);
  }
}

// ---------------------------------------------------------------------------------------------
// effGetVu: level × 32767 in double, truncated toward zero

class MeterEffect : public ProbeEffect {
 public:
  using ProbeEffect::ProbeEffect;
  // Returns the field, so each row decides the level that effGetVu converts.
  float getVu() noexcept override { return level; }
  float level = 0.0f;
};

TEST(Dispatcher, GetVuScalesTheLevelInDouble) {
  struct Case {
    float level;
    VstIntPtr answer;
  };
  // 0.1f is 0.1000000015, and times 32767 that is 3276.70005, truncated to 3276. 2.0 giving 65534
  // shows there is no clamp at 1. Only the int32 limits saturate, and NaN gives 0.
  const Case cases[] = {
      {0.0f, 0},
      {0.5f, 16383},  // 16383.5
      {1.0f, 32767},
      {-0.5f, -16383},  // toward zero
      {0.1f, 3276},
      // 0.99999999907 in double; single precision would round the product up to 1.
      {0x1.0002p-15f, 0},
      {2.0f, 65534},
      {std::numeric_limits<float>::quiet_NaN(), 0},
      {1.0e30f, INT32_MAX},
      {-1.0e30f, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    Harness<MeterEffect> h;
    h.effect->level = c.level;
    EXPECT_EQ(h.dispatch(effGetVu), c.answer);
  }
}

// ---------------------------------------------------------------------------------------------
// Record setters

TEST(EffectBaseSetters, EachFlagSetterSetsAndClearsItsOwnBit) {
  struct Case {
    const char* what;
    // A pointer to member, so one loop can drive each of the five setters on the effect.
    void (EffectBase::*setter)(bool);
    // The one flags bit that this setter owns.
    int32_t bit;
  };
  const Case cases[] = {
      {"setHasClip", &EffectBase::setHasClip, 2},
      {"setHasVu", &EffectBase::setHasVu, 4},
      {"setCanMono", &EffectBase::setCanMono, 8},
      {"setCanReplacing", &EffectBase::setCanReplacing, 16},
      {"setProgramChunks", &EffectBase::setProgramChunks, 32},
  };
  // The union of the five bits, 62.
  constexpr int32_t kAllSettable = 2 | 4 | 8 | 16 | 32;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness<> h;
    (h.effect->*c.setter)(true);
    // Flags start at 0, so after one set the field equals exactly the setter's bit.
    EXPECT_EQ(h.record->flags, c.bit);
    (h.effect->*c.setter)(true);
    EXPECT_EQ(h.record->flags, c.bit) << "setting twice";
    (h.effect->*c.setter)(false);
    EXPECT_EQ(h.record->flags, 0);
    // Among all other flags, only its own bit goes.
    for (const Case& other : cases)
      (h.effect->*other.setter)(true);
    // Turns on all five bits before the setter under test clears only its own.
    EXPECT_EQ(h.record->flags, kAllSettable);
    (h.effect->*c.setter)(false);
    // 62 with the setter's bit removed shows the setter masks its bit and does not assign the
    // whole field.
    EXPECT_EQ(h.record->flags, kAllSettable & ~c.bit);
  }
}

TEST(EffectBaseSetters, MonoAndReplacingGive24ThenMonoOffGives16) {
  Harness<> h;
  h.effect->setCanMono(true);
  h.effect->setCanReplacing(true);
  // The bits combine by OR: 8 | 16 is 24, and clearing 8 leaves 16.
  EXPECT_EQ(h.record->flags, 24);
  h.effect->setCanMono(false);
  EXPECT_EQ(h.record->flags, 16);
}

TEST(EffectBaseSetters, CountsIdentityAndLatencyLandInTheRecord) {
  Harness<> h;
  // fourCharCode puts 'T' in the top byte, so the record reads 0x54657374.
  h.effect->setUniqueID(fourCharCode('T', 'e', 's', 't'));
  h.effect->setNumInputs(2);
  h.effect->setNumOutputs(6);
  h.effect->setRealQualities(3);
  h.effect->setOffQualities(4);
  h.effect->setInitialDelay(128);
  EXPECT_EQ(h.record->uniqueID, 0x54657374);
  EXPECT_EQ(h.record->numInputs, 2);
  EXPECT_EQ(h.record->numOutputs, 6);
  EXPECT_EQ(h.record->realQualities, 3);
  EXPECT_EQ(h.record->offQualities, 4);
  EXPECT_EQ(h.record->initialDelay, 128);
  // None of these setters touches flags, and the counts given to the constructor stay as they
  // were.
  EXPECT_EQ(h.record->flags, 0);
  EXPECT_EQ(h.record->numPrograms, ProbeEffect::kPrograms);
  EXPECT_EQ(h.record->numParams, ProbeEffect::kParams);
}

// ---------------------------------------------------------------------------------------------
// Queries to the host

TEST(HostQueries, WithoutAHostAnswerDefaultsAndCallNothing) {
  // false builds the effect with a null host callback.
  Harness<> h(false);
  // Answers without a host: version 1, current id 0, idle 0, and every pin counted as connected.
  EXPECT_EQ(h.effect->hostVersion(), 1);
  EXPECT_EQ(h.effect->hostCurrentId(), 0);
  EXPECT_EQ(h.effect->hostIdle(), 0);
  EXPECT_TRUE(h.effect->inputPinConnected(0));
  EXPECT_TRUE(h.effect->outputPinConnected(1));
  // The parameter is still set locally; only the host notification is left out.
  h.effect->setParameterAndNotify(1, 0.5f);
  EXPECT_EQ(h.events, (EventLog{"setParameter 1 0.500000"}));
  EXPECT_TRUE(h.host.calls.empty());
}

TEST(HostQueries, SendTheirOpcodeAndPassOnTheHostsAnswer) {
  struct Case {
    const char* what;
    int32_t opcode;
    VstIntPtr answer;  // the host's answer to that opcode
    // Runs one query on the base-class reference; the pin answers are cast from bool so that one
    // int32 field can hold every result.
    int32_t (*ask)(EffectBase&);
    // What the query returns after it maps the host's answer.
    int32_t result;
    // The index and value the query must send; in the pin rows, value 1 marks an output and 0 an
    // input.
    int32_t sentIndex;
    VstIntPtr sentValue;
  };
  auto version = [](EffectBase& e) { return e.hostVersion(); };
  auto currentId = [](EffectBase& e) { return e.hostCurrentId(); };
  auto idle = [](EffectBase& e) { return e.hostIdle(); };
  auto input3 = [](EffectBase& e) { return static_cast<int32_t>(e.inputPinConnected(3)); };
  auto output1 = [](EffectBase& e) { return static_cast<int32_t>(e.outputPinConnected(1)); };
  // hostVersion turns a host answer of 0 into 1 and passes other answers through. A pin counts as
  // connected only when the host answers 0, so 1 and -1 both mean not connected.
  std::vector<Case> cases = {
      {"hostVersion, host answers 0", audioMasterVersion, 0, version, 1, 0, 0},
      {"hostVersion, host answers 2400", audioMasterVersion, 2400, version, 2400, 0, 0},
      {"hostVersion, host answers 1", audioMasterVersion, 1, version, 1, 0, 0},
      {"hostCurrentId", audioMasterCurrentId, 0x50683632, currentId, 0x50683632, 0, 0},
      {"hostCurrentId, host answers 0", audioMasterCurrentId, 0, currentId, 0, 0, 0},
      {"hostIdle", audioMasterIdle, 7, idle, 7, 0, 0},
      {"hostIdle, host answers 0", audioMasterIdle, 0, idle, 0, 0, 0},
      {"input pin, host answers 0", audioMasterPinConnected, 0, input3, 1, 3, 0},
      {"input pin, host answers 1", audioMasterPinConnected, 1, input3, 0, 3, 0},
      {"input pin, host answers -1", audioMasterPinConnected, -1, input3, 0, 3, 0},
      {"output pin, host answers 0", audioMasterPinConnected, 0, output1, 1, 1, 1},
      {"output pin, host answers 1", audioMasterPinConnected, 1, output1, 0, 1, 1},
  };
  if (kWideValues) {
    // 2^32 has low 32 bits of zero, yet the pin still counts as not connected, so the pin answer
    // is tested on its full width.
    cases.push_back({"input pin, answer with only high bits set", audioMasterPinConnected,
                     wideValue(INT64_C(1) << 32), input3, 0, 3, 0});
    // hostIdle keeps only the low 32 bits: 2^32 + 9 gives 9.
    cases.push_back(
        {"hostIdle narrowed", audioMasterIdle, wideValue((INT64_C(1) << 32) + 9), idle, 9, 0, 0});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Harness<> h;
    h.host.answers[c.opcode] = c.answer;
    EXPECT_EQ(c.ask(*h.effect), c.result);
    // ASSERT ends the row before calls[0] is read if no call was made.
    ASSERT_EQ(h.host.calls.size(), 1u);
    const HostCall& call = h.host.calls[0];
    // Each query passes its own record as the first argument, and no pointer and no float.
    EXPECT_EQ(call.effect, h.record);
    EXPECT_EQ(call.opcode, c.opcode);
    EXPECT_EQ(call.index, c.sentIndex);
    EXPECT_EQ(call.value, c.sentValue);
    EXPECT_EQ(call.ptr, nullptr);
    EXPECT_EQ(call.opt, 0.0f);
  }
}

TEST(HostQueries, SetParameterAndNotifySetsThenTellsTheHost) {
  Harness<> h;
  h.effect->setParameterAndNotify(2, 0.75f);
  // The local setParameter runs before the host hears of it; FakeHost logs the opcode number, so
  // "host 0" also shows that audioMasterAutomate is 0.
  EXPECT_EQ(h.events, (EventLog{"setParameter 2 0.750000", "host 0"}));
  ASSERT_EQ(h.host.calls.size(), 1u);
  const HostCall& call = h.host.calls[0];
  EXPECT_EQ(call.effect, h.record);
  EXPECT_EQ(call.opcode, audioMasterAutomate);
  EXPECT_EQ(call.index, 2);
  EXPECT_EQ(call.value, 0);
  EXPECT_EQ(call.ptr, nullptr);
  // The new value travels in opt, and the parameter index in index.
  EXPECT_EQ(call.opt, 0.75f);
}

}  // namespace
