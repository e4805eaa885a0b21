// The LV2 bundle as hosts read it: its Turtle through lilv checked against the parameter
// description and the preset table, Debian's validator over it, and lv2info's listing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "flanger/parameters.h"
#include "flanger/presets.h"
#include "tests/lv2/lv2_host.h"

namespace {

using tflv2test::Node;
using tflv2test::World;

// Namespace prefixes; the helpers below append a local name to them, so kLv2 plus "AudioPort"
// gives the full class URI that lilv compares against.
const char* const kLv2 = "http://lv2plug.in/ns/lv2core#";
const char* const kAtom = "http://lv2plug.in/ns/ext/atom#";
const char* const kUnits = "http://lv2plug.in/ns/extensions/units#";
const char* const kPset = "http://lv2plug.in/ns/ext/presets#";

// The Node returned here is a temporary that lives until the end of the full expression, so calls
// written as uri(...).get() hand lilv a node that exists for the whole call.
Node uri(const std::string& text) { return World::get().uri(text.c_str()); }
const LilvPlugin* plugin() { return World::get().plugin(); }
// Port indices follow tflv2test's layout: audio ports 0 to 3, the time port at kTime, and the
// parameters from kFirstControl onward.
const LilvPort* port(uint32_t index) { return lilv_plugin_get_port_by_index(plugin(), index); }

// Every value of `predicate` on a port, as URI or literal strings.
std::set<std::string> portValues(uint32_t index, const std::string& predicate) {
  // A std::set removes duplicates and sorts the values, so comparisons do not depend on the order
  // lilv returns them in. The Waveform unit check below expects this set to be empty for a port
  // without the predicate.
  std::set<std::string> values;
  LilvNodes* nodes = lilv_port_get_value(plugin(), port(index), uri(predicate).get());
  LILV_FOREACH(nodes, i, nodes) { values.insert(lilv_node_as_string(lilv_nodes_get(nodes, i))); }
  // lilv_port_get_value hands back a new collection that belongs to the caller, so it is freed
  // once its strings have been copied out.
  lilv_nodes_free(nodes);
  return values;
}

bool portIs(uint32_t index, const std::string& kind) {
  // kind is a local name in the LV2 core namespace, for example "InputPort".
  return lilv_port_is_a(plugin(), port(index), uri(std::string(kLv2) + kind).get());
}

bool hasProperty(uint32_t index, const std::string& property) {
  return lilv_port_has_property(plugin(), port(index), uri(std::string(kLv2) + property).get());
}

// Strips spaces at both ends, so a parameter name such as "  Depth " compares equal to the port
// name "Depth" that lilv reports.
std::string trimmed(const char* text) {
  std::string s(text);
  const auto first = s.find_first_not_of(' ');
  const auto last = s.find_last_not_of(' ');
  return s.substr(first, last - first + 1);
}

std::string symbolOf(uint32_t index) {
  return lilv_node_as_string(lilv_port_get_symbol(plugin(), port(index)));
}

struct Range {
  float def, min, max;
};
Range rangeOf(uint32_t index) {
  LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
  // lilv_port_get_range gives three new nodes owned by the caller. They are turned into floats
  // first and only then freed.
  lilv_port_get_range(plugin(), port(index), &def, &min, &max);
  const Range range{lilv_node_as_float(def), lilv_node_as_float(min), lilv_node_as_float(max)};
  lilv_node_free(def);
  lilv_node_free(min);
  lilv_node_free(max);
  return range;
}

// value -> label of a port's scale points.
std::vector<std::pair<float, std::string>> scalePoints(uint32_t index) {
  std::vector<std::pair<float, std::string>> points;
  LilvScalePoints* all = lilv_port_get_scale_points(plugin(), port(index));
  LILV_FOREACH(scale_points, i, all) {
    const LilvScalePoint* point = lilv_scale_points_get(all, i);
    points.emplace_back(lilv_node_as_float(lilv_scale_point_get_value(point)),
                        lilv_node_as_string(lilv_scale_point_get_label(point)));
  }
  lilv_scale_points_free(all);
  // Sorting by value (and then by label) makes the result independent of the order in the Turtle,
  // so it can be compared with a vector built in ascending order.
  std::sort(points.begin(), points.end());
  return points;
}

// Takes over a collection that a lilv call has just returned, and frees it after copying each
// node's string into a sorted set.
std::set<std::string> asStrings(LilvNodes* nodes) {
  std::set<std::string> strings;
  LILV_FOREACH(nodes, i, nodes) { strings.insert(lilv_node_as_string(lilv_nodes_get(nodes, i))); }
  lilv_nodes_free(nodes);
  return strings;
}

TEST(Lv2Bundle, NamesThePluginItsClassLicenceVersionAndFeatures) {
  Node name(lilv_plugin_get_name(plugin()));
  EXPECT_STREQ(lilv_node_as_string(name.get()), "TempoFlanger");
  EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin()))),
               (std::string(kLv2) + "FlangerPlugin").c_str());
  EXPECT_EQ(
      asStrings(lilv_plugin_get_value(plugin(), uri("http://usefulinc.com/ns/doap#license").get())),
      std::set<std::string>{"https://spdx.org/licenses/GPL-3.0-or-later"});
  EXPECT_EQ(
      asStrings(lilv_plugin_get_value(plugin(), uri(std::string(kLv2) + "minorVersion").get())),
      std::set<std::string>{std::to_string(TF_VERSION_MINOR)});
  EXPECT_EQ(
      asStrings(lilv_plugin_get_value(plugin(), uri(std::string(kLv2) + "microVersion").get())),
      std::set<std::string>{std::to_string(TF_VERSION_PATCH)});
  // Nothing required: Debian's lv2apply gives no features at all.
  EXPECT_TRUE(asStrings(lilv_plugin_get_required_features(plugin())).empty());
  // Both features are optional, which lets a host with no URID map load the plug-in. Equality with
  // the set also rules out any extra optional feature.
  EXPECT_EQ(asStrings(lilv_plugin_get_optional_features(plugin())),
            (std::set<std::string>{std::string(kLv2) + "hardRTCapable",
                                   "http://lv2plug.in/ns/ext/urid#map"}));
  // The port count must match the test host's layout exactly, so a port added to the Turtle
  // without the host knowing of it fails here.
  EXPECT_EQ(lilv_plugin_get_num_ports(plugin()), tflv2test::kNumPorts);
}

