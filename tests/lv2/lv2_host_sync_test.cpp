// Host sync through the LV2 plug-in, with time:Position events sent as hosts send them (Ardour's
// form among them: a position at the start of every chunk, barBeat rounded to 1/1920 beat, no
// time:beat). The delay the sweep takes at every frame is read back from the output: with Send
// 100 %, Stereo 0, Boost 0 dB and whole-number input samples, each output sample is the input
// plus the delayed input exactly, and the input numbers its frames. The delay expected at each
// step is the entry the song position selects, floor(frac(B / cycle) * entries), of the table a
// reference TempoFlanger builds for the folded tempo.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "flanger/parameters.h"
#include "flanger/tempo_flanger.h"
#include "tests/lv2/lv2_host.h"
#include "tests/support/effects.h"
#include "tests/support/host_callback.h"
#include "tests/support/lcg.h"
#include "tests/support/stereo.h"

namespace {

using tflv2test::Instance;
using tftest::Stereo;

constexpr uint32_t kNotes = 2;        // sweep cycle in notes
constexpr double kModPercent = 40.0;  // Mod Amt, %: delays 100 ± 39

// The probe's input: frame i holds (song frame mod 1000) + 1 on both channels.
float probe(int64_t songFrame) {
  int64_t r = songFrame % 1000;
  if (r < 0) r += 1000;
  return static_cast<float>(r + 1);
}

// The plug-in set up for the probe at `rate`, host sync on.
std::unique_ptr<Instance> probeInstance(double rate, uint32_t notes = kNotes) {
  auto lv2 = std::make_unique<Instance>(rate);
  lv2->control(tflv2test::kResolution) = static_cast<float>(notes);
  lv2->control(tflv2test::kSend) = 100.0f;
  lv2->control(tflv2test::kDepth) = 50.0f;
  lv2->control(tflv2test::kModAmount) = static_cast<float>(kModPercent);
  lv2->control(tflv2test::kWaveform) = 0.0f;
  lv2->control(tflv2test::kStereo) = 0.0f;
  lv2->control(tflv2test::kBoost) = 0.0f;
  lv2->activate();
  return lv2;
}

// The delays of the table the effect builds for `bpm` (already folded) and `notes` at `rate`.
struct Table {
  std::vector<uint32_t> delays;  // one per entry, rounded as the audio loop rounds them
  Table(double bpm, uint32_t notes, double rate) {
    TempoFlanger ref(tftest::kHost);
    ref.setSampleRate(static_cast<float>(rate));
    ref.setParameter(kTempo, params::tempoValue(bpm));
    ref.setParameter(kResolution, params::resolutionValue(params::resolutionBandOfNotes(notes)));
    ref.setParameter(kSend, 1.0f);
    ref.setParameter(kDepth, 0.5f);
    ref.setParameter(kModAmount, params::percentValue(kModPercent));
    ref.setParameter(kWaveform, 0.0f);
    ref.setParameter(kStereo, 0.0f);
    ref.resume();
    for (uint32_t k = 0; k <= ref.sine().getPeriod(); ++k)
      delays.push_back(roundSweep(ref.sine().entry(k)));
  }
  uint32_t entries() const { return static_cast<uint32_t>(delays.size()); }
};

// The song position in beats: B(F) = Ba + (F - Fa) * bpm / (60 * rate), evaluated as the plug-in
// evaluates it.
struct SongClock {
  double rate, bpm;
  int64_t anchorFrame = 0;
  double anchorBeat = 0.0;
  double beatAt(int64_t frame) const {
    return anchorBeat + static_cast<double>(frame - anchorFrame) * bpm / (60.0 * rate);
  }
  uint32_t entryAt(int64_t frame, double cycleBeats, uint32_t entries) const {
    const double x = beatAt(frame) / cycleBeats;
    return static_cast<uint32_t>(std::floor((x - std::floor(x)) * entries));
  }
};

// Sends time:Position events into an instance's time port as a host does.
struct HostTransport {
  double rate, bpm;
  float beatsPerBar = 4.0f;
  bool ardour = true;  // barBeat rounded to 1/1920 beat, no time:beat
  bool withBeat = true;

