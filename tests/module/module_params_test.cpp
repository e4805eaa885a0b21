// Parameters and programs of the built module, as a host reads and writes them: values, names,
// labels and display texts, the Resolution and Waveform bands, and the bank of 16 programs. What
// happens to values out of range (indexes, program numbers, long names, non-finite values,
// Waveform above 1) is in tests/hardening/hostile_inputs_test.cpp, with the hostile rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "flanger/parameters.h"
#include "tests/support/bits.h"
#include "tests/support/effects.h"

namespace tftest {
namespace {

// Default value of each of the eight parameters, indexed by the parameter constants. The display
// cases below put Tempo 0 at 60 and 1 at 200, so 60 + 140 × 0.428572 ≈ 120, the default text.
// Boost 1 reads as factor 4, so 0.25 reads as factor 1, or 0 dB.
constexpr float kDefaults[8] = {0.428572f, 0.8462f, 1.0f, 0.25f, 0.25f, 0.0f, 0.1f, 0.25f};

// Display texts of all eight parameters in index order, so a whole state can be compared before
// and after a program switch or a suspend and resume.
std::vector<std::string> allDisplays(tfhost::Effect& effect) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < 8; ++i)
    texts.push_back(effect.paramDisplay(i));
  return texts;
}

// Values are later compared with ==, so a stored -0.0 would match 0.0 here, unlike the bit
// comparison in the defaults test.
std::vector<float> allValues(tfhost::Effect& effect) {
  std::vector<float> values;
  for (int32_t i = 0; i < 8; ++i)
    values.push_back(effect.getParameter(i));
  return values;
}

// ---------------------------------------------------------------------------------------------
// Defaults and fixed texts

TEST(ModuleParameters, DefaultsReadBackWithTheirNamesLabelsAndDisplays) {
  struct Row {
    const char* name;
    const char* label;
    const char* display;
  };
  // The names and labels keep their padding spaces, and the comparison is exact, so the padding is
  // part of the expected text.
  const Row rows[8] = {
      {" Tempo ", "   BPM   ", "120"},  {" Resolution ", " note(s) ", "64"},
      {" Send ", "    %    ", "100"},   {" Depth ", "    %    ", "25"},
      {" Mod Amt ", "    %    ", "25"}, {" Waveform ", "   ---   ", "sinus"},
      {" Stereo ", " % of Pan", "10"},  {" 12 dB Boost ", "    dB   ", "0.000000"},
  };
  auto effect = newEffect();
  for (int32_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(bitsOf(effect->getParameter(i)), bitsOf(kDefaults[i]));
    EXPECT_EQ(effect->paramName(i), rows[i].name);
    EXPECT_EQ(effect->paramLabel(i), rows[i].label);
    EXPECT_EQ(effect->paramDisplay(i), rows[i].display);
    // Every parameter must answer 1 to effCanBeAutomated, not just be nonzero.
    EXPECT_EQ(effect->dispatch(effCanBeAutomated, i), 1);
  }
}

// ---------------------------------------------------------------------------------------------
// Display texts