TEST(Lv2Bundle, DescribesTheAudioAndTimePorts) {
  const struct {
    uint32_t index;
    const char* symbol;
    bool input;
  } audio[] = {{0, "in_l", true}, {1, "in_r", true}, {2, "out_l", false}, {3, "out_r", false}};
  for (const auto& a : audio) {
    SCOPED_TRACE(a.symbol);
    EXPECT_EQ(symbolOf(a.index), a.symbol);
    EXPECT_TRUE(portIs(a.index, "AudioPort"));
    EXPECT_TRUE(portIs(a.index, a.input ? "InputPort" : "OutputPort"));
  }
  // The time port is an atom sequence input that a host may leave unconnected
  // (connectionOptional). It declares that it accepts time:Position objects.
  const uint32_t time = tflv2test::kTime;
  EXPECT_EQ(symbolOf(time), "time");
  EXPECT_TRUE(portIs(time, "InputPort"));
  EXPECT_TRUE(lilv_port_is_a(plugin(), port(time), uri(std::string(kAtom) + "AtomPort").get()));
  EXPECT_TRUE(hasProperty(time, "connectionOptional"));
  EXPECT_EQ(portValues(time, std::string(kAtom) + "bufferType"),
            std::set<std::string>{std::string(kAtom) + "Sequence"});
  EXPECT_EQ(portValues(time, std::string(kAtom) + "supports"),
            std::set<std::string>{"http://lv2plug.in/ns/ext/time#Position"});
}