  void position(Instance& lv2, int64_t at, int64_t songFrame, double songBeat, float speed) {
    tflv2test::UridMap& u = lv2.urids();
    LV2_Atom_Forge& forge = lv2.forge;
    lv2_atom_forge_frame_time(&forge, at);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object(&forge, &object, 0, u(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, u(LV2_TIME__frame));
    lv2_atom_forge_long(&forge, songFrame);
    lv2_atom_forge_key(&forge, u(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, speed);
    if (withBeat) {
      const double bar = std::floor(songBeat / beatsPerBar);
      double barBeat = songBeat - bar * beatsPerBar;
      if (ardour) barBeat = std::round(barBeat * 1920.0) / 1920.0;
      lv2_atom_forge_key(&forge, u(LV2_TIME__bar));
      lv2_atom_forge_long(&forge, static_cast<int64_t>(bar));
      lv2_atom_forge_key(&forge, u(LV2_TIME__barBeat));
      lv2_atom_forge_float(&forge, static_cast<float>(barBeat));
      if (!ardour) {
        lv2_atom_forge_key(&forge, u(LV2_TIME__beat));
        lv2_atom_forge_double(&forge, songBeat);
      }
    }
    lv2_atom_forge_key(&forge, u(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge, beatsPerBar);
    lv2_atom_forge_key(&forge, u(LV2_TIME__beatUnit));
    lv2_atom_forge_int(&forge, 4);
    lv2_atom_forge_key(&forge, u(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge, static_cast<float>(bpm));
    lv2_atom_forge_pop(&forge, &object);
  }
};

// Runs one block from `in` into `out` at render frame `at`.
void runBlock(Instance& lv2, const Stereo& in, Stereo& out, std::size_t at, uint32_t frames) {
  lv2.run(in.left.data() + at, in.right.data() + at, out.left.data() + at, out.right.data() + at,
          frames);
}

// The delay at each render frame, read back from the probe; -1 where it cannot be told (before
// the line holds input).
std::vector<int32_t> delaysOf(const Stereo& in, const Stereo& out) {
  std::vector<int32_t> delays(in.frames(), -1);
  for (std::size_t i = 0; i < in.frames(); ++i) {
    const float delayed = out.left[i] - in.left[i];
    if (delayed < 1.0f || out.right[i] != out.left[i]) continue;
    const auto source = static_cast<int64_t>(delayed) - 1;  // (song frame mod 1000) of the source
    const auto here = static_cast<int64_t>(in.left[i]) - 1;
    delays[i] = static_cast<int32_t>(((here - source) % 1000 + 1000) % 1000);
  }
  return delays;
}

// Checks the delays of render frames [from, to), whose song frames are render frame + offset:
// each frame after the first step boundary of the range has the delay of the entry the clock
// gives at its boundary. Frames whose delay cannot be read count as failures after frame 200.
::testing::AssertionResult lockedToSong(const std::vector<int32_t>& delays, std::size_t from,
                                        std::size_t to, int64_t offset, const SongClock& clock,
                                        const Table& table, double cycleBeats) {
  int64_t firstBoundary = static_cast<int64_t>(from) + offset;
  firstBoundary = (firstBoundary + 99) / 100 * 100;
  std::size_t checked = 0;
  for (std::size_t i = from; i < to; ++i) {
    const int64_t song = static_cast<int64_t>(i) + offset;
    if (song < firstBoundary || i < 200) continue;
    const int64_t boundary = song / 100 * 100;
    const uint32_t entry = clock.entryAt(boundary, cycleBeats, table.entries());
    const auto expected = static_cast<int32_t>(table.delays[entry]);
    if (delays[i] != expected) {
      return ::testing::AssertionFailure()
             << "render frame " << i << " (song frame " << song << "): delay " << delays[i]
             << ", expected " << expected << " (entry " << entry << " of " << table.entries()
             << ")";
    }
    ++checked;
  }
  if (checked == 0) return ::testing::AssertionFailure() << "nothing checked";
  return ::testing::AssertionSuccess() << checked << " frames";
}

// A plain roll from the song's start: the host's tempo replaces the tempo port's, folded into 60
// to 200 BPM, and the cycle of N notes spans N * 2^k song beats; cycles start on song beats that
// are multiples of that length.
TEST(Lv2HostSync, HostTempoIsFollowedAndFoldedIntoRange) {
  const struct {
    double bpm, folded, scale;
  } cases[] = {{120.0, 120.0, 1.0}, {40.0, 80.0, 0.5},   {250.0, 125.0, 2.0},
               {30.0, 60.0, 0.5},   {400.0, 200.0, 2.0}, {96.0, 96.0, 1.0},
               {201.0, 100.5, 2.0}, {15.0, 60.0, 0.25},  {1000.0, 125.0, 8.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bpm << " BPM");
    const double rate = 48000.0;
    const std::size_t frames = 120000;
    auto lv2 = probeInstance(rate);
    lv2->control(tflv2test::kTempo) = 77.0f;  // not what the sweep uses
    HostTransport host{rate, c.bpm};
    Stereo in(frames), out(frames);
    for (std::size_t i = 0; i < frames; ++i)
      in.left[i] = in.right[i] = probe(static_cast<int64_t>(i));
    const SongClock clock{rate, c.bpm};
    for (std::size_t at = 0; at < frames; at += 1024) {
      lv2->clearSequence();
      host.position(*lv2, 0, static_cast<int64_t>(at), clock.beatAt(static_cast<int64_t>(at)),
                    1.0f);
      runBlock(*lv2, in, out, at, static_cast<uint32_t>(std::min<std::size_t>(1024, frames - at)));
    }
    const Table table(c.folded, kNotes, rate);
    const double cycle = kNotes * c.scale;
    const auto delays = delaysOf(in, out);
    EXPECT_TRUE(lockedToSong(delays, 0, frames, 0, clock, table, cycle));
    // Each cycle starts with entry 0 at the first step on or after its first beat.
    const double framesPerCycle = cycle * 60.0 * rate / c.bpm;
    for (double start = framesPerCycle; start + 300 < frames; start += framesPerCycle) {
      const auto step = static_cast<std::size_t>(std::ceil(start / 100.0) * 100.0);
      EXPECT_EQ(delays[step + 1], static_cast<int32_t>(table.delays[0])) << "cycle at " << start;
    }
  }
}

// Renders of the same song from bar 1 and from bar 3, in Ardour's chunks and form, agree sample
// for sample on the overlap from 200 frames after the later start.
TEST(Lv2HostSync, SameSoundWhereverPlaybackStarts) {
  const struct {
    double bpm, rate;
    uint32_t chunkA, chunkB;
  } cases[] = {
      {96.0, 44100.0, 1024, 4096}, {128.0, 48000.0, 8192, 1024}, {128.0, 44100.0, 2048, 3000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bpm << " BPM at " << c.rate);
    const SongClock clock{c.rate, c.bpm};
    const auto bar3 = static_cast<int64_t>(std::llround(8.0 * 60.0 * c.rate / c.bpm));
    const int64_t end = bar3 + 200000;
    const auto render = [&](int64_t start, uint32_t chunk) {
      auto lv2 = probeInstance(c.rate, 4);
      HostTransport host{c.rate, c.bpm};
      const auto frames = static_cast<std::size_t>(end - start);
      Stereo in(frames), out(frames);
      for (std::size_t i = 0; i < frames; ++i) {
        const int64_t song = start + static_cast<int64_t>(i);
        // Noise that depends on the song frame only.
        in.left[i] = static_cast<float>((song * 2654435761u) % 2001) / 1000.0f - 1.0f;
        in.right[i] = static_cast<float>((song * 40503u) % 2001) / 1000.0f - 1.0f;
      }
      for (std::size_t at = 0; at < frames; at += chunk) {
        const int64_t song = start + static_cast<int64_t>(at);
        lv2->clearSequence();
        host.position(*lv2, 0, song, clock.beatAt(song), 1.0f);
        runBlock(*lv2, in, out, at,
                 static_cast<uint32_t>(std::min<std::size_t>(chunk, frames - at)));
      }
      return out;
    };
    const Stereo fromBar1 = render(0, c.chunkA);
    const Stereo fromBar3 = render(bar3, c.chunkB);
    Stereo a(fromBar3.frames() - 200), b(fromBar3.frames() - 200);
    for (std::size_t i = 0; i < a.frames(); ++i) {
      const auto song = static_cast<std::size_t>(bar3) + 200 + i;
      a.left[i] = fromBar1.left[song];
      a.right[i] = fromBar1.right[song];
      b.left[i] = fromBar3.left[200 + i];
      b.right[i] = fromBar3.right[200 + i];
    }
    EXPECT_TRUE(tftest::sameBits(a, b));
  }
}

// A tempo change mid-song, delivered at the host's next chunk: from that event on, the sweep
// follows the host's tempo map (the anchor moves to the event's frame and beat) and the table of
// the new tempo.
TEST(Lv2HostSync, TempoChangeMidSongIsFollowedFromItsEvent) {
  const double rate = 44100.0;
  const int64_t change = 100000;  // song frame of the change, inside a chunk
  const SongClock before{rate, 120.0};
  SongClock after{rate, 90.0, change, before.beatAt(change)};
  const auto mapBeat = [&](int64_t f) { return f < change ? before.beatAt(f) : after.beatAt(f); };
  const std::size_t frames = 250000;
  auto lv2 = probeInstance(rate);
  Stereo in(frames), out(frames);
  for (std::size_t i = 0; i < frames; ++i)
    in.left[i] = in.right[i] = probe(static_cast<int64_t>(i));
  std::size_t delivered = 0;
  for (std::size_t at = 0; at < frames; at += 1024) {
    const auto song = static_cast<int64_t>(at);
    HostTransport host{rate, song < change ? 120.0 : 90.0};
    if (song >= change && delivered == 0) delivered = at;
    lv2->clearSequence();
    host.position(*lv2, 0, song, mapBeat(song), 1.0f);
    runBlock(*lv2, in, out, at, static_cast<uint32_t>(std::min<std::size_t>(1024, frames - at)));
  }
  const auto delays = delaysOf(in, out);
  EXPECT_TRUE(lockedToSong(delays, 0, static_cast<std::size_t>(change), 0, before,
                           Table(120.0, kNotes, rate), kNotes));
  // The event's beat was rounded to 1/1920: the anchor is where the host put it.
  const double hostBeat = [&] {
    const double b = mapBeat(static_cast<int64_t>(delivered));
    const double bar = std::floor(b / 4.0);
    return bar * 4.0 +
           static_cast<double>(static_cast<float>(std::round((b - bar * 4.0) * 1920.0) / 1920.0));
  }();
  const SongClock anchored{rate, 90.0, static_cast<int64_t>(delivered), hostBeat};
  EXPECT_TRUE(
      lockedToSong(delays, delivered, frames, 0, anchored, Table(90.0, kNotes, rate), kNotes));
}

// Transport stopped: the sweep runs on from where it was, a step every 100 processed frames;
// restarted, it locks to the song again.
TEST(Lv2HostSync, StoppedTransportRunsFreelyAndRestartLocksAgain) {
  const double rate = 48000.0;
  const SongClock clock{rate, 120.0};
  const Table table(120.0, kNotes, rate);
  const std::size_t frames = 90000;
  const std::size_t stopAt = 30000, restartAt = 60000;  // render frames (chunk starts)
  const int64_t stoppedSong = 30000;                    // the song stands still meanwhile
  auto lv2 = probeInstance(rate);
  HostTransport host{rate, 120.0};
  Stereo in(frames), out(frames);
  for (std::size_t i = 0; i < frames; ++i)
    in.left[i] = in.right[i] = probe(static_cast<int64_t>(i));
  for (std::size_t at = 0; at < frames; at += 1000) {
    const bool stopped = at >= stopAt && at < restartAt;
    const int64_t song = at < stopAt ? static_cast<int64_t>(at)
                         : stopped   ? stoppedSong
                                     : stoppedSong + static_cast<int64_t>(at - restartAt);
    lv2->clearSequence();
    host.position(*lv2, 0, song, clock.beatAt(song), stopped ? 0.0f : 1.0f);
    runBlock(*lv2, in, out, at, 1000);
  }
  const auto delays = delaysOf(in, out);
  EXPECT_TRUE(lockedToSong(delays, 0, stopAt, 0, clock, table, kNotes));
  // Stopped: entries one after the other, every 100 processed frames from the last step.
  uint32_t entry = clock.entryAt(stoppedSong - 100, kNotes, table.entries());
  for (std::size_t step = stopAt; step < restartAt; step += 100) {
    entry = (entry + 1) % table.entries();
    for (std::size_t i = step; i < step + 100; ++i)
      ASSERT_EQ(delays[i], static_cast<int32_t>(table.delays[entry])) << "render frame " << i;
  }
  EXPECT_TRUE(lockedToSong(delays, restartAt, frames, stoppedSong - static_cast<int64_t>(restartAt),
                           clock, table, kNotes));
}

// Relocations (a jump, a loop back) inside a block and at its last frame, and a host whose frame
// 0 is not beat 0: from the event's frame on, the sweep follows the host's frame and beat.
TEST(Lv2HostSync, RelocationsAndOffsetSongsAreFollowedFromTheEvent) {
  const double rate = 44100.0;
  const Table table(120.0, kNotes, rate);
  const struct {
    const char* name;
    uint32_t eventAt;   // frame of the relocating event inside its 2048-frame block
    int64_t target;     // song frame it moves to
    double beatOffset;  // the host's beat at song frame 0
  } cases[] = {{"jump inside a block", 700, 500000, 0.0},
               {"loop back at the last frame", 2047, 1234, 0.0},
               {"frame 0 is not beat 0", 0, 77777, 3.25},
               {"offset song, mid-block", 1500, 300017, -1.7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const SongClock song0{rate, 120.0};
    SongClock host{rate, 120.0, 0, c.beatOffset};
    const std::size_t frames = 40960;
    const std::size_t jumpBlock = 8192;  // render frame of the block with the relocation
    const std::size_t jumpAt = jumpBlock + c.eventAt;
    auto lv2 = probeInstance(rate);
    HostTransport transport{rate, 120.0};
    transport.ardour = false;  // time:beat given, exact
    Stereo in(frames), out(frames);
    const auto songOf = [&](std::size_t i) {
      return i < jumpAt ? static_cast<int64_t>(i)
                        : c.target + static_cast<int64_t>(i) - static_cast<int64_t>(jumpAt);
    };
    for (std::size_t i = 0; i < frames; ++i)
      in.left[i] = in.right[i] = probe(songOf(i));
    for (std::size_t at = 0; at < frames; at += 2048) {
      lv2->clearSequence();
      const int64_t song = songOf(at);
      transport.position(*lv2, 0, song, (at < jumpAt ? song0 : host).beatAt(song), 1.0f);
      if (at == jumpBlock)
        transport.position(*lv2, c.eventAt, c.target, host.beatAt(c.target), 1.0f);
      runBlock(*lv2, in, out, at, 2048);
    }
    const auto delays = delaysOf(in, out);
    EXPECT_TRUE(lockedToSong(delays, 0, jumpAt, 0, song0, table, kNotes));
    // The host's beat differs from B: the anchor moves to the event's frame and beat.
    SongClock anchored = host;
    if (c.beatOffset != 0.0) {
      anchored.anchorFrame = c.target;
      anchored.anchorBeat = host.beatAt(c.target);
    }
    // The probe reads delays once the line holds only input from after the jump.
    EXPECT_TRUE(lockedToSong(delays, jumpAt + 200, frames, c.target - static_cast<int64_t>(jumpAt),
                             anchored, table, kNotes));
  }
}

// Host sync off, or no urid:map: the tempo port drives the sweep and the output is the VST 2
// module's, even with position events arriving.
TEST(Lv2HostSync, OffGivesTheVstModulesOutput) {
  const double rate = 44100.0;
  const std::size_t frames = 20000;
  const Stereo in = tftest::noise(frames, 4);
  const auto render = [&](Instance& lv2) {
    lv2.control(tflv2test::kTempo) = 100.0f;
    lv2.control(tflv2test::kResolution) = 1.0f;
    lv2.activate();
    HostTransport host{rate, 150.0};
    Stereo out(frames);
    for (std::size_t at = 0; at < frames; at += 500) {
      lv2.clearSequence();
      host.position(lv2, 0, 12345 + static_cast<int64_t>(at), 3.0, 1.0f);
      runBlock(lv2, in, out, at, 500);
    }
    return out;
  };
  auto vst = tftest::newEffect(static_cast<float>(rate));
  vst->setParameter(kTempo, params::tempoValue(100.0));
  vst->setParameter(kResolution, params::resolutionValue(0));
  vst->resume();
  Stereo expected(frames);
  tftest::render(*vst, tftest::Call::Replacing, in, expected, 0, frames, 500);
  Instance off(rate);
  off.control(tflv2test::kHostSync) = 0.0f;
  EXPECT_TRUE(tftest::sameBits(expected, render(off)));
  Instance noMap(rate, {false, true, true});
  EXPECT_TRUE(tftest::sameBits(expected, render(noMap)));
}

// Garbage in the time port: wrong types, truncated objects, huge or negative frames, NaN and
// infinite numbers, events out of frame order. Never a crash, a delay out of range or a
// non-finite sample.
TEST(Lv2HostSync, GarbageSequencesKeepTheDelayInRangeAndTheOutputFinite) {
  const double rate = 48000.0;
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInf = std::numeric_limits<float>::infinity();
  tftest::Lcg lcg(99);
  auto lv2 = probeInstance(rate);
  const std::size_t frames = 3000 * 256;
  Stereo in(frames), out(frames);
  for (std::size_t i = 0; i < frames; ++i)
    in.left[i] = in.right[i] = probe(static_cast<int64_t>(i));
  const float numbers[] = {kNaN, kInf, -kInf, 0.0f, -1.0f, 1e30f, -1e30f, 120.0f, 1e-30f, 3.5f};
  const int64_t frameValues[] = {
      INT64_MAX, INT64_MIN, -1, 0, int64_t{1} << 53, (int64_t{1} << 53) + 1, 1000000007, -99999};
  tflv2test::UridMap& u = lv2->urids();
  const LV2_URID keys[] = {
      u(LV2_TIME__frame),          u(LV2_TIME__speed),   u(LV2_TIME__bar),
      u(LV2_TIME__barBeat),        u(LV2_TIME__beat),    u(LV2_TIME__beatsPerBar),
      u(LV2_TIME__beatsPerMinute), u(LV2_TIME__beatUnit)};
  for (std::size_t at = 0; at < frames;) {
    lv2->clearSequence();
    LV2_Atom_Forge& forge = lv2->forge;
    const uint32_t events = lcg.next() % 5;
    for (uint32_t e = 0; e < events; ++e) {
      // Any frame time, out of order and out of the block too.
      lv2_atom_forge_frame_time(&forge, static_cast<int64_t>(lcg.next() % 1200) - 300);
      LV2_Atom_Forge_Frame object;
      lv2_atom_forge_object(&forge, &object, 0,
                            lcg.next() % 8 ? u(LV2_TIME__Position) : u(LV2_TIME__Time));
      const uint32_t properties = lcg.next() % 9;
      for (uint32_t p = 0; p < properties; ++p) {
        lv2_atom_forge_key(&forge, keys[lcg.next() % 8]);
        switch (lcg.next() % 5) {
          case 0:
            lv2_atom_forge_float(&forge, numbers[lcg.next() % 10]);
            break;
          case 1:
            lv2_atom_forge_long(&forge, frameValues[lcg.next() % 8]);
            break;
          case 2:
            lv2_atom_forge_double(&forge, static_cast<double>(numbers[lcg.next() % 10]));
            break;
          case 3:
            lv2_atom_forge_int(&forge, static_cast<int32_t>(lcg.next()));
            break;
          default:
            lv2_atom_forge_string(&forge, "garbage", 7);  // a wrong type
            break;
        }
      }
      lv2_atom_forge_pop(&forge, &object);
    }
    // Now and then the last event cut short: its object claims more than the sequence holds.
    LV2_Atom_Sequence* seq = lv2->sequence();
    if (lcg.next() % 7 == 0 && seq->atom.size > 48) seq->atom.size -= 4 + lcg.next() % 24;
    const auto n = static_cast<uint32_t>(std::min<std::size_t>(1 + lcg.next() % 512, frames - at));
    runBlock(*lv2, in, out, at, n);
    at += n;
  }
  const auto delays = delaysOf(in, out);
  for (std::size_t i = 0; i < frames; ++i) {
    ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
    if (i < 200) continue;
    ASSERT_TRUE(delays[i] >= 0 && delays[i] <= 199) << i << ": " << delays[i];
  }
}

}  // namespace
