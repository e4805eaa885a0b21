// The effect record as a host first reads it, the four-character codes, the five entry functions
// and the end of an effect through effClose.
#include "frame/effect_record.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <set>

#include "tests/frame/probe_effect.h"

namespace {

TEST(FourCharCode, PacksTheFirstCharacterIntoTheTopByte) {
  // fourCharCode is constexpr, so the packing is also checked at compile time.
  static_assert(fourCharCode('N', 'v', 'E', 'f') == 0x4E764566);
  EXPECT_EQ(fourCharCode('N', 'v', 'E', 'f'), 0x4E764566);
  // The named codes are pinned to fixed values, so a change to any of them fails here.
  EXPECT_EQ(kIdentifyAnswer, 0x4E764566);
  EXPECT_EQ(kEffectMagic, 0x56737450);
  EXPECT_EQ(kNoEffectId, 0x4E6F4566);
  // Characters above 0x7F must not spread their sign into the other bytes.
  EXPECT_EQ(fourCharCode('\xFF', 'A', '\x80', 'B'), static_cast<int32_t>(0xFF418042u));
}

// Reads the record before any dispatch, as a host does when it first receives it.
TEST(EffectRecord, HoldsTheDefaultsAndFiveDistinctEntriesAfterConstruction) {
  Harness<> h;
  const AEffect& r = *h.record;
  EXPECT_EQ(r.magic, 0x56737450);
  const std::set<const void*> entries = {
      reinterpret_cast<const void*>(r.dispatcher), reinterpret_cast<const void*>(r.process),
      reinterpret_cast<const void*>(r.setParameter), reinterpret_cast<const void*>(r.getParameter),
      reinterpret_cast<const void*>(r.processReplacing)};
  // A set merges equal pointers, so a size of 5 proves no two entries share a function.
  EXPECT_EQ(entries.size(), 5u) << "the five entry functions are distinct";
  EXPECT_EQ(entries.count(nullptr), 0u);
  EXPECT_EQ(r.numPrograms, ProbeEffect::kPrograms);
  EXPECT_EQ(r.numParams, ProbeEffect::kParams);
  EXPECT_EQ(r.numInputs, 1);
  EXPECT_EQ(r.numOutputs, 2);
  EXPECT_EQ(r.flags, 0);
  EXPECT_EQ(r.resvd1, 0);
  EXPECT_EQ(r.resvd2, 0);
  EXPECT_EQ(r.initialDelay, 0);
  EXPECT_EQ(r.realQualities, 0);
  EXPECT_EQ(r.offQualities, 0);
  EXPECT_EQ(r.ioRatio, 1.0f);
  // Compared as an EffectBase pointer cast to void*, because that is the address object must hold.
  EXPECT_EQ(r.object, static_cast<void*>(static_cast<EffectBase*>(h.effect)));
  EXPECT_EQ(r.user, nullptr);
  EXPECT_EQ(r.uniqueID, 0x4E6F4566);
  EXPECT_EQ(r.version, 1);
  // Every byte of the future array must be zero.
  for (std::size_t i = 0; i < sizeof(r.future); ++i) {
    EXPECT_EQ(r.future[i], 0) << "future byte " << i;
  }
  EXPECT_EQ(h.effect->getEffectRecord(), h.record);
  EXPECT_TRUE(h.events.empty()) << "construction calls no operation and no host";
}

TEST(EffectRecord, ParameterEntriesForwardToTheObject) {
  Harness<> h;
  h.record->setParameter(h.record, 2, 0.75f);
  // Reading index 1 still gives 0.75, because ProbeEffect keeps one value for all indices.
  EXPECT_EQ(h.record->getParameter(h.record, 1), 0.75f);
  EXPECT_EQ(h.events, (EventLog{"setParameter 2 0.750000", "getParameter 1"}));
}

TEST(EffectRecord, AudioEntriesForwardTheHostsBuffers) {
  Harness<> h;
  float left[4] = {}, right[4] = {};
  float* inputs[2] = {left, right};
  // The output array lists the buffers in the reverse order of the input array, so the two arrays
  // are different objects.
  float* outputs[2] = {right, left};
  h.record->process(h.record, inputs, outputs, 4);
  EXPECT_EQ(h.effect->lastInputs, inputs);
  EXPECT_EQ(h.effect->lastOutputs, outputs);
  // The arrays are passed swapped, so each pointer is checked in its own position.
  h.record->processReplacing(h.record, outputs, inputs, 3);
  EXPECT_EQ(h.effect->lastInputs, outputs);
  EXPECT_EQ(h.effect->lastOutputs, inputs);
  EXPECT_EQ(h.events, (EventLog{"process 4", "processReplacing 3"}));
}

TEST(EffectRecord, CloseRunsCloseThenDestroysTheObjectAndAnswersOne) {
  Harness<> h;
  // Harness::close nulls its pointers, so the destructor does not send effClose a second time.
  EXPECT_EQ(h.close(), 1);
  EXPECT_EQ(h.events, (EventLog{"close", "destroyed"}));
}

TEST(EffectRecord, DefaultProcessReplacingLeavesTheOutputsAlone) {
  Harness<BareEffect> h;
  float in[2] = {1.0f, 2.0f}, out[2] = {3.0f, 4.0f};
  float* inputs[2] = {in, in};
  float* outputs[2] = {out, out};
  // BareEffect does not override processReplacing, so the default leaves the outputs as they were
  // and logs nothing.
  h.record->processReplacing(h.record, inputs, outputs, 2);
  EXPECT_EQ(out[0], 3.0f);
  EXPECT_EQ(out[1], 4.0f);
  EXPECT_TRUE(h.events.empty());
}

}  // namespace