// Each parameter's port: index, symbol, name, natural range and default, unit and properties,
// all as the parameter description gives them.
TEST(Lv2Bundle, ControlPortsFollowTheParameterDescription) {
  // Units are given in parameter index order. Waveform has no unit (nullptr), so its port must
  // have no units:unit value at all.
  const char* const units[] = {"bpm", "beat", "pc", "pc", "pc", nullptr, "pc", "db"};
  for (const params::Parameter& p : params::kParameters) {
    // A parameter's control port index is kFirstControl plus the parameter's index.
    const uint32_t index = tflv2test::kFirstControl + static_cast<uint32_t>(p.index);
    SCOPED_TRACE(p.symbol);
    EXPECT_EQ(symbolOf(index), p.symbol);
    Node name(lilv_port_get_name(plugin(), port(index)));
    EXPECT_EQ(lilv_node_as_string(name.get()), trimmed(p.name));
    EXPECT_TRUE(portIs(index, "ControlPort"));
    EXPECT_TRUE(portIs(index, "InputPort"));
    const Range range = rangeOf(index);
    // These are exact float comparisons: the table's natural values, cast to float, must equal
    // what lilv reads from the Turtle.
    EXPECT_EQ(range.def, static_cast<float>(p.naturalDefault));
    EXPECT_EQ(range.min, static_cast<float>(p.naturalMin));
    EXPECT_EQ(range.max, static_cast<float>(p.naturalMax));
    const std::string unit = units[p.index] ? std::string(kUnits) + units[p.index] : "";
    EXPECT_EQ(portValues(index, std::string(kUnits) + "unit"),
              unit.empty() ? std::set<std::string>{} : std::set<std::string>{unit});
    // Resolution and Waveform, and only those two, must have both the integer and the enumeration
    // properties.
    const bool enumerated = p.index == kResolution || p.index == kWaveform;
    EXPECT_EQ(hasProperty(index, "integer"), enumerated);
    EXPECT_EQ(hasProperty(index, "enumeration"), enumerated);
  }
  // These values are stated outright, not taken from the table, so a change in the table also
  // fails here. The Boost maximum is 20·log10(4) ≈ 12.0412 dB, so it is compared with a tolerance.
  EXPECT_EQ(rangeOf(tflv2test::kTempo).def, 120.0f);
  EXPECT_EQ(rangeOf(tflv2test::kBoost).min, -60.0f);
  EXPECT_NEAR(rangeOf(tflv2test::kBoost).max, 12.0412f, 1e-4f);

  // host_sync is a toggle from 0 to 1 whose default is on.
  const uint32_t sync = tflv2test::kHostSync;
  EXPECT_EQ(symbolOf(sync), "host_sync");
  EXPECT_TRUE(hasProperty(sync, "toggled"));
  const Range syncRange = rangeOf(sync);
  EXPECT_EQ(syncRange.def, 1.0f);
  EXPECT_EQ(syncRange.min, 0.0f);
  EXPECT_EQ(syncRange.max, 1.0f);
}

TEST(Lv2Bundle, ResolutionAndWaveformListTheirChoices) {
  std::vector<std::pair<float, std::string>> notes;
  // Labels use the singular only for one: 1 gives "1 note", 8 gives "8 notes".
  for (uint32_t n : params::kResolutionNotes)
    notes.emplace_back(static_cast<float>(n), std::to_string(n) + (n == 1 ? " note" : " notes"));
  EXPECT_EQ(scalePoints(tflv2test::kResolution), notes);
  const std::vector<std::pair<float, std::string>> shapes{
      {0.0f, "Sine"}, {1.0f, "Triangle"}, {2.0f, "Sawtooth"}};
  EXPECT_EQ(scalePoints(tflv2test::kWaveform), shapes);
}

