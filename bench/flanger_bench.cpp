// What the flanger costs a host: the audio calls per stereo frame (steady, and over the first cycle
// of the sweep after a change, while the audio loop makes the entries), one parameter change, one
// program switch, a suspend and a resume, and in the same run the floor (a plain ring-buffer mix
// loop) that every figure is also given against. The sweep/ figures time the making of one sweep
// entry inside the flanger's own code, with and without the std::sin fallback.
//
// The effect is loaded from the built module and driven through its record's entry functions,
// exactly as a host drives it: the figures include the entry trampolines and the module's own
// build settings, and they measure the artefact that ships rather than a copy of its code.
//
// Extra flags besides Google Benchmark's: --summary=FILE also writes the summary table as
// tab-separated `name value unit ratio` lines. TF_BENCH_MODULE=PATH in the environment times that
// build of the module instead of the one built beside the benchmark. TF_BENCH_PAD=BYTES in the
// environment allocates that much before each audio benchmark's effect: where the heap puts the
// delay lines relative to the host's buffers moves the audio figures by up to a tenth, so comparing
// two builds over a few paddings (0, 512, ... 3584) tells a real difference from a lucky or unlucky
// layout.
#include <benchmark/benchmark.h>
#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/floor_loop.h"
#include "flanger/lfo_tables.h"
#include "flanger/parameters.h"
#include "host/host.h"

