// Concurrency as hosts call: the audio calls run on one thread while a host's other thread changes
// parameters (within 0 to 1), switches programs, suspends and resumes and reads display texts.
// Nothing may crash, every output sample must be finite, and the delay lines must stay in bounds
// with the delay in effect 0 to 199.
//
// The effect shares its fields between the threads without locks, each one atomic (see the threads
// contract in flanger/tempo_flanger.h); these tests show that no interleaving of the two threads'
// calls leaves those bounds, and, built with ThreadSanitizer (the tsan preset), that none of them
// is a data race. (The sample rate stays put: hosts change it while audio is stopped, and a resume
// at a new rate rebuilds the sweep tables.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "flanger/parameters.h"
#include "flanger/tempo_flanger.h"
#include "tests/support/effects.h"
#include "tests/support/lcg.h"

namespace {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// Each test runs for at least its duration and until each thread has made this many calls, so that
// a slow tool (ThreadSanitizer, valgrind) still sees both threads interleave; it gives up after
// the limit. TF_STRESS_SECONDS sets a longer duration for a soak run.
constexpr long kMinimumCalls = 200;
constexpr auto kLimit = std::chrono::seconds(60);

Milliseconds duration(Milliseconds normal) {
  if (const char* seconds = std::getenv("TF_STRESS_SECONDS")) {
    return Milliseconds(static_cast<long>(std::atof(seconds) * 1000.0));
  }
  return normal;
}

using tftest::Lcg;

bool lineInBounds(const DelayLine& line) {
  const int32_t size = line.getSize();
  return line.getReadIndex() >= 0 && line.getReadIndex() < size && line.getWriteIndex() >= 0 &&
         line.getWriteIndex() < size && line.getDelay() >= 0 && line.getDelay() <= 199;
}

// What the audio thread saw. Written by it alone, read after it has been joined (except the
// running count of blocks).
struct AudioReport {
  long blocks = 0;
  long nonFinite = 0;
  long outOfBounds = 0;
  std::string firstProblem;
  std::atomic<long> blocksSoFar{0};
  std::atomic<bool> gaveUp{false};  // stopped at lines out of bounds
};

// Called on the audio thread before each block, as hosts that deliver automation there do.
using AudioThreadCall = std::function<void(AEffect*, Lcg& random)>;

// The host's audio thread: blocks of 1 to 1024 frames of noise within -1 to 1, both audio calls
// in turn, each output sample and the delay lines checked after every block. Stops at the first
// block that leaves the lines out of bounds: the next one would read outside them.
void runAudio(AEffect* e, const TempoFlanger& flanger, const std::atomic<bool>& stop,
              AudioReport& report, const AudioThreadCall& beforeBlock) {
  constexpr int32_t kLargest = 1024;
  std::vector<float> in[2] = {std::vector<float>(kLargest), std::vector<float>(kLargest)};
  std::vector<float> out[2] = {std::vector<float>(kLargest), std::vector<float>(kLargest)};
  float* inputs[2] = {in[0].data(), in[1].data()};
  float* outputs[2] = {out[0].data(), out[1].data()};
  Lcg random(7);
  while (!stop.load(std::memory_order_relaxed)) {
    const auto frames = static_cast<std::size_t>(1 + random.next() % kLargest);
    for (int c = 0; c < 2; ++c) {
      for (std::size_t i = 0; i < frames; ++i) {
        in[c][i] = random.signedSample();
        out[c][i] = 0.0f;
      }
    }
    if (beforeBlock) beforeBlock(e, random);
    if (report.blocks % 2 == 0) {
      e->processReplacing(e, inputs, outputs, static_cast<int32_t>(frames));
    } else {
      e->process(e, inputs, outputs, static_cast<int32_t>(frames));
    }
    ++report.blocks;
    report.blocksSoFar.store(report.blocks, std::memory_order_relaxed);
    for (int c = 0; c < 2; ++c) {
      for (std::size_t i = 0; i < frames; ++i) {
        if (!std::isfinite(out[c][i])) {
          if (report.firstProblem.empty()) {
            report.firstProblem = "non-finite output in block " + std::to_string(report.blocks);
          }
          ++report.nonFinite;
        }
      }
    }
    const DelayLine& left = flanger.leftLine();
    const DelayLine& right = flanger.rightLine();
    // Positions read once each: the host's thread may move them on.
    const int32_t positions[4] = {left.getReadIndex(), right.getReadIndex(), left.getWriteIndex(),
                                  right.getWriteIndex()};
    bool inBounds = lineInBounds(left) && lineInBounds(right);
    for (int32_t p : positions)
      inBounds = inBounds && p >= 0 && p < left.getSize();
    if (!inBounds) {
      report.firstProblem =
          "delay lines out of bounds after block " + std::to_string(report.blocks) +
          ": read positions " + std::to_string(positions[0]) + " and " +
          std::to_string(positions[1]) + ", write " + std::to_string(positions[2]) + " and " +
          std::to_string(positions[3]) + " (size " + std::to_string(left.getSize()) + ")";
      ++report.outOfBounds;
      report.gaveUp.store(true);
      return;
    }
  }
}

// What both threads' stores may leave behind, whatever their interleaving: every parameter within
// 0 to 1, a valid program, a note count and shape from the bands, sweep tables read within their
// capacity.
void expectInBounds(AEffect* e, const TempoFlanger& flanger) {
  for (int32_t i = 0; i < kNumParams; ++i) {
    const float value = e->getParameter(e, i);
    EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << "parameter " << i << " reads " << value;
  }
  const VstIntPtr program = e->dispatcher(e, effGetProgram, 0, 0, nullptr, 0.0f);
  EXPECT_TRUE(program >= 0 && program < kNumPrograms) << "program " << program;
  const TempoFlanger::State s = flanger.state();
  EXPECT_GE(params::resolutionBandOfNotes(s.resolutionNotes), 0) << s.resolutionNotes;
  EXPECT_TRUE(s.waveType >= 1 && s.waveType <= 3) << s.waveType;
  EXPECT_LE(flanger.sine().getReadIndex(), flanger.sine().getCapacity());
  EXPECT_LE(flanger.triangle().getReadIndex(), flanger.triangle().getCapacity());
  EXPECT_LE(flanger.sawtooth().getReadIndex(), flanger.sawtooth().getCapacity());
  EXPECT_LE(flanger.sine().getPeriod(), flanger.sine().getCapacity());
}

// Runs the audio thread against `hostCall`, called repeatedly on this thread, for at least
// `minimum`; checks what the audio thread saw. `beforeBlock` runs on the audio thread.
void stress(Milliseconds minimum, const std::function<void(AEffect*)>& hostCall,
            const AudioThreadCall& beforeBlock = nullptr) {
  tftest::LinkedEffect effect;
  AEffect* e = effect.record();
  ASSERT_NE(e, nullptr);
  const TempoFlanger& flanger = effect.flanger();
  e->dispatcher(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
  e->dispatcher(e, effSetBlockSize, 0, 1024, nullptr, 0.0f);
  e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);

  std::atomic<bool> stop{false};
  AudioReport report;
  std::thread audio([&] { runAudio(e, flanger, stop, report, beforeBlock); });

  long calls = 0;
  const auto start = Clock::now();
  while (Clock::now() - start < kLimit && !report.gaveUp.load() &&
         (Clock::now() - start < minimum || calls < kMinimumCalls ||
          report.blocksSoFar.load(std::memory_order_relaxed) < kMinimumCalls)) {
    hostCall(e);
    ++calls;
  }
  stop.store(true);
  audio.join();
  expectInBounds(e, flanger);

  EXPECT_EQ(report.nonFinite, 0) << report.firstProblem;
  EXPECT_EQ(report.outOfBounds, 0) << report.firstProblem;
  // Both threads really ran side by side.
  EXPECT_GE(report.blocks, kMinimumCalls);
  EXPECT_GE(calls, kMinimumCalls);
  std::printf("%ld audio blocks against %ld host calls\n", report.blocks, calls);
}

// Values within 0 to 1, with the ones where the mappings change behaviour drawn often. Mod Amt is 0
// half the time: with the sweep off, a Depth change moves the delay lines' read positions from the
// host's thread while the audio thread moves them too.
float parameterValue(int32_t index, Lcg& random) {
  static const float kEdges[] = {0.0f, 1.0f, 0.01f, 0.0100001f, 0.02f, 0.33333334f, 0.6666667f};
  const uint32_t r = random.next();
  if (index == kModAmount && r % 2 == 0) return 0.0f;
  if (r % 4 == 0) return kEdges[(r >> 8) % (sizeof kEdges / sizeof kEdges[0])];
  return static_cast<float>(r >> 8) / 16777215.0f;
}

TEST(Concurrency, AudioThreadStaysSoundAgainstEveryKindOfHostCall) {
  Lcg random(99);
  char text[kProgramNameSize];
  stress(duration(Milliseconds(2500)), [&](AEffect* e) {
    const uint32_t what = random.next() % 16;
    if (what < 10) {
      // Half of the changes are a Depth automation lane, the rest any parameter.
      const auto index = what < 5 ? kDepth : static_cast<int32_t>(random.next() % kNumParams);
      e->setParameter(e, index, parameterValue(index, random));
    } else if (what < 12) {
      e->dispatcher(e, effSetProgram, 0, static_cast<VstIntPtr>(random.next() % kNumPrograms),
                    nullptr, 0.0f);
    } else if (what < 13) {
      e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
      e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
    } else {
      e->dispatcher(e, effGetParamDisplay, static_cast<int32_t>(random.next() % kNumParams), 0,
                    text, 0.0f);
    }
  });
}

// A Depth automation lane with the sweep off (Mod Amt 0), sent as fast as a host's thread can:
// every change moves both lines' read positions from this thread while the audio thread moves
// them through whole runs of frames. A run that moved a position past the end of its line, never
// to wrap again, made the audio thread read and write outside the lines (found by this test).
TEST(Concurrency, DepthAutomationWithTheSweepOffKeepsTheLinesInBounds) {
  Lcg random(5);
  bool first = true;
  stress(duration(Milliseconds(1500)), [&](AEffect* e) {
    if (first) {
      e->setParameter(e, kModAmount, 0.0f);
      first = false;
    }
    e->setParameter(e, kDepth, static_cast<float>(random.next() >> 8) / 16777215.0f);
  });
}

// Two writers: automation delivered on the audio thread before every block (Tempo and Resolution
// refill the sweep tables there) while the host's other thread switches, names and reads programs.
// Both threads then store parameters, the program's values and the tables at once.
TEST(Concurrency, AutomationOnTheAudioThreadSurvivesProgramSwitches) {
  Lcg random(17);
  char name[kProgramNameSize + 8];
  stress(
      duration(Milliseconds(2500)),
      [&](AEffect* e) {
        const uint32_t what = random.next() % 8;
        if (what < 4) {
          e->dispatcher(e, effSetProgram, 0, static_cast<VstIntPtr>(random.next() % kNumPrograms),
                        nullptr, 0.0f);
        } else if (what < 6) {
          std::snprintf(name, sizeof(name), "Take %u", static_cast<unsigned>(random.next() % 1000));
          e->dispatcher(e, effSetProgramName, 0, 0, name, 0.0f);
        } else {
          e->dispatcher(e, effGetProgramName, 0, 0, name, 0.0f);
          e->dispatcher(e, effGetParamDisplay, static_cast<int32_t>(random.next() % kNumParams), 0,
                        name, 0.0f);
        }
      },
      [](AEffect* e, Lcg& audioRandom) {
        static const int32_t kLanes[] = {kTempo,     kResolution, kDepth,
                                         kModAmount, kWaveform,   kStereo};
        const int32_t index = kLanes[audioRandom.next() % 6];
        e->setParameter(e, index, parameterValue(index, audioRandom));
      });
}

}  // namespace