// Every preset of the table, under its URI and label, with each port's value in natural units and
// host sync on; and nothing else.
TEST(Lv2Bundle, PresetsFollowThePresetTable) {
  LilvWorld* world = World::get().world();
  Node presetClass = uri(std::string(kPset) + "Preset");
  // Presets are found as resources related to the plug-in. Loading each one brings its statements
  // into the world, and the lookups below see only what has been loaded.
  LilvNodes* related = lilv_plugin_get_related(plugin(), presetClass.get());
  std::set<std::string> found;
  LILV_FOREACH(nodes, i, related) {
    const LilvNode* preset = lilv_nodes_get(related, i);
    found.insert(lilv_node_as_uri(preset));
    lilv_world_load_resource(world, preset);
  }
  lilv_nodes_free(related);
  // Equal counts, together with each table URI being found below, mean the bundle holds exactly
  // the presets of the table.
  ASSERT_EQ(found.size(), params::kPresets.size());

  Node label = uri("http://www.w3.org/2000/01/rdf-schema#label");
  Node portPredicate = uri(std::string(kLv2) + "port");
  Node symbolPredicate = uri(std::string(kLv2) + "symbol");
  Node valuePredicate = uri(std::string(kPset) + "value");
  for (const params::Preset& preset : params::kPresets) {
    // A preset's URI is the plug-in URI followed by "#preset-" and the preset's symbol.
    const std::string presetUri = std::string(tflv2test::kUri) + "#preset-" + preset.symbol;
    SCOPED_TRACE(presetUri);
    ASSERT_EQ(found.count(presetUri), 1u);
    Node subject = uri(presetUri);
    EXPECT_EQ(asStrings(lilv_world_find_nodes(world, subject.get(), label.get(), nullptr)),
              std::set<std::string>{preset.label});
    std::map<std::string, float> values;
    LilvNodes* ports = lilv_world_find_nodes(world, subject.get(), portPredicate.get(), nullptr);
    // Each lv2:port node of a preset carries a symbol and a pset:value. A node missing either one
    // is left out, so it shows up as a missing key in the map comparison.
    LILV_FOREACH(nodes, i, ports) {
      const LilvNode* p = lilv_nodes_get(ports, i);
      LilvNode* symbol = lilv_world_get(world, p, symbolPredicate.get(), nullptr);
      LilvNode* value = lilv_world_get(world, p, valuePredicate.get(), nullptr);
      if (symbol && value) values[lilv_node_as_string(symbol)] = lilv_node_as_float(value);
      lilv_node_free(symbol);
      lilv_node_free(value);
    }
    lilv_nodes_free(ports);
    // Host sync appears as a ninth port value, fixed at 1 in every preset. Because the whole map
    // is compared, an extra port value fails too.
    const std::map<std::string, float> expected{
        {"tempo", static_cast<float>(preset.bpm)},
        {"resolution", static_cast<float>(preset.notes)},
        {"send", static_cast<float>(preset.send)},
        {"depth", static_cast<float>(preset.depth)},
        {"mod_amount", static_cast<float>(preset.modAmount)},
        {"waveform", static_cast<float>(static_cast<int32_t>(preset.shape))},
        {"stereo", static_cast<float>(preset.stereo)},
        {"boost", static_cast<float>(preset.boostDb)},
        {"host_sync", 1.0f}};
    EXPECT_EQ(values, expected);
  }
}

// The table itself: names unique, notes on the list, values inside the ports' ranges, and a
// "default" equal to the port defaults.
TEST(Lv2Bundle, PresetTableIsConsistent) {
  std::set<std::string> symbols, labels;
  for (const params::Preset& preset : params::kPresets) {
    SCOPED_TRACE(preset.symbol);
    // insert(...).second is false for a symbol or label already seen, so a duplicate fails.
    EXPECT_TRUE(symbols.insert(preset.symbol).second);
    EXPECT_TRUE(labels.insert(preset.label).second);
    // The check takes a non-negative band to mean that the note count is one of the resolution
    // choices.
    EXPECT_GE(params::resolutionBandOfNotes(preset.notes), 0);
    // Values are in parameter index order, so natural[p.index] lines up with each Parameter. The
    // shape enum goes through int32_t to become its list value.
    const double natural[] = {
        preset.bpm,       static_cast<double>(preset.notes),
        preset.send,      preset.depth,
        preset.modAmount, static_cast<double>(static_cast<int32_t>(preset.shape)),
        preset.stereo,    preset.boostDb};
    for (const params::Parameter& p : params::kParameters) {
      EXPECT_GE(natural[p.index], p.naturalMin) << p.symbol;
      EXPECT_LE(natural[p.index], p.naturalMax) << p.symbol;
    }
  }
  // The "default" preset must match the port defaults field by field, after conversion to float.
  const params::Preset* def = params::findPreset("default");
  ASSERT_NE(def, nullptr);
  const auto defaults = tflv2test::portDefaults();
  EXPECT_EQ(static_cast<float>(def->bpm), defaults[kTempo]);
  EXPECT_EQ(static_cast<float>(def->notes), defaults[kResolution]);
  EXPECT_EQ(static_cast<float>(def->send), defaults[kSend]);
  EXPECT_EQ(static_cast<float>(def->depth), defaults[kDepth]);
  EXPECT_EQ(static_cast<float>(def->modAmount), defaults[kModAmount]);
  EXPECT_EQ(static_cast<float>(static_cast<int32_t>(def->shape)), defaults[kWaveform]);
  EXPECT_EQ(static_cast<float>(def->stereo), defaults[kStereo]);
  EXPECT_EQ(static_cast<float>(def->boostDb), defaults[kBoost]);
}

