// A small LV2 host on Debian's lilv, for the tests of the LV2 bundle: loads the built bundle as a
// host does (its Turtle, then its binary), gives plug-in instances with port buffers of their own,
// an optional URID map, and a forge for the sequences of the `time` port.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tflv2test {

constexpr const char* kUri = "urn:tempoflanger:flanger";

enum Port : uint32_t {
  kInLeft,
  kInRight,
  kOutLeft,
  kOutRight,
  kTime,
  kTempo,
  kResolution,
  kSend,
  kDepth,
  kModAmount,
  kWaveform,
  kStereo,
  kBoost,
  kHostSync,
  kNumPorts
};
constexpr uint32_t kFirstControl = kTempo;
constexpr uint32_t kNumControls = kNumPorts - kFirstControl;

// Owning handle of a lilv node.
struct NodeFree {
  void operator()(LilvNode* node) const { lilv_node_free(node); }
};
using Node = std::unique_ptr<LilvNode, NodeFree>;

// The lilv world with the built bundle loaded, once per test program.
class World {
 public:
  static World& get() {
    static World world;
    return world;
  }
  LilvWorld* world() const { return world_; }
  const LilvPlugin* plugin() const { return plugin_; }
  Node uri(const char* text) const { return Node(lilv_new_uri(world_, text)); }

 private:
  World() : world_(lilv_world_new()) {
    // The core vocabulary first (it names the plug-in classes), then our bundle alone.
    Node core(lilv_new_file_uri(world_, nullptr, "/usr/lib/lv2/core.lv2/"));
    lilv_world_load_bundle(world_, core.get());
    lilv_world_load_specifications(world_);
    lilv_world_load_plugin_classes(world_);
    const std::string bundle = std::string(TF_LV2_BUNDLE) + "/";
    Node bundleUri(lilv_new_file_uri(world_, nullptr, bundle.c_str()));
    lilv_world_load_bundle(world_, bundleUri.get());
    Node pluginUri = uri(kUri);
    plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), pluginUri.get());
    if (!plugin_) throw std::runtime_error("plug-in not found in " + bundle);
    // One instance lives as long as the program and keeps the binary loaded, as a host keeps it:
    // a binary that carries a static C++ runtime leaves that runtime's exception pool behind each
    // time it is unloaded, which memcheck would report once per instance.
    keeper_ = lilv_plugin_instantiate(plugin_, 48000.0, nullptr);
  }
  LilvWorld* world_;
  const LilvPlugin* plugin_ = nullptr;
  LilvInstance* keeper_ = nullptr;
};

// A URID map as hosts give one: URIs numbered from 1 in the order first asked for.
class UridMap {
 public:
  UridMap() {
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID {
      auto* self = static_cast<UridMap*>(handle);
      for (std::size_t i = 0; i < self->uris_.size(); ++i)
        if (self->uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
      self->uris_.emplace_back(uri);
      return static_cast<LV2_URID>(self->uris_.size());
    };
    feature_.URI = LV2_URID__map;
    feature_.data = &map_;
  }
  UridMap(const UridMap&) = delete;
  UridMap& operator=(const UridMap&) = delete;
  LV2_URID_Map* map() { return &map_; }
  const LV2_Feature* feature() const { return &feature_; }
  LV2_URID operator()(const char* uri) { return map_.map(map_.handle, uri); }

 private:
  LV2_URID_Map map_;
  LV2_Feature feature_;
  std::vector<std::string> uris_;
};

// The default of each control port, from the Turtle.
inline std::array<float, kNumControls> portDefaults() {
  const LilvPlugin* plugin = World::get().plugin();
  std::array<float, kNumControls> defaults{};
  for (uint32_t i = 0; i < kNumControls; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, kFirstControl + i);
    LilvNode* def = nullptr;
    lilv_port_get_range(plugin, port, &def, nullptr, nullptr);
    defaults[i] = def ? lilv_node_as_float(def) : 0.0f;
    lilv_node_free(def);
  }
  return defaults;
}

// One instance with buffers of its own: every control port connected to `controls` (set to the
// defaults), the audio ports to what each run names, the time port to `sequence` when asked.
class Instance {
 public:
  struct Options {
    bool withMap = true;          // offer urid:map
    bool connectControls = true;  // connect the control ports
    bool connectTime = true;      // connect the time port
  };

  explicit Instance(double rate) : Instance(rate, Options{}) {}
  Instance(double rate, const Options& options) : sequenceBuffer_(8192) {
    const LV2_Feature* features[] = {options.withMap ? map_.feature() : nullptr, nullptr};
    instance_ = lilv_plugin_instantiate(World::get().plugin(), rate, features);
    if (!instance_) throw std::runtime_error("instantiate failed");
    controls = portDefaults();
    if (options.connectControls) {
      for (uint32_t i = 0; i < kNumControls; ++i)
        lilv_instance_connect_port(instance_, kFirstControl + i, &controls[i]);
    }
    lv2_atom_forge_init(&forge, map_.map());
    clearSequence();
    if (options.connectTime) lilv_instance_connect_port(instance_, kTime, sequence());
  }
  ~Instance() { lilv_instance_free(instance_); }
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  void activate() { lilv_instance_activate(instance_); }
  void deactivate() { lilv_instance_deactivate(instance_); }
  void connect(uint32_t port, void* data) { lilv_instance_connect_port(instance_, port, data); }

  // Runs `frames` frames from the two inputs into the two outputs (which may be the inputs).
  void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
           uint32_t frames) {
    connect(kInLeft, const_cast<float*>(inLeft));
    connect(kInRight, const_cast<float*>(inRight));
    connect(kOutLeft, outLeft);
    connect(kOutRight, outRight);
    lilv_instance_run(instance_, frames);
  }
  void run(uint32_t frames) { lilv_instance_run(instance_, frames); }

  float& control(uint32_t port) { return controls[port - kFirstControl]; }

  // The time port's sequence: emptied, then filled through `forge` as a host fills it.
  LV2_Atom_Sequence* sequence() {
    return reinterpret_cast<LV2_Atom_Sequence*>(sequenceBuffer_.data());
  }
  void clearSequence() {
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(sequenceBuffer_.data()),
                              sequenceBuffer_.size() * sizeof(uint64_t));
    lv2_atom_forge_sequence_head(&forge, &frame_, 0);
  }
  std::size_t sequenceCapacity() const { return sequenceBuffer_.size() * sizeof(uint64_t); }

  UridMap& urids() { return map_; }
  LilvInstance* raw() const { return instance_; }

  std::array<float, kNumControls> controls{};
  LV2_Atom_Forge forge{};

 private:
  UridMap map_;
  std::vector<uint64_t> sequenceBuffer_;  // 8-byte aligned, as atoms need
  LV2_Atom_Forge_Frame frame_{};
  LilvInstance* instance_ = nullptr;
};

}  // namespace tflv2test
