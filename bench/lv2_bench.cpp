// What the LV2 plug-in's run costs against the VST 2 module's processReplacing, measured in the
// same run: both load the built binaries as a host does (the LV2 one through lv2_descriptor) and
// process the same noise with the same settings, the ports' defaults.
//
// At the end, the ratios of the figures that matter, from CPU time, of the medians and of the
// minima of the repetitions (the least disturbed on a shared machine): run / processReplacing at
// 256 frames, and, with host sync at 64-frame blocks and a position every block, a tempo change
// every block against steady playback. Run it as bench/run.sh runs tf_bench:
//   tf_lv2_bench --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true
//                --benchmark_report_aggregates_only=true --benchmark_min_time=0.05
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "flanger/parameters.h"
#include "host/host.h"

namespace {

constexpr int32_t kMaxBlock = 1024;
constexpr uint32_t kFirstControl = 5;

// Stereo noise, the same in every run, in buffers aligned alike for both plug-ins.
struct Signal {
  alignas(64) float inLeft[kMaxBlock];
  alignas(64) float inRight[kMaxBlock];
  alignas(64) float outLeft[kMaxBlock];
  alignas(64) float outRight[kMaxBlock];
  float* in[2] = {inLeft, inRight};
  float* out[2] = {outLeft, outRight};
  Signal() {
    std::mt19937 noise(2024);
    for (int32_t i = 0; i < kMaxBlock; ++i) {
      inLeft[i] = static_cast<float>(noise()) / 4294967296.0f * 2.0f - 1.0f;
      inRight[i] = static_cast<float>(noise()) / 4294967296.0f * 2.0f - 1.0f;
    }
  }
};

// One signal for every benchmark: the figures do not depend on where each one's buffers lie.
Signal& sharedSignal() {
  static Signal signal;
  return signal;
}

// The port defaults, and the effect values they stand for.
std::array<float, kNumParams> portDefaults() {
  std::array<float, kNumParams> ports{};
  for (const params::Parameter& p : params::kParameters)
    ports[static_cast<std::size_t>(p.index)] = static_cast<float>(p.naturalDefault);
  return ports;
}

const LV2_Descriptor* lv2Descriptor() {
  static const LV2_Descriptor* descriptor = [] {
    void* library = dlopen(TF_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) throw std::runtime_error(dlerror());
    auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(library, "lv2_descriptor"));
    if (!entry) throw std::runtime_error("no lv2_descriptor");
    return entry(0);
  }();
  return descriptor;
}

// A URID map as hosts give one.
class UridMap {
 public:
  UridMap() {
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
      auto* self = static_cast<UridMap*>(h);
      for (std::size_t i = 0; i < self->uris_.size(); ++i)
        if (self->uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
      self->uris_.emplace_back(uri);
      return static_cast<LV2_URID>(self->uris_.size());
    };
    feature_ = {LV2_URID__map, &map_};
  }
  LV2_URID_Map* map() { return &map_; }
  const LV2_Feature* feature() const { return &feature_; }
  LV2_URID operator()(const char* uri) { return map_.map(map_.handle, uri); }

 private:
  LV2_URID_Map map_;
  LV2_Feature feature_;
  std::vector<std::string> uris_;
};

// One LV2 instance as a host runs it: every port connected, an empty sequence; host sync off
// unless given a URID map.
struct Lv2Instance {
  LV2_Handle handle = nullptr;
  std::array<float, kNumParams + 1> controls{};
  LV2_Atom_Sequence sequence{};
  explicit Lv2Instance(Signal& signal, const LV2_Feature* map = nullptr) {
    const LV2_Feature* features[] = {map, nullptr};
    handle = lv2Descriptor()->instantiate(lv2Descriptor(), 44100.0, "", features);
    const auto ports = portDefaults();
    std::copy(ports.begin(), ports.end(), controls.begin());
    controls[kNumParams] = map ? 1.0f : 0.0f;
    const LV2_Descriptor* d = lv2Descriptor();
    d->connect_port(handle, 0, signal.in[0]);
    d->connect_port(handle, 1, signal.in[1]);
    d->connect_port(handle, 2, signal.out[0]);
    d->connect_port(handle, 3, signal.out[1]);
    sequence.atom.size = sizeof(LV2_Atom_Sequence_Body);
    d->connect_port(handle, 4, &sequence);
    for (uint32_t i = 0; i <= kNumParams; ++i)
      d->connect_port(handle, kFirstControl + i, &controls[i]);
    d->activate(handle);
  }
  ~Lv2Instance() {
    lv2Descriptor()->deactivate(handle);
    lv2Descriptor()->cleanup(handle);
  }
};

