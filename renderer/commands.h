// The renderer's two commands, behind the command-line parsing of main.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/parameters.h"

namespace tfrender {

constexpr int32_t kDefaultBlockFrames = 512;
constexpr int32_t kMaxBlockFrames = 65536;
constexpr double kMaxTailSeconds = 3600.0;

struct RenderOptions {
  std::vector<std::string> inputs;  // none: the built-in demo
  std::string output;               // a file, or with several inputs a folder
  std::string format;               // with a folder: every output's type (wav, flac...)
  bool bpmAuto = false;             // each input's own tempo
  std::string plot;                 // a PNG file, or with a folder as output a folder
  std::string plotSize;             // WxH
  std::string plugin;               // empty: the module beside the command
  ParameterRequest parameters;
  int32_t blockFrames = kDefaultBlockFrames;
  double tailSeconds = 0.0;
  bool forceFloat = false;
  bool quiet = false;
};

// Each throws RenderError or tfhost::HostError on failure; a failed render leaves no output file
// behind and an existing one untouched. runRender returns the command's exit status: with
// several inputs, each failure is reported on its own line and the others still render.
int runRender(const RenderOptions& options);
void runInfo(const std::string& plugin);

}  // namespace tfrender