namespace {

constexpr int32_t kBlocks[] = {32, 64, 256, 1024};
constexpr int32_t kMaxBlock = 1024;
constexpr const char* kPerFrame = "per_frame";

// The module built beside the benchmark, or the one TF_BENCH_MODULE names: two builds of the
// module can then be timed by the same benchmark binary, one right after the other.
const tfhost::Module& module() {
  static const tfhost::Module instance([] {
    const char* chosen = std::getenv("TF_BENCH_MODULE");
    return std::string(chosen && *chosen ? chosen : TF_MODULE_PATH);
  }());
  return instance;
}

// Stereo noise, the same in every run.
struct Signal {
  std::vector<float> inLeft, inRight, outLeft, outRight;
  float* in[2];
  float* out[2];
  Signal() : inLeft(kMaxBlock), inRight(kMaxBlock), outLeft(kMaxBlock), outRight(kMaxBlock) {
    std::mt19937 noise(2024);
    for (std::size_t i = 0; i < kMaxBlock; ++i) {
      inLeft[i] = static_cast<float>(noise()) / 4294967296.0f * 2.0f - 1.0f;
      inRight[i] = static_cast<float>(noise()) / 4294967296.0f * 2.0f - 1.0f;
    }
    in[0] = inLeft.data();
    in[1] = inRight.data();
    out[0] = outLeft.data();
    out[1] = outRight.data();
  }
};

// An effect as a host sets it up before playing: opened, 44.1 kHz, resumed, default program.
std::unique_ptr<tfhost::Effect> playingEffect() {
  std::unique_ptr<tfhost::Effect> effect = module().instantiate();
  effect->open();
  effect->setSampleRate(44100.0f);
  effect->setBlockSize(kMaxBlock);
  effect->resume();
  return effect;
}

void setPerFrame(benchmark::State& state, int64_t frames) {
  state.counters[kPerFrame] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void floorBench(benchmark::State& state, int32_t frames) {
  Signal signal;
  FloorRing ring;
  for (auto _ : state) {
    floorLoop(ring, signal.in[0], signal.in[1], signal.out[0], signal.out[1], frames);
    benchmark::ClobberMemory();
  }
  setPerFrame(state, frames);
}

void memcpyBench(benchmark::State& state, int32_t frames) {
  Signal signal;
  const size_t bytes = sizeof(float) * static_cast<size_t>(frames);
  for (auto _ : state) {
    std::memcpy(signal.out[0], signal.in[0], bytes);
    std::memcpy(signal.out[1], signal.in[1], bytes);
    benchmark::ClobberMemory();
  }
  setPerFrame(state, frames);
}

// The host's share of an in-place call: the next block's input copied into the buffers the effect
// then processes in place. Written out in SSE moves, the same instructions in the 32-bit and the
// 64-bit build, rather than through the C library's memcpy, which is a function call costing
// nearly twice as much in the 32-bit library (memcpy/256) and would weigh on the 32-bit figures
// with a cost that is the library's, not the effect's. `frames` is a multiple of 4.
void copyBlock(const float* from, float* to, int32_t frames) {
  for (int32_t i = 0; i < frames; i += 4)
    _mm_storeu_ps(to + i, _mm_loadu_ps(from + i));
}

enum class Path { Plain, Panned, ModOff };

void audioBench(benchmark::State& state, bool accumulate, bool inPlace, Path path, float waveform,
                int32_t frames) {
  Signal signal;
  const char* padding = std::getenv("TF_BENCH_PAD");
  std::vector<char> pad(padding ? static_cast<std::size_t>(std::atoi(padding)) : 0);
  std::unique_ptr<tfhost::Effect> effect = playingEffect();
  effect->setParameter(kWaveform, waveform);
  // Default Stereo is 0.1, which pans; 0 keeps the plain mix with the sweep running.
  if (path == Path::Plain) effect->setParameter(kStereo, 0.0f);
  if (path == Path::ModOff) effect->setParameter(kModAmount, 0.0f);
  AEffect* record = effect->record();
  const AEffectProcessProc call = accumulate ? record->process : record->processReplacing;
  for (auto _ : state) {
    if (inPlace) {
      copyBlock(signal.in[0], signal.out[0], frames);
      copyBlock(signal.in[1], signal.out[1], frames);
      call(record, signal.out, signal.out, frames);
    } else {
      call(record, signal.in, signal.out, frames);
    }
    benchmark::ClobberMemory();
  }
  setPerFrame(state, frames);
}

// Parameters alternate between two values, so that every call is a real change.
struct Change {
  float a, b;
};
// At the default program (120 BPM, 64 notes, sine).
const Change kDefaultChanges[] = {
    {0.428572f, 0.45f},                                              // Tempo 120 <-> 123 BPM
    {0.8462f, 0.77f},                                                // Resolution 64 <-> 48 notes
    {1.0f, 0.9f},       {0.25f, 0.3f}, {0.25f, 0.3f}, {0.0f, 0.5f},  // Waveform sine <-> triangle
    {0.1f, 0.2f},       {0.25f, 0.3f},
};
// At the longest table, 60 BPM with 96 notes (a 96-second cycle, cut to the table).
const Change kLargestChanges[] = {
    {0.0f, 0.001f},  // Tempo 60 <-> 60.14 BPM, both close to the longest table
    {1.0f, 0.9f},    // Resolution 96 <-> 64 notes
    {1.0f, 0.9f},   {0.25f, 0.3f}, {0.25f, 0.3f}, {0.0f, 0.5f}, {0.1f, 0.2f}, {0.25f, 0.3f},
};

// At the shortest table, 200 BPM with 1 note (133 entries).
const Change kFastestChanges[] = {
    {1.0f, 0.99f},  // Tempo 200 <-> 198.6 BPM
    {0.0f, 0.08f},  // Resolution 1 <-> 2 notes
    {1.0f, 0.9f},  {0.25f, 0.3f}, {0.25f, 0.3f}, {0.0f, 0.5f}, {0.1f, 0.2f}, {0.25f, 0.3f},
};

// The sweep settings the per-call figures are taken at.
enum class Sweep { Default, Largest, Fastest };
constexpr const char* kSweepNames[] = {"default", "largest", "fastest"};

void toLargestTable(tfhost::Effect& effect) {
  effect.setParameter(kTempo, 0.0f);
  effect.setParameter(kResolution, 1.0f);
}

void toSweep(tfhost::Effect& effect, Sweep sweep) {
  if (sweep == Sweep::Largest) toLargestTable(effect);
  if (sweep == Sweep::Fastest) {
    effect.setParameter(kTempo, 1.0f);
    effect.setParameter(kResolution, 0.0f);
  }
}

void parameterBench(benchmark::State& state, Sweep sweep, int32_t index) {
  std::unique_ptr<tfhost::Effect> effect = playingEffect();
  toSweep(*effect, sweep);
  const Change change = (sweep == Sweep::Largest   ? kLargestChanges
                         : sweep == Sweep::Fastest ? kFastestChanges
                                                   : kDefaultChanges)[index];
  AEffect* record = effect->record();
  bool flip = false;
  for (auto _ : state) {
    record->setParameter(record, index, flip ? change.b : change.a);
    flip = !flip;
    benchmark::ClobberMemory();
  }
  setPerFrame(state, 1);
}

// Program 0 (default) <-> program 1 set to the longest or the shortest table.
void programBench(benchmark::State& state, Sweep sweep) {
  std::unique_ptr<tfhost::Effect> effect = playingEffect();
  effect->setProgram(1);
  toSweep(*effect, sweep);
  AEffect* record = effect->record();
  VstIntPtr program = 0;
  for (auto _ : state) {
    record->dispatcher(record, effSetProgram, 0, program, nullptr, 0.0f);
    program ^= 1;
    benchmark::ClobberMemory();
  }
  setPerFrame(state, 1);
}

// effMainsChanged: a suspend (clears the tables) or a resume at the same sample rate (refills
// them), again and again.
void mainsBench(benchmark::State& state, Sweep sweep, bool resume) {
  std::unique_ptr<tfhost::Effect> effect = playingEffect();
  toSweep(*effect, sweep);
  AEffect* record = effect->record();
  for (auto _ : state) {
    record->dispatcher(record, effMainsChanged, 0, resume ? 1 : 0, nullptr, 0.0f);
    benchmark::ClobberMemory();
  }
  setPerFrame(state, 1);
}

// One whole cycle of the default sweep (14112 steps of 100 frames) in blocks of `frames`, right
// after a Depth change that makes every entry new (`change`), or after a Send change that leaves
// the entries the audio loop has already made (the steady state, as a reference).
void cycleBench(benchmark::State& state, bool change, int32_t frames) {
  Signal signal;
  std::unique_ptr<tfhost::Effect> effect = playingEffect();
  AEffect* record = effect->record();
  const int64_t cycleFrames = 14112 * 100;
  const int64_t calls = (cycleFrames + frames - 1) / frames;
  bool flip = false;
  for (auto _ : state) {
    record->setParameter(record, change ? kDepth : kSend, flip ? 0.25f : 0.3f);
    flip = !flip;
    for (int64_t n = 0; n < calls; ++n)
      record->processReplacing(record, signal.in, signal.out, frames);
    benchmark::ClobberMemory();
  }
  setPerFrame(state, calls * frames);
}

// Making sweep entries of a table at 60 BPM / 96 notes: a refill (constant time), a jump to entry
// `entry`, and the step that takes it, which makes that entry and the one after it (the entry
// the next step takes). Range 1.02049708 puts the product of entry 18878 within a unit in the
// last place of a single-precision rounding boundary, so that entry is worked out again with
// std::sin; entries 18876 and 18877 are not. (`read` false: the refill and the jump alone.)
void sweepEntryBench(benchmark::State& state, uint32_t entry, bool read) {
  SineLfo table(100, 96, 44100.0f);
  float sum = 0.0f;
  for (auto _ : state) {
    table.generate(1.02049708f, 60.0f / 5760.0f, 0.0f);
    table.setReadIndex(entry);
    if (read) sum += table.next();
    benchmark::DoNotOptimize(sum);
  }
  setPerFrame(state, 1);
}

// What the fallback adds at most: one std::sin of a sweep angle, each call waiting for the last.
void stdSinBench(benchmark::State& state) {
  double angle = 2.8015;
  for (auto _ : state) {
    const double sine = std::sin(angle);
    angle = 2.8015 + sine * 1e-30;
    benchmark::DoNotOptimize(angle);
  }
  setPerFrame(state, 1);
}

// One summary line per benchmark: per-frame figures against the floor at the same block size,
// per-call figures against the floor's cost of one frame at 256-frame blocks.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  explicit SummaryReporter(std::string path) : summaryPath(std::move(path)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (!single && !median) continue;
      const auto counter = run.counters.find(kPerFrame);
      if (counter == run.counters.end()) continue;
      std::string name = run.run_name.function_name;
      figures.push_back({name, counter->second.value * 1.0e9});
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, double> byName;
    for (const Figure& f : figures)
      byName[f.name] = f.ns;
    std::FILE* summary = summaryPath.empty() ? nullptr : std::fopen(summaryPath.c_str(), "w");
    std::printf("\n%-44s %12s %10s\n", "figure", "ns", "x floor");
    for (const Figure& f : figures) {
      const bool perFrame = !perCall(f.name);
      const std::string floorName = perFrame ? "floor/" + blockOf(f.name) : "floor/256";
      const auto found = byName.find(floorName);
      const double ratio = found == byName.end() ? 0.0 : f.ns / found->second;
      std::printf("%-44s %12.3f %10.3f  %s\n", f.name.c_str(), f.ns, ratio,
                  perFrame ? "per frame" : "per call (ratio: floor frames)");
      if (summary) {
        std::fprintf(summary, "%s\t%.4f\t%s\t%.4f\n", f.name.c_str(), f.ns,
                     perFrame ? "ns/frame" : "ns/call", ratio);
      }
    }
    const auto ratio = [&](const std::string& a, const std::string& b) {
      const auto x = byName.find(a);
      const auto y = byName.find(b);
      return x == byName.end() || y == byName.end() ? 0.0 : x->second / y->second;
    };
    std::printf("\nGoals\n");
    std::printf("  audio loop at 256 frames (replacing, panned, sine) / floor: %.3f (<= 0.5)\n",
                ratio("replacing/panned/sine/256", "floor/256"));
    std::printf("  audio loop at 256 frames (replacing, plain, sine) / floor:  %.3f (<= 0.5)\n",
                ratio("replacing/plain/sine/256", "floor/256"));
    for (const char* which : {"tempo", "resolution", "depth", "mod_amount", "waveform"}) {
      std::printf("  %-10s change, longest table / shortest table: %.3f (<= 1.2)\n", which,
                  ratio("setParameter/largest/" + std::string(which),
                        "setParameter/fastest/" + std::string(which)));
    }
    std::printf("  program switch, longest / shortest table:          %.3f (<= 1.2)\n",
                ratio("program/default-largest", "program/default-fastest"));
    std::printf("  resume, longest / shortest table:                  %.3f (<= 1.2)\n",
                ratio("resume/largest", "resume/fastest"));
    std::printf("  suspend, longest / shortest table:                 %.3f (<= 1.2)\n",
                ratio("suspend/largest", "suspend/fastest"));
    for (const char* block : {"64", "256"}) {
      std::printf("  first cycle after a change / steady, %4s frames:  %.3f (<= 1.5)\n", block,
                  ratio(std::string("firstcycle/panned/sine/") + block,
                        std::string("steadycycle/panned/sine/") + block));
    }
    if (summary) std::fclose(summary);
  }

