// Writes the bundle's Turtle from the parameter description and the factory presets, so that the
// ports a host sees and the presets it lists come from the same tables as the effect itself.
//
//   tf_lv2_ttl BUNDLE_DIR BINARY_NAME MINOR_VERSION MICRO_VERSION
//
// writes BUNDLE_DIR/manifest.ttl, BUNDLE_DIR/TempoFlanger.ttl and BUNDLE_DIR/presets.ttl.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "flanger/parameters.h"
#include "flanger/presets.h"
#include "lv2/ports.h"

namespace {

// The prefix block opens each of the three files and ends with a blank line. The rdf prefix is not
// in it: only the plug-in's own file uses rdf:value, so pluginTtl adds it there.
const char* const kPrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix time: <http://lv2plug.in/ns/ext/time#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The shortest decimal that reads back as the same double, always with a decimal point, so that
// Turtle reads it as a decimal rather than an integer.
std::string number(double x) {
  // std::to_chars with no format gives the shortest text that reads back to the same double.
  // Sixty-four characters is more than any double needs.
  char text[64];
  const auto result = std::to_chars(text, text + sizeof(text), x);
  std::string s(text, result.ptr);
  // Only text with neither a point nor an exponent gets ".0": 120 becomes "120.0", 0.5 stays
  // "0.5", and 1e+20 stays as it is.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A host-facing parameter name without the padding the VST 2 module gives it.
std::string trimmed(const char* text) {
  // Only space characters are stripped, from both ends. "  Tempo " gives "Tempo", and a name of
  // spaces alone, or an empty one, gives an empty string.
  std::string s(text);
  const auto first = s.find_first_not_of(' ');
  const auto last = s.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
}

// A null result, for Shape and for any unit not listed, makes controlPort leave out the units:unit
// line.
const char* unitOf(params::Unit unit) {
  switch (unit) {
    case params::Unit::Bpm:
      return "units:bpm";
    case params::Unit::Notes:
      return "units:beat";
    case params::Unit::Percent:
      return "units:pc";
    case params::Unit::Decibels:
      return "units:db";
    case params::Unit::Shape:
    default:
      return nullptr;
  }
}

std::string controlPort(const params::Parameter& p) {
  std::ostringstream out;
  // The same offset the plug-in uses: parameter index 0 goes to port kFirstParamPort, and each
  // parameter follows in turn.
  const uint32_t index = tflv2::kFirstParamPort + static_cast<uint32_t>(p.index);
  // Every line but the last ends in " ;", so each optional part below starts with " ;\n". The
  // caller writes the closing bracket.
  out << "    a lv2:InputPort, lv2:ControlPort ;\n"
      << "    lv2:index " << index << " ;\n"
      << "    lv2:symbol " << quoted(p.symbol) << " ;\n"
      << "    lv2:name " << quoted(trimmed(p.name)) << " ;\n"
      << "    lv2:default " << number(p.naturalDefault) << " ;\n"
      << "    lv2:minimum " << number(p.naturalMin) << " ;\n"
      << "    lv2:maximum " << number(p.naturalMax);
  if (const char* unit = unitOf(p.unit)) out << " ;\n    units:unit " << unit;
  // The scale points' values are whole note counts written with ".0", so that they read as
  // decimals. A count of 1 is labelled "1 note" and any other count "N notes".
  if (p.index == kResolution) {
    out << " ;\n    lv2:portProperty lv2:integer, lv2:enumeration ;\n    lv2:scalePoint";
    for (int32_t k = 0; k < params::kNumResolutionBands; ++k) {
      const uint32_t notes = params::kResolutionNotes[static_cast<std::size_t>(k)];
      out << (k == 0 ? " " : ", ") << "[ rdfs:label \"" << notes
          << (notes == 1 ? " note" : " notes") << "\" ; rdf:value " << notes << ".0 ]";
    }
  } else if (p.index == kWaveform) {
    out << " ;\n    lv2:portProperty lv2:integer, lv2:enumeration ;\n    lv2:scalePoint";
    // Scale point k carries the shape's index. portToParam rounds the port's value to that same
    // index.
    for (int32_t k = 0; k < params::kNumShapes; ++k) {
      out << (k == 0 ? " " : ", ") << "[ rdfs:label "
          << quoted(tflv2::kShapeLabels[static_cast<std::size_t>(k)]) << " ; rdf:value " << k
          << ".0 ]";
    }
  } else if (p.index == kModAmount) {
    out << " ;\n    rdfs:comment \"0 switches the sweep off.\"";
  } else if (p.index == kBoost) {
    out << " ;\n    rdfs:comment \"Output gain; the minimum is silence.\"";
  }
  return out.str();
}

std::string pluginTtl(int minor, int micro) {
  std::ostringstream out;
  // The rdf prefix is added here for the scale points. The port list opens with the four audio
  // ports and the time port, which needs no URID beyond urid:map.
  out << kPrefixes << "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n"
      << "<" << tflv2::kPluginUri << ">\n"
      << "    a lv2:Plugin, lv2:FlangerPlugin ;\n"
      << "    doap:name \"TempoFlanger\" ;\n"
      << "    doap:license <" << tflv2::kLicenseUri << "> ;\n"
      << "    rdfs:comment \"A stereo flanger whose sweep is locked to a musical tempo: the "
         "host's, or the one set on the Tempo control.\" ;\n"
      << "    lv2:minorVersion " << minor << " ;\n"
      << "    lv2:microVersion " << micro << " ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable, urid:map ;\n"
      << "    lv2:port [\n"
      << "    a lv2:InputPort, lv2:AudioPort ;\n    lv2:index 0 ;\n"
      << "    lv2:symbol \"in_l\" ;\n    lv2:name \"Left In\"\n  ], [\n"
      << "    a lv2:InputPort, lv2:AudioPort ;\n    lv2:index 1 ;\n"
      << "    lv2:symbol \"in_r\" ;\n    lv2:name \"Right In\"\n  ], [\n"
      << "    a lv2:OutputPort, lv2:AudioPort ;\n    lv2:index 2 ;\n"
      << "    lv2:symbol \"out_l\" ;\n    lv2:name \"Left Out\"\n  ], [\n"
      << "    a lv2:OutputPort, lv2:AudioPort ;\n    lv2:index 3 ;\n"
      << "    lv2:symbol \"out_r\" ;\n    lv2:name \"Right Out\"\n  ], [\n"
      << "    a lv2:InputPort, atom:AtomPort ;\n    lv2:index 4 ;\n"
      << "    lv2:symbol \"time\" ;\n    lv2:name \"Song Position\" ;\n"
      << "    atom:bufferType atom:Sequence ;\n    atom:supports time:Position ;\n"
      << "    lv2:portProperty lv2:connectionOptional\n  ]";
  // Each parameter's block is preceded by ", [", which continues the lv2:port list that the time
  // port's "]" left open.
  for (const params::Parameter& p : params::kParameters)
    out << ", [\n" << controlPort(p) << "\n  ]";
  // The host_sync block's default of 1.0 matches the value the plug-in gives an unconnected
  // host_sync port. The " ." at its end closes the plug-in's statement.
  out << ", [\n"
      << "    a lv2:InputPort, lv2:ControlPort ;\n"
      << "    lv2:index " << tflv2::kHostSyncPort << " ;\n"
      << "    lv2:symbol \"host_sync\" ;\n    lv2:name \"Host Sync\" ;\n"
      << "    lv2:default 1.0 ;\n    lv2:minimum 0.0 ;\n    lv2:maximum 1.0 ;\n"
      << "    lv2:portProperty lv2:toggled ;\n"
      << "    rdfs:comment \"Follow the host's tempo and song position.\"\n  ] .\n";
  return out.str();
}

// A preset's value of each control port, in the port's own units.
double presetPortValue(const params::Preset& preset, ParamIndex index) {
  // The default case covers kBoost and any other index. A shape is written as its integer index,
  // so the second shape gives 1.0 after number().
  switch (index) {
    case kTempo:
      return preset.bpm;
    case kResolution:
      return static_cast<double>(preset.notes);
    case kSend:
      return preset.send;
    case kDepth:
      return preset.depth;
    case kModAmount:
      return preset.modAmount;
    case kWaveform:
      return static_cast<double>(static_cast<int32_t>(preset.shape));
    case kStereo:
      return preset.stereo;
    case kBoost:
    default:
      return preset.boostDb;
  }
}

std::string presetsTtl() {
  std::ostringstream out;
  out << kPrefixes;
  bool first = true;
  for (const params::Preset& preset : params::kPresets) {
    // There is a blank line between presets but none before the first, since kPrefixes already
    // ends with one.
    if (!first) out << "\n";
    first = false;
    out << "<" << tflv2::presetUri(preset) << ">\n"
        << "    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << tflv2::kPluginUri << "> ;\n"
        << "    rdfs:label " << quoted(preset.label) << " ;\n"
        << "    lv2:port";
    for (const params::Parameter& p : params::kParameters) {
      // The separator is chosen by p.index == 0, so the first parameter, index 0, follows
      // "lv2:port" with a space and every later one with ", ".
      out << (p.index == 0 ? " " : ", ") << "[\n        lv2:symbol " << quoted(p.symbol)
          << " ;\n        pset:value " << number(presetPortValue(preset, p.index)) << "\n    ]";
    }
    // Every preset stores host_sync as 1.0, so choosing a preset turns host sync on.
    out << ", [\n        lv2:symbol \"host_sync\" ;\n        pset:value 1.0\n    ] .\n";
  }
  return out.str();
}

std::string manifestTtl(const std::string& binary) {
  std::ostringstream out;
  // The binary name is written into the IRI as given, relative to the bundle. The seeAlso links
  // point at the other two files, written into the same directory.
  out << kPrefixes << "<" << tflv2::kPluginUri << ">\n"
      << "    a lv2:Plugin ;\n"
      << "    lv2:binary <" << binary << "> ;\n"
      << "    rdfs:seeAlso <TempoFlanger.ttl> .\n";
  for (const params::Preset& preset : params::kPresets) {
    out << "\n<" << tflv2::presetUri(preset) << ">\n"
        << "    a pset:Preset ;\n"
        << "    lv2:appliesTo <" << tflv2::kPluginUri << "> ;\n"
        << "    rdfs:seeAlso <presets.ttl> .\n";
  }
  return out.str();
}

bool write(const std::string& path, const std::string& text) {
  // The file is opened for binary output and truncated, so each run replaces the file whole.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  // The stream is checked after close, so a failed open, a failed write and a failed final flush
  // are all reported.
  if (!file) {
    std::fprintf(stderr, "tf_lv2_ttl: cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    // A wrong argument count exits with 2, which keeps it apart from the 1 of a failed write.
    std::fprintf(stderr, "usage: tf_lv2_ttl BUNDLE_DIR BINARY_NAME MINOR_VERSION MICRO_VERSION\n");
    return 2;
  }
  const std::string dir = argv[1];
  // atoi turns text that is not a number into 0.
  const int minor = std::atoi(argv[3]);
  const int micro = std::atoi(argv[4]);
  // The && chain stops at the first failed write, so no later file is written.
  const bool ok = write(dir + "/manifest.ttl", manifestTtl(argv[2])) &&
                  write(dir + "/TempoFlanger.ttl", pluginTtl(minor, micro)) &&
                  write(dir + "/presets.ttl", presetsTtl());
  return ok ? 0 : 1;
}