TEST(ModuleParameters, DisplayTextsAcrossEachRange) {
  struct Case {
    int32_t index;
    float value;
    const char* text;
  };
  // Each case holds one parameter, a value to set and the exact text expected, including texts
  // wider than a number, such as " Huge!  " and "  -oo   ".
  const Case cases[] = {
      {kTempo, 0.0f, "60"},
      {kTempo, 1.0f, "200"},
      {kTempo, 0.5f, "130"},
      {kTempo, 1.0e30f, " Huge!  "},  // more digits than a host's buffer holds
      {kSend, 0.0f, "0"},
      {kSend, 0.996f, "100"},
      {kSend, -0.25f, "25"},  // the magnitude
      {kDepth, 0.025f, "3"},  // 2.5 rounds away from zero
      {kDepth, 1.0f, "100"},
      {kModAmount, 0.0f, "off"},
      {kModAmount, -0.0f, "off"},
      {kModAmount, 0.004f, ""},  // rounds to nothing
      {kModAmount, 0.0049f, ""},
      {kModAmount, 0.005f, "1"},  // 100 x 0.005f is exactly 0.5 in single precision
      {kModAmount, 0.006f, "1"},
      {kModAmount, 1.0f, "100"},
      {kStereo, 0.0f, "0"},
      {kStereo, 1.0f, "100"},
      {kBoost, 1.0f, "12.04119"},  // factor 4
      {kBoost, 0.0f, "  -oo   "},
      {kBoost, 0.25f, "0.000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index << " value " << c.value);
    // A fresh instance for each case keeps a value set by one case from reaching the next.
    auto effect = newEffect();
    effect->setParameter(c.index, c.value);
    // The value must read back bit for bit, so setParameter stores negatives, -0.0 and 1e30 as
    // given, not clamped.
    EXPECT_EQ(bitsOf(effect->getParameter(c.index)), bitsOf(c.value));
    EXPECT_EQ(effect->paramDisplay(c.index), c.text);
  }
}

// ---------------------------------------------------------------------------------------------
// Bands

// The smallest float not below the double k * q, where q is 1/13 in single precision: the lower
// bound of Resolution band k.
float resolutionBound(int k) {
  // The product is taken in double so the bound itself is exact; only its conversion to float may
  // round.
  const double bound = k * static_cast<double>(1.0f / 13.0f);
  float v = static_cast<float>(bound);
  // If the conversion rounded down, the next float up is the first one inside band k.
  if (static_cast<double>(v) < bound) v = std::nextafter(v, 2.0f);
  return v;
}

TEST(ModuleParameters, ResolutionBandsAtAndBesideTheirBounds) {
  const char* notes[13] = {"1", "2", "3", "4", "5", "6", "7", "8", "16", "32", "48", "64", "96"};
  auto effect = newEffect();
  // Twelve bounds separate thirteen bands: each bound shows note k and the float just below it
  // shows note k - 1.
  for (int k = 1; k <= 12; ++k) {
    SCOPED_TRACE(k);
    const float bound = resolutionBound(k);
    effect->setParameter(kResolution, bound);
    EXPECT_EQ(effect->paramDisplay(kResolution), notes[k]);
    // nextafter toward zero gives the largest float below the bound.
    effect->setParameter(kResolution, std::nextafter(bound, 0.0f));
    EXPECT_EQ(effect->paramDisplay(kResolution), notes[k - 1]);
  }

  struct Case {
    float value;
    const char* text;
  };
  // 0.5 / q is 6.5, band 6, whose entry is "7"; negative values fall into the first band.
  const Case cases[] = {
      {0.0f, "1"},
      {-0.5f, "1"},
      {0.5f, "7"},
      {1.0f, "96"},
      {0.92307693f, "64"},  // 12/13 as a float lies just below the bound 12q in
                            // double
      {0.9231f, "96"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    effect->setParameter(kResolution, c.value);
    EXPECT_EQ(effect->paramDisplay(kResolution), c.text);
  }

  // Above 1.0 the band stays, though the value is stored.
  effect->setParameter(kResolution, 0.5f);
  // Starting from 0.5, each value above 1 is stored as given, yet the display keeps showing "7",
  // the text of band 6 from 0.5.
  for (float above : {std::nextafter(1.0f, 2.0f), 1.5f, 1.0e9f}) {
    effect->setParameter(kResolution, above);
    EXPECT_EQ(effect->getParameter(kResolution), above);
    EXPECT_EQ(effect->paramDisplay(kResolution), "7");
  }
}

TEST(ModuleParameters, WaveformBandsAtAndBesideTheirBounds) {
  // Both thirds are computed in single precision. The cases show that a value equal to a third
  // still belongs to the band below it, and that the next float above it opens the next band.
  const float w = 1.0f / 3.0f;
  const float w2 = w + w;
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, "sinus"},     {-1.0f, "sinus"},
      {w, "sinus"},        {std::nextafter(w, 1.0f), "triangle"},
      {0.34f, "triangle"}, {0.5f, "triangle"},
      {w2, "triangle"},    {std::nextafter(w2, 1.0f), "sawtooth"},
      {0.67f, "sawtooth"}, {1.0f, "sawtooth"},
  };
  // One instance is reused; every case sets its value before reading the text.
  auto effect = newEffect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    effect->setParameter(kWaveform, c.value);
    EXPECT_EQ(effect->paramDisplay(kWaveform), c.text);
  }
}

// ---------------------------------------------------------------------------------------------
// Programs