 private:
  struct Figure {
    std::string name;
    double ns;
  };
  static std::string blockOf(const std::string& name) { return name.substr(name.rfind('/') + 1); }
  static bool perCall(const std::string& name) {
    for (const char* prefix : {"setParameter", "program", "suspend", "resume", "sweep"}) {
      if (name.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  std::vector<Figure> figures;
  std::string summaryPath;
};

void registerAll() {
  for (int32_t frames : kBlocks) {
    const std::string block = std::to_string(frames);
    benchmark::RegisterBenchmark(("floor/" + block).c_str(), floorBench, frames);
  }
  benchmark::RegisterBenchmark("memcpy/256", memcpyBench, 256);
  struct Shape {
    const char* name;
    float waveform;
  };
  const Shape shapes[] = {{"sine", 0.0f}, {"triangle", 0.5f}, {"ramp", 1.0f}};
  for (bool accumulate : {false, true}) {
    const std::string call = accumulate ? "process/" : "replacing/";
    for (Path path : {Path::Plain, Path::Panned}) {
      const std::string pathName = path == Path::Plain ? "plain/" : "panned/";
      for (const Shape& shape : shapes) {
        for (int32_t frames : kBlocks) {
          const std::string name = call + pathName + shape.name + "/" + std::to_string(frames);
          benchmark::RegisterBenchmark(name.c_str(), audioBench, accumulate, false, path,
                                       shape.waveform, frames);
        }
      }
    }
    for (int32_t frames : kBlocks) {
      const std::string name = call + "modoff/" + std::to_string(frames);
      benchmark::RegisterBenchmark(name.c_str(), audioBench, accumulate, false, Path::ModOff, 0.0f,
                                   frames);
    }
  }
  // In place, as many hosts call: the output buffers are the input buffers. The input is copied
  // into them before each call, so these figures include that copy (copyBlock).
  for (Path path : {Path::Plain, Path::Panned}) {
    for (int32_t frames : kBlocks) {
      const std::string name = std::string("inplace/") +
                               (path == Path::Plain ? "plain" : "panned") + "/sine/" +
                               std::to_string(frames);
      benchmark::RegisterBenchmark(name.c_str(), audioBench, false, true, path, 0.0f, frames);
    }
  }
  for (int32_t frames : {64, 256}) {
    const std::string block = "/panned/sine/" + std::to_string(frames);
    benchmark::RegisterBenchmark(("firstcycle" + block).c_str(), cycleBench, true, frames);
    benchmark::RegisterBenchmark(("steadycycle" + block).c_str(), cycleBench, false, frames);
  }
  for (Sweep sweep : {Sweep::Default, Sweep::Largest, Sweep::Fastest}) {
    const std::string sweepName = kSweepNames[static_cast<std::size_t>(sweep)];
    for (int32_t index = 0; index < 8; ++index) {
      const std::string name = "setParameter/" + sweepName + "/" +
                               params::kParameters[static_cast<std::size_t>(index)].symbol;
      benchmark::RegisterBenchmark(name.c_str(), parameterBench, sweep, index);
    }
    benchmark::RegisterBenchmark(("suspend/" + sweepName).c_str(), mainsBench, sweep, false);
    benchmark::RegisterBenchmark(("resume/" + sweepName).c_str(), mainsBench, sweep, true);
  }
  benchmark::RegisterBenchmark("program/default-largest", programBench, Sweep::Largest);
  benchmark::RegisterBenchmark("program/default-fastest", programBench, Sweep::Fastest);
  benchmark::RegisterBenchmark("sweep/refill", sweepEntryBench, 18876u, false);
  benchmark::RegisterBenchmark("sweep/entries", sweepEntryBench, 18876u, true);
  benchmark::RegisterBenchmark("sweep/entries-fallback", sweepEntryBench, 18877u, true);
  benchmark::RegisterBenchmark("sweep/std-sin", stdSinBench);
}

}  // namespace

int main(int argc, char** argv) {
  std::string summaryPath;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--summary=", 10) == 0) {
      summaryPath = argv[i] + 10;
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
  registerAll();
  SummaryReporter reporter(summaryPath);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
