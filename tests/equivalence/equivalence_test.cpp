// The flanger's audio loop and sweep tables must sound exactly as recorded: every output bit of
// hundreds of randomised scenarios, compared with fingerprints taken from the straightforward
// per-frame implementation. Run with `--record FILE` to write the fingerprints of the code as it
// is (only when the sound is meant to change).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "tests/equivalence/scenarios.h"

namespace {

using equivalence::Blocks;

// One row of the recorded file: the scenario's kind ("audio", "delay" or "table"), its number and
// its fingerprint.
struct Recorded {
  const char* kind;
  uint32_t number;
  uint64_t fingerprint;
};

// The rows come from the included file. The closing null-kind row keeps the array non-empty, and
// recorded() skips it.
const Recorded kRecorded[] = {
#include "recorded_fingerprints.inc"
    {nullptr, 0, 0},
};

// Keyed by number, so a repeated number keeps the last fingerprint, and the size checks below
// count distinct numbers.
std::map<uint32_t, uint64_t> recorded(const char* kind) {
  std::map<uint32_t, uint64_t> found;
  for (const Recorded& r : kRecorded) {
    if (r.kind && std::strcmp(r.kind, kind) == 0) found[r.number] = r.fingerprint;
  }
  return found;
}

// Flattens (shape, rate, number) into one number, so that each shape-and-rate pair owns a run of
// kTableScenariosPerTable consecutive numbers.
uint32_t tableNumber(uint32_t shape, uint32_t rate, uint32_t number) {
  return (shape * equivalence::kTableRates + rate) * equivalence::kTableScenariosPerTable + number;
}

TEST(Equivalence, AudioScenariosMatchTheRecording) {
  const auto expected = recorded("audio");
  // The loop below only visits recorded numbers, so without this count check a missing row would
  // pass unnoticed; ASSERT stops the test at once.
  ASSERT_EQ(expected.size(), equivalence::kAudioScenarios) << "fingerprints.txt is incomplete";
  for (const auto& [number, fingerprint] : expected) {
    EXPECT_EQ(equivalence::audioScenario(number), fingerprint) << "audio scenario " << number;
  }
}

TEST(Equivalence, EveryDelayMatchesTheRecording) {
  const auto expected = recorded("delay");
  ASSERT_EQ(expected.size(), equivalence::kDelayScenarios) << "fingerprints.txt is incomplete";
  for (const auto& [delay, fingerprint] : expected) {
    EXPECT_EQ(equivalence::delayScenario(delay), fingerprint) << "delay " << delay;
  }
}

// Run boundaries inside the effect must not show: one frame per call, random cuts and whole
// blocks all give the recorded sound.
TEST(Equivalence, HostBlockSizesDoNotChangeTheSound) {
  // Only the first 60 scenarios are cut differently. Each is compared with its own whole-block
  // run, which the recording test checks separately.
  for (uint32_t number = 0; number < 60; ++number) {
    const uint64_t whole = equivalence::audioScenario(number);
    EXPECT_EQ(equivalence::audioScenario(number, Blocks::SingleFrames), whole)
        << "audio scenario " << number << " in single frames";
    EXPECT_EQ(equivalence::audioScenario(number, Blocks::Redrawn), whole)
        << "audio scenario " << number << " in random blocks";
  }
}

TEST(Equivalence, SweepTablesMatchTheRecording) {
  const auto expected = recorded("table");
  ASSERT_EQ(expected.size(), equivalence::kTableShapes * equivalence::kTableRates *
                                 equivalence::kTableScenariosPerTable)
      << "fingerprints.txt is incomplete";
  // Used only in failure messages, indexed by shape and by rate.
  static const char* const kShapes[] = {"sine", "triangle", "ramp"};
  static const char* const kRates[] = {"44100", "48000", "22050", "96000"};
  for (uint32_t shape = 0; shape < equivalence::kTableShapes; ++shape) {
    for (uint32_t rate = 0; rate < equivalence::kTableRates; ++rate) {
      for (uint32_t number = 0; number < equivalence::kTableScenariosPerTable; ++number) {
        // at() throws for a number absent from the recording, which the count check alone would
        // not catch; gtest reports the exception as a failure.
        EXPECT_EQ(equivalence::tableScenario(shape, rate, number),
                  expected.at(tableNumber(shape, rate, number)))
            << kShapes[shape] << " table at " << kRates[rate] << " Hz, scenario " << number;
      }
    }
  }
}

// Writes one "kind number fingerprint" line per scenario, in the same numbering the tests look up,
// and returns 1 if the file cannot be opened or closed.
int record(const char* path) {
  std::FILE* file = std::fopen(path, "w");
  if (!file) {
    std::perror(path);
    return 1;
  }
  std::fprintf(file,
               "# Fingerprints (FNV-1a, 64 bits) of the flanger's randomised scenarios, recorded "
               "by\n# tf_equivalence_tests --record. kind, scenario, fingerprint.\n");
  for (uint32_t number = 0; number < equivalence::kAudioScenarios; ++number) {
    // Zero-padded to sixteen hex digits, so every line has the same width.
    std::fprintf(file, "audio %u %016" PRIx64 "\n", number, equivalence::audioScenario(number));
  }
  for (uint32_t delay = 0; delay < equivalence::kDelayScenarios; ++delay) {
    std::fprintf(file, "delay %u %016" PRIx64 "\n", delay, equivalence::delayScenario(delay));
  }
  for (uint32_t shape = 0; shape < equivalence::kTableShapes; ++shape) {
    for (uint32_t rate = 0; rate < equivalence::kTableRates; ++rate) {
      for (uint32_t number = 0; number < equivalence::kTableScenariosPerTable; ++number) {
        std::fprintf(file, "table %u %016" PRIx64 "\n", tableNumber(shape, rate, number),
                     equivalence::tableScenario(shape, rate, number));
      }
    }
  }
  // The close result is checked because a buffered write can fail only when the file is closed.
  return std::fclose(file) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before InitGoogleTest, so gtest never sees --record; any other arguments go to gtest.
  if (argc == 3 && std::strcmp(argv[1], "--record") == 0) return record(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