TEST(ModulePrograms, NewBankIsNamedDefaultThenInitWithTheNumber) {
  // Program 0 is named "--- Default ---" and programs 1 to 15 are named "Init" followed by their
  // number.
  auto effect = newEffect();
  EXPECT_EQ(effect->programName(), "--- Default ---");
  for (int32_t p = 1; p < 16; ++p) {
    effect->setProgram(p);
    EXPECT_EQ(effect->program(), p);
    EXPECT_EQ(effect->programName(), "Init " + std::to_string(p));
  }
  effect->setProgram(0);
  EXPECT_EQ(effect->programName(), "--- Default ---");
}

// A new name belongs to its program alone and survives a switch away and back.
TEST(ModulePrograms, RenamedProgramKeepsItsNameAcrossSwitches) {
  auto effect = newEffect();
  effect->setProgram(3);
  EXPECT_EQ(effect->programName(), "Init 3");
  effect->setProgramName("Wide");
  EXPECT_EQ(effect->programName(), "Wide");
  effect->setProgram(4);
  EXPECT_EQ(effect->programName(), "Init 4");
  effect->setProgram(3);
  EXPECT_EQ(effect->programName(), "Wide");
  // Named "Init" again, it shows its number again.
  effect->setProgramName("Init");
  EXPECT_EQ(effect->programName(), "Init 3");
}

// Renaming program 0 does not change the name that is read back, not even after the program is
// selected again.
TEST(ModulePrograms, DefaultProgramNameReverts) {
  auto effect = newEffect();
  effect->setProgramName("Mine");
  EXPECT_EQ(effect->programName(), "--- Default ---");
  effect->setProgram(1);
  effect->setProgram(0);
  EXPECT_EQ(effect->programName(), "--- Default ---");
}

// Edits in program 5 must not show in program 6, and the Tempo change made in 6 must not reach 5.
TEST(ModulePrograms, ParametersAreStoredPerProgram) {
  auto effect = newEffect();
  effect->setProgram(5);
  effect->setParameter(kSend, 0.3f);
  effect->setParameter(kDepth, 0.6f);
  effect->setParameter(kWaveform, 0.9f);
  effect->setProgram(6);
  EXPECT_EQ(allValues(*effect), std::vector<float>(kDefaults, kDefaults + 8));
  EXPECT_EQ(effect->paramDisplay(kWaveform), "sinus");
  effect->setParameter(kTempo, 1.0f);
  effect->setProgram(5);
  EXPECT_EQ(effect->getParameter(kSend), 0.3f);
  EXPECT_EQ(effect->getParameter(kDepth), 0.6f);
  EXPECT_EQ(effect->getParameter(kTempo), kDefaults[kTempo]);
  EXPECT_EQ(effect->paramDisplay(kSend), "30");
  EXPECT_EQ(effect->paramDisplay(kDepth), "60");
  EXPECT_EQ(effect->paramDisplay(kWaveform), "sawtooth");
  effect->setProgram(6);
  EXPECT_EQ(effect->paramDisplay(kTempo), "200");
}

// Selecting program 0 puts every default back, values and display texts alike, whatever was
// changed before.
TEST(ModulePrograms, DefaultProgramAlwaysRestoresTheDefaults) {
  auto effect = newEffect();
  effect->setParameter(kTempo, 1.0f);
  effect->setParameter(kResolution, 0.0f);
  effect->setParameter(kBoost, 1.0f);
  effect->setProgram(7);
  effect->setProgram(0);
  EXPECT_EQ(allValues(*effect), std::vector<float>(kDefaults, kDefaults + 8));
  EXPECT_EQ(allDisplays(*effect),
            (std::vector<std::string>{"120", "64", "100", "25", "25", "sinus", "10", "0.000000"}));
  effect->setParameter(kSend, 0.5f);
  // Send was just set to 0.5 while program 0 was current; selecting 0 again restores it to 1.0.
  effect->setProgram(0);  // selecting the current program applies it again
  EXPECT_EQ(effect->getParameter(kSend), 1.0f);
}

// The display texts are captured before resume, suspend and resume, and must match afterwards, as
// must the program number and the Stereo value.
TEST(ModulePrograms, SuspendAndResumeKeepParametersAndProgram) {
  auto effect = newEffect();
  effect->setProgram(2);
  effect->setParameter(kStereo, 0.7f);
  const auto displays = allDisplays(*effect);
  effect->resume();
  effect->suspend();
  effect->resume();
  EXPECT_EQ(effect->program(), 2);
  EXPECT_EQ(effect->getParameter(kStereo), 0.7f);
  EXPECT_EQ(allDisplays(*effect), displays);
}

}  // namespace
}  // namespace tftest