void setPerFrame(benchmark::State& state, int64_t frames) {
  state.counters["per_frame"] = benchmark::Counter(
      static_cast<double>(frames),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void lv2Run(benchmark::State& state, int32_t frames) {
  Signal& signal = sharedSignal();
  Lv2Instance lv2(signal);
  const LV2_Descriptor* d = lv2Descriptor();
  for (auto _ : state) {
    d->run(lv2.handle, static_cast<uint32_t>(frames));
    benchmark::ClobberMemory();
  }
  setPerFrame(state, frames);
}

// Host sync at 64-frame blocks, the transport rolling, a time:Position at the start of every block
// as hosts send it; with `tempoEveryBlock` the tempo changes from each block to the next.
void lv2Sync(benchmark::State& state, bool tempoEveryBlock) {
  constexpr uint32_t kFrames = 64;
  constexpr std::size_t kBlocks = 4096;  // then the song loops back to its start
  constexpr std::size_t kSlot = 32;      // 8-byte words per block's sequence
  Signal& signal = sharedSignal();
  UridMap urids;
  Lv2Instance lv2(signal, urids.feature());
  std::vector<uint64_t> sequences(kBlocks * kSlot);
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, urids.map());
  for (std::size_t b = 0; b < kBlocks; ++b) {
    const double bpm = tempoEveryBlock && b % 2 ? 126.0 : 120.0;
    const auto frame = static_cast<int64_t>(b * kFrames);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(&sequences[b * kSlot]), kSlot * 8);
    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, urids(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, urids(LV2_TIME__frame));
    lv2_atom_forge_long(&forge, frame);
    lv2_atom_forge_key(&forge, urids(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, 1.0f);
    lv2_atom_forge_key(&forge, urids(LV2_TIME__beat));
    lv2_atom_forge_double(&forge, static_cast<double>(frame) * 120.0 / (60.0 * 44100.0));
    lv2_atom_forge_key(&forge, urids(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge, static_cast<float>(bpm));
    lv2_atom_forge_pop(&forge, &object);
    lv2_atom_forge_pop(&forge, &sequence);
  }
  const LV2_Descriptor* d = lv2Descriptor();
  std::size_t b = 0;
  for (auto _ : state) {
    d->connect_port(lv2.handle, 4, &sequences[b * kSlot]);
    d->run(lv2.handle, kFrames);
    b = b + 1 == kBlocks ? 0 : b + 1;
    benchmark::ClobberMemory();
  }
  setPerFrame(state, kFrames);
}

void vstProcessReplacing(benchmark::State& state, int32_t frames) {
  Signal& signal = sharedSignal();
  static const tfhost::Module module(TF_MODULE_PATH);
  std::unique_ptr<tfhost::Effect> effect = module.instantiate();
  effect->open();
  effect->setSampleRate(44100.0f);
  effect->setBlockSize(kMaxBlock);
  const auto ports = portDefaults();
  effect->setParameter(kTempo, params::tempoValue(ports[kTempo]));
  effect->resume();
  AEffect* record = effect->record();
  for (auto _ : state) {
    record->processReplacing(record, signal.in, signal.out, frames);
    benchmark::ClobberMemory();
  }
  setPerFrame(state, frames);
}

// Prints the usual table, then the ratios of median (or single-run) figures.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (single || (aggregate && run.aggregate_name == "median"))
        medians[run.run_name.function_name] = run.GetAdjustedCPUTime();
      if (single || (aggregate && run.aggregate_name == "min"))
        minima[run.run_name.function_name] = run.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ratio = [this](const char* a, const char* b) {
      const auto of = [a, b](const std::map<std::string, double>& times) {
        const auto x = times.find(a), y = times.find(b);
        return x == times.end() || y == times.end() || y->second == 0.0 ? 0.0
                                                                        : x->second / y->second;
      };
      std::printf("%-56s %8.3f %8.3f\n", (std::string(a) + " / " + b).c_str(), of(medians),
                  of(minima));
    };
    std::printf("\n%-56s %8s %8s\n", "ratios of CPU time in this run", "medians", "minima");
    ratio("lv2/run/256", "vst/processReplacing/256");
    ratio("lv2/sync/tempo-every-block/64", "lv2/sync/steady/64");
  }

 private:
  std::map<std::string, double> medians, minima;
};

}  // namespace

int main(int argc, char** argv) {
  const auto minimum = [](const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
  };
  benchmark::RegisterBenchmark("vst/processReplacing/256", vstProcessReplacing, 256)
      ->ComputeStatistics("min", minimum);
  benchmark::RegisterBenchmark("lv2/run/256", lv2Run, 256)->ComputeStatistics("min", minimum);
  benchmark::RegisterBenchmark("lv2/sync/steady/64", lv2Sync, false)
      ->ComputeStatistics("min", minimum);
  benchmark::RegisterBenchmark("lv2/sync/tempo-every-block/64", lv2Sync, true)
      ->ComputeStatistics("min", minimum);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