// Runs a shell command; its standard output and exit status.
std::pair<std::string, int> runCommand(const std::string& command) {
  std::string output;
  // Standard error is redirected into the pipe, so the output returned also contains the tool's
  // error messages. A failed popen is reported as status -1.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return {"", -1};
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
    output.append(buffer, n);
  // pclose returns the command's wait status, which is 0 only when the command exited normally
  // with code 0.
  return {output, pclose(pipe)};
}

TEST(Lv2Bundle, DebianValidatorFindsNoError) {
  const std::string dir = TF_LV2_BUNDLE;
  // All three Turtle files of the bundle are validated together.
  const auto [output, status] = runCommand("lv2_validate " + dir + "/manifest.ttl " + dir +
                                           "/TempoFlanger.ttl " + dir + "/presets.ttl");
  EXPECT_EQ(status, 0) << output;
  // A zero exit status is not enough on its own: the summary must report no errors, and the output
  // must not contain the word "warning" anywhere.
  EXPECT_NE(output.find("Found 0 errors"), std::string::npos) << output;
  EXPECT_EQ(output.find("warning"), std::string::npos) << output;
}

TEST(Lv2Bundle, Lv2infoListsPortsUnitsScalePointsAndPresets) {
  const auto [output, status] =
      runCommand("LV2_PATH=" TF_LV2_PATH ":/usr/lib/lv2 lv2info " + std::string(tflv2test::kUri));
  ASSERT_EQ(status, 0) << output;
  // Each line is matched as a substring of the output, including lv2info's column padding, so a
  // change in that spacing fails the test. The order of the lines is not checked.
  std::vector<std::string> expected{"Name:              TempoFlanger",
                                    "Class:             Flanger Plugin",
                                    "Symbol:      host_sync",
                                    "Symbol:      time",
                                    "Minimum:     60.000000",
                                    "Maximum:     200.000000",
                                    "Default:     120.000000",
                                    "Minimum:     -60.000000",
                                    "Maximum:     12.041200",
                                    "1.0 = \"1 note\"",
                                    "96.0 = \"96 notes\"",
                                    "2.0 = \"Sawtooth\""};
  for (const params::Parameter& p : params::kParameters)
    expected.push_back(std::string("Symbol:      ") + p.symbol);
  for (const params::Preset& preset : params::kPresets)
    expected.push_back(std::string("         ") + preset.label);
  for (const std::string& text : expected)
    EXPECT_NE(output.find(text), std::string::npos) << "missing: " << text << "\n" << output;
}

// cmake --install puts the bundle, binary and Turtle, in <prefix>/lib/lv2/TempoFlanger.lv2, where
// lv2info finds it (the install's lv2 component alone here: the rest of the build may not be made).
TEST(Lv2Bundle, InstallsIntoLibLv2) {
  // mkdtemp rewrites the XXXXXX part in place, so the template must be a writable array rather
  // than a pointer to a string literal.
  char prefix[] = "/tmp/tf-lv2-install-XXXXXX";
  ASSERT_NE(mkdtemp(prefix), nullptr);
  const std::string dir = std::string(prefix) + "/lib/lv2/TempoFlanger.lv2";
  const auto [installed, status] = runCommand(
      std::string("\"" TF_CMAKE "\" --install \"" TF_BINARY_DIR "\" --component lv2 --prefix ") +
      prefix);
  ASSERT_EQ(status, 0) << installed;
  // All three Turtle files and the shared object must be readable in the installed bundle.
  for (const char* file : {"manifest.ttl", "TempoFlanger.ttl", "presets.ttl", "TempoFlanger.so"})
    EXPECT_EQ(access((dir + "/" + file).c_str(), R_OK), 0) << file;
  const auto [info, infoStatus] = runCommand("LV2_PATH=" + std::string(prefix) +
                                             "/lib/lv2:/usr/lib/lv2 lv2info " + tflv2test::kUri);
  EXPECT_EQ(infoStatus, 0) << info;
  // The listing must name the installed binary's path, which shows that lv2info found the
  // installed bundle through LV2_PATH.
  EXPECT_NE(info.find(dir + "/TempoFlanger.so"), std::string::npos) << info;
  runCommand(std::string("rm -rf ") + prefix);
}

}  // namespace
