/*
 * Runs the render and info commands. runRender checks the options and plans one Job per input, or
 * a single demo job. It refuses outputs or pictures that would replace an input, checks the
 * parameter request against a probe instance, and then renders every job through renderFile with
 * one shared progress bar. renderFile picks the source, tempo and output format and sets up a
 * fresh effect instance. When a picture is asked for, it also measures the sweep with a second
 * instance; it renders, then commits the output before the picture. In a batch, a failing file is
 * reported and the rest go on unless the run was interrupted, and the exit code is 1 when any file
 * failed.
 */
#include "renderer/commands.h"

#include <unistd.h>

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "host/host.h"
#include "renderer/audio_file.h"
#include "renderer/demo.h"
#include "renderer/errors.h"
#include "renderer/module_path.h"
#include "renderer/plot.h"
#include "renderer/render.h"
#include "renderer/report.h"
#include "renderer/tempo.h"

namespace tfrender {
namespace {

// The demo's own Resolution unless the user chooses one: a sweep cycle of one bar, so that four
// bars let the whole sweep be heard four times over.
constexpr uint32_t kDemoNotes = 4;

// An empty plugin value means the default module path.
std::string modulePathFor(const std::string& plugin) {
  return plugin.empty() ? defaultModulePath() : plugin;
}

// count(1, "input") gives "1 input"; count(0, "output") gives "0 outputs".
std::string count(int32_t n, const std::string& noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The renderer feeds two channels and reads two back.
void checkStereoEffect(const tfhost::Effect& effect) {
  // Runs on the module's record before open, so a module that does not fit is refused before any
  // setup.
  const AEffect& record = *effect.record();
  if (record.numInputs != 2 || record.numOutputs != 2) {
    throw RenderError("module '" + effect.modulePath() + "' has " +
                      count(record.numInputs, "input") + " and " +
                      count(record.numOutputs, "output") +
                      "; tempoflanger needs an effect with 2 inputs and 2 outputs");
  }
  if (record.processReplacing == nullptr) {
    throw RenderError("module '" + effect.modulePath() + "' offers no processReplacing");
  }
}

// The whole BPM the demo plays at: the Tempo parameter as the plug-in reads it (60 to 200 BPM
// over 0.0 to 1.0), or 120 for a module without one.
double demoBpm(tfhost::Effect& effect, const std::vector<std::string>& names) {
  // A negative index means the module has no parameter of that name.
  const int32_t tempo = findParameter(names, "Tempo");
  if (tempo < 0) return 120.0;
  const float bpm = params::tempoBpm(effect.getParameter(tempo));
  // The tempo is rounded to a whole number, so 127.6 becomes 128. A result outside the plug-in's
  // BPM range falls back to 120.
  const double whole = std::round(static_cast<double>(bpm));
  return whole >= static_cast<double>(params::kMinBpm) &&
                 whole <= static_cast<double>(params::kMaxBpm)
             ? whole
             : 120.0;
}

std::string decibels(float peak) {
  // !(peak > 0) also catches zero, negatives and NaN, none of which log10 turns into a finite
  // level.
  if (!(peak > 0.0f)) return "-inf dBFS";
  char text[32];
  // A peak of 0.5 gives 20 × log10(0.5) ≈ −6.0, printed as "-6.0 dBFS"; the + flag always prints
  // the sign.
  std::snprintf(text, sizeof text, "%+.1f dBFS", 20.0 * std::log10(static_cast<double>(peak)));
  return text;
}

void printSummary(const RenderSummary& summary, const OutputFormat& format, int sampleRate,
                  const std::string& output) {
  // The wall time is floored at one microsecond, so the real-time factor never divides by zero.
  const double audioSeconds = static_cast<double>(summary.frames) / sampleRate;
  char line[256];
  std::snprintf(line, sizeof line, "%lld frames, %.2f s of audio in %.2f s (%.1fx real time)",
                static_cast<long long>(summary.frames), audioSeconds, summary.wallSeconds,
                audioSeconds / std::max(summary.wallSeconds, 1e-6));

  std::error_code error;
  // If absolute fails, the path is shown as typed.
  const std::filesystem::path where = std::filesystem::absolute(output, error);
  std::vector<std::pair<std::string, std::string>> rows{
      {"rendered", line},
      {"output", (error ? output : where.string()) + " (" + format.description + ", " +
                     std::to_string(sampleRate) + " Hz, stereo)"}};

  std::string level = "peak " + decibels(summary.peak) + ", ";
  const std::string over = std::to_string(summary.overFullScale);
  // The wording follows the format: integer files have cut the samples beyond full scale, while
  // float and Vorbis files keep them.
  if (summary.overFullScale == 0) {
    level += "no samples above full scale";
  } else if (format.clips) {
    level += over + " samples clipped at full scale";
  } else {
    level += over + " samples above full scale, kept by the " + format.description + " file";
  }
  rows.emplace_back("level", level);
  // The hint only appears when samples were actually cut.
  if (summary.overFullScale > 0 && format.clips) {
    rows.emplace_back("hint",
                      "write float samples (--float, with .wav or .aiff), or lower 12 dB Boost "
                      "(0.25 is 0 dB) or Send");
  }
  for (const auto& [key, text] : rows) {
    // Keys are padded to 10 columns; every key here is shorter than that, the longest being
    // "rendered" at 8.
    std::cout << key << std::string(10 - key.size(), ' ') << text << '\n';
  }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// One input and where its output goes.
struct Job {
  std::string input;  // empty: the demo
  std::string output;
  std::string plot;  // empty: no picture
};

// Everything a render reports back for the summary lines. tempo is only filled with --bpm auto,
// and plot only once the picture is committed.
struct FileResult {
  RenderSummary summary;
  OutputFormat format;
  int sampleRate = 0;
  std::string tempo;  // "128 BPM (detected)", with --bpm auto
  std::string plot;   // the picture written
};

// A trailing '/' marks a folder that may still need to be created.
bool endsWithSeparator(const std::string& path) { return !path.empty() && path.back() == '/'; }

// Where each input's output goes; checks what can be checked before anything renders.
std::vector<Job> planJobs(const RenderOptions& options) {
  // With no inputs there is one demo job writing to -o; --format is refused because it only
  // renames outputs in folder mode.
  if (options.inputs.empty()) {
    if (!options.format.empty())
      throw RenderError("--format needs input files and a folder (-o DIR/)");
    // The result is unused; the call is made for its throw.
    outputMajorFormat(options.output);  // an unsupported output type fails before any work
    return {{"", options.output, options.plot}};
  }
  std::error_code error;
  const bool folder = options.inputs.size() > 1 || endsWithSeparator(options.output) ||
                      fs::is_directory(options.output, error);
  if (!folder) {
    if (!options.format.empty()) throw RenderError("--format needs a folder as output (-o DIR/)");
    outputMajorFormat(options.output);
    return {{options.inputs[0], options.output, options.plot}};
  }
  const fs::file_status status = fs::status(options.output, error);
  if (fs::exists(status) && !fs::is_directory(status)) {
    throw RenderError("output '" + options.output +
                      "' is a file; with several inputs, -o names a folder");
  }
  // A folder that does not exist yet is accepted only when written with a trailing '/'; runRender
  // creates it later.
  if (!fs::exists(status) && !endsWithSeparator(options.output)) {
    throw RenderError(
        "with several inputs, -o names a folder: an existing one, or a path ending "
        "in / to create ('" +
        options.output + "/')");
  }
  std::vector<Job> jobs;
  for (const std::string& input : options.inputs) {
    // "a/b/take.flac" with --format wav becomes "take.wav" in the output folder.
    fs::path name = fs::path(input).filename();
    // An input ending in '/' has an empty file name.
    if (name.empty()) throw RenderError("input '" + input + "' names no file");
    if (!options.format.empty()) name.replace_extension("." + options.format);
    const std::string output = (fs::path(options.output) / name).string();
    // All outputs share one folder, so comparing file names is enough: "a/x.wav" and "b/x.wav"
    // would collide.
    for (const Job& earlier : jobs) {
      if (fs::path(earlier.output).filename() == name) {
        throw RenderError("inputs '" + earlier.input + "' and '" + input +
                          "' would both be written to '" + output + "'; render them separately");
      }
    }
    std::string plot;
    if (!options.plot.empty()) {
      // The picture is named after the output's file name with .png, so "take.wav" gives "<plot
      // folder>/take.png".
      plot = (fs::path(options.plot) / fs::path(name).replace_extension(".png")).string();
      // Outputs with distinct names can still share a picture, for example "x.wav" and "x.flac"
      // both give "x.png".
      for (const Job& earlier : jobs) {
        if (earlier.plot == plot) {
          throw RenderError("inputs '" + earlier.input + "' and '" + input +
                            "' would both get the picture '" + plot + "'; render them separately");
        }
      }
    }
    jobs.push_back({input, output, plot});
  }
  if (!options.plot.empty()) {
    const fs::file_status plotStatus = fs::status(options.plot, error);
    // In folder mode --plot must also be a folder: an existing one, or a path ending in '/' that
    // is created later.
    if (fs::exists(plotStatus) ? !fs::is_directory(plotStatus) : !endsWithSeparator(options.plot)) {
      throw RenderError(
          "with several inputs, --plot names a folder: an existing one, or a path "
          "ending in / to create ('" +
          options.plot + "')");
    }
  }
  return jobs;
}

// An output or picture that is one of the inputs (by any of its names) would replace the source
// audio; a picture that is the output would replace the render.
void refuseToOverwriteInputs(const std::vector<Job>& jobs) {
  for (const Job& job : jobs) {
    for (const Job& source : jobs) {
      // The demo job has no input file to protect.
      if (source.input.empty()) continue;
      std::error_code error;
      // equivalent compares the files themselves, so hard links, symbolic links and other
      // spellings of one path all match. A path that does not exist yet never matches, and the
      // !error test keeps a failed comparison from counting.
      if (fs::equivalent(job.output, source.input, error) && !error) {
        throw RenderError("output '" + job.output + "' is the same file as input '" + source.input +
                          "'; write the output elsewhere");
      }
      if (!job.plot.empty() && fs::equivalent(job.plot, source.input, error) && !error) {
        throw RenderError("picture '" + job.plot + "' is the same file as input '" + source.input +
                          "'; write the picture elsewhere");
      }
    }
    std::error_code error;
    if (!job.plot.empty() &&
        (job.plot == job.output || (fs::equivalent(job.plot, job.output, error) && !error))) {
      throw RenderError("picture '" + job.plot + "' is the output file too; name another");
    }
  }
}

// Used to move the progress bar past a file that failed. An input that cannot be opened counts as
// 0 frames.
int64_t inputFrames(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return 0;
  sf_close(file);
  return info.frames;
}

// Sets the effect up as a host inserting it does, then the user's program and parameters (and
// the demo's own Resolution unless one is chosen). Returns the module's parameter names.
std::vector<std::string> setUp(tfhost::Effect& effect, int sampleRate, int32_t blockFrames,
                               const ParameterRequest& request, bool demo) {
  // The module is checked before open, and the rate and block size are set before any program or
  // parameter.
  checkStereoEffect(effect);
  effect.open();
  effect.setSampleRate(static_cast<float>(sampleRate));
  effect.setBlockSize(blockFrames);
  if (request.program) {
    const int32_t programs = effect.record()->numPrograms;
    // Only the upper bound is tested here, so a module with no programs refuses every program
    // number from 0 up.
    if (*request.program >= programs) {
      throw RenderError("--program " + std::to_string(*request.program) + " is out of range 0 to " +
                        std::to_string(programs - 1));
    }
    // The program is set before the parameters, so a parameter the user names overrides the value
    // the program set.
    effect.setProgram(*request.program);
  }
  const std::vector<std::string> names = parameterNames(effect);
  std::vector<ParameterSetting> settings = resolveSettings(request, names);
  const int32_t resolution = findParameter(names, "Resolution");
  // The demo's Resolution is added only when no program was chosen and no Resolution setting was
  // asked for. Sorting by index puts the added setting in parameter order with the rest.
  if (demo && !request.program && resolution >= 0) {
    const bool chosen = std::any_of(settings.begin(), settings.end(), [&](const auto& setting) {
      return setting.index == resolution;
    });
    if (!chosen) {
      settings.push_back({resolution,
                          params::resolutionValue(params::resolutionBandOfNotes(kDemoNotes)),
                          "the demo"});
      std::sort(settings.begin(), settings.end(),
                [](const auto& a, const auto& b) { return a.index < b.index; });
    }
  }
  for (const ParameterSetting& setting : settings) {
    effect.setParameter(setting.index, setting.value);
  }
  return names;
}

// The picture's title (the file, tempo, sweep) and subtitle (the other settings).
PlotText plotText(const Job& job, tfhost::Effect& effect, const std::vector<std::string>& names) {
  PlotText words;
  words.title =
      job.input.empty() ? std::string("Built-in demo") : fs::path(job.input).filename().string();
  // A middle dot (U+00B7) with three spaces on each side separates the parts.
  const std::string dot = "   \u00b7   ";
  // A module that isTempoFlanger does not recognise gets every parameter, with its display and
  // label, in the subtitle.
  if (!isTempoFlanger(names)) {
    for (const ParameterRow& row : readParameters(effect)) {
      words.subtitle += (words.subtitle.empty() ? "" : dot) + row.name + " " + row.display +
                        (row.label.empty() ? "" : " " + row.label);
    }
    return words;
  }
  const auto value = [&](ParamIndex index) { return effect.getParameter(index); };
  const auto percent = [&](const char* name, ParamIndex index) {
    const std::string shown = trimmed(effect.paramDisplay(index));
    // The percent sign is added only when the display starts with a digit, so "50" gives "Depth 50
    // %", while a word is shown as it stands.
    const bool number = !shown.empty() && std::isdigit(static_cast<unsigned char>(shown[0]));
    return std::string(name) + " " + shown + (number ? " %" : "");
  };
  words.bpm = static_cast<double>(params::tempoBpm(value(kTempo)));
  const int32_t band = params::resolutionBand(value(kResolution));
  // A negative band is clamped to 0 before it indexes the table.
  const uint32_t notes = params::kResolutionNotes[static_cast<std::size_t>(std::max(0, band))];
  std::string sweep = "sweep of " + std::to_string(notes) + (notes == 1 ? " note" : " notes");
  // A whole number of 4/4 bars also gets the bar count: 8 notes give "sweep of 8 notes (2 bars)",
  // and 4 notes give "(1 bar)".
  if (notes % 4 == 0) {
    sweep += " (" + std::to_string(notes / 4) + (notes == 4 ? " bar)" : " bars)");
  }
  const int32_t shape = std::max(0, params::shapeBand(value(kWaveform)));
  words.title += dot + trimmed(effect.paramDisplay(kTempo)) + " BPM" + dot + sweep + dot +
                 params::kShapeSymbols[static_cast<std::size_t>(shape)];
  char boost[32];
  const double db = params::boostDecibels(value(kBoost));
  // An infinite decibel value is written as "Boost off (silent)" instead of a number.
  if (std::isinf(db)) {
    std::snprintf(boost, sizeof boost, "Boost off (silent)");
  } else {
    std::snprintf(boost, sizeof boost, "Boost %+.1f dB", db);
  }
  words.subtitle = percent("Depth", kDepth) + dot + percent("Mod Amt", kModAmount) + dot +
                   percent("Stereo", kStereo) + dot + percent("Send", kSend) + dot + boost;
  return words;
}

// Measures the sweep from a second instance, set up as the first but with the delayed copy at
// full level and no boost, so that the delay and the pan gains show in its output.
std::vector<SweepReading> probeSweep(const tfhost::Module& module, int sampleRate,
                                     const RenderOptions& options, const ParameterRequest& request,
                                     bool demo, int64_t frames, const PlotLayout& layout) {
  const std::unique_ptr<tfhost::Effect> probe = module.instantiate();
  // The same setUp as the render gives the probe the same program, tempo and Resolution. A module
  // without Send or the boost parameter keeps its setup values.
  const std::vector<std::string> names =
      setUp(*probe, sampleRate, options.blockFrames, request, demo);
  const int32_t send = findParameter(names, "Send");
  const int32_t boost = findParameter(names, "12 dB Boost");
  if (send >= 0) probe->setParameter(send, 1.0f);
  if (boost >= 0) probe->setParameter(boost, 0.25f);  // a factor of 1: 0 dB
  return measureSweep(*probe, options.blockFrames, frames, sampleRate, layout);
}

FileResult renderFile(const RenderOptions& options, const tfhost::Module& module, const Job& job,
                      ProgressBar& progress, bool verbose) {
  std::unique_ptr<InputFile> input;
  if (!job.input.empty()) input = std::make_unique<InputFile>(job.input, options.blockFrames);
  // The demo brings its own fixed sample rate.
  const int sampleRate = input ? input->sampleRate() : DemoSource::kSampleRate;

  ParameterRequest request = options.parameters;
  FileResult result;
  if (options.bpmAuto) {
    const FoundTempo found = findTempo(job.input);
    // The tempo that was found goes into the request, so setUp turns it into the Tempo setting.
    request.foundBpm = found.bpm;
    char bpm[32];
    // Whole tempos print with no decimals, so 128.0 gives "128 BPM", while 127.45 gives "127.45
    // BPM".
    std::snprintf(bpm, sizeof bpm, "%.*f BPM", found.bpm == std::round(found.bpm) ? 0 : 2,
                  found.bpm);
    result.tempo = std::string(bpm) + " (" + found.how + ")";
  }
  // The format is chosen before any effect instance exists, so an output that cannot be written
  // fails first.
  const OutputFormat format =
      chooseOutputFormat(job.output, input ? input->format() : 0, options.forceFloat, sampleRate);

  const std::unique_ptr<tfhost::Effect> effect = module.instantiate();
  const std::vector<std::string> names =
      setUp(*effect, sampleRate, options.blockFrames, request, !input);

  std::unique_ptr<Source> demo;
  // The demo's tempo is read after setUp, so a program or a Tempo setting decides it.
  if (!input) demo = std::make_unique<DemoSource>(demoBpm(*effect, names));
  Source& source = input ? static_cast<Source&>(*input) : *demo;
  // The tail is rounded to whole frames: 2.5 s at 44100 Hz gives 110250 frames.
  const int64_t tailFrames = std::llround(options.tailSeconds * sampleRate);
  // The demo's length is known once its tempo is.
  if (demo) progress.grow(demo->frames() + tailFrames);

  // The picture's file first: a path that cannot be written fails before any audio is written.
  std::unique_ptr<PictureFile> picture;
  if (!job.plot.empty()) picture = std::make_unique<PictureFile>(job.plot);
  OutputFile output(job.output, format, sampleRate);

  if (verbose) {
    if (input) {
      std::cout << "input     " << job.input << " (" << describeFormat(input->format()) << ", "
                << sampleRate << " Hz, " << (input->channels() == 1 ? "mono" : "stereo") << ")\n";
    } else {
      std::cout << "input     the built-in demo: " << DemoSource::kBars << " bars of 4/4 at "
                << demoBpm(*effect, names) << " BPM, " << sampleRate << " Hz, stereo\n";
    }
    if (!result.tempo.empty()) std::cout << "tempo     " << result.tempo << "\n";
    std::cout << "module    " << module.path() << "\n";
    if (request.preset != nullptr) {
      std::cout << "preset    " << request.preset->symbol << ": " << request.preset->label << "\n";
    }
    std::cout << "program   " << effect->program() << " (" << effect->programName() << ")\n\n";
    printParameters(std::cout, readParameters(*effect));
    std::cout << '\n';
    std::cout.flush();
  }

  RenderSettings renderSettings;
  renderSettings.blockFrames = options.blockFrames;
  renderSettings.tailFrames = tailFrames;
  renderSettings.progress = &progress;

  std::unique_ptr<Spectrogram> spectrogram;
  std::vector<SweepReading> sweep;
  PlotLayout layout;
  // Without a plot size the PlotSize defaults apply.
  const PlotSize size = options.plotSize.empty() ? PlotSize{} : parsePlotSize(options.plotSize);
  const int64_t frames = source.frames() + tailFrames;
  if (picture) {
    const double seconds = static_cast<double>(frames) / sampleRate;
    // The first layout has no pan panel and is used only for measuring. The layout is then
    // rebuilt, with the pan panel when the sweep pans.
    sweep = probeSweep(module, sampleRate, options, request, !input, frames,
                       plotLayout(size, seconds, sampleRate, false));
    // The pan panel when the sweep moves the channels apart.
    const bool panned = std::any_of(sweep.begin(), sweep.end(), [](const SweepReading& r) {
      // Only readings with a non-negative delay count, and the left and right gains must differ by
      // more than 1e-6.
      return r.delay >= 0.0f && std::fabs(r.gainLeft - r.gainRight) > 1e-6f;
    });
    layout = plotLayout(size, seconds, sampleRate, panned);
    spectrogram = std::make_unique<Spectrogram>(layout, sampleRate, frames);
    // The spectrogram is captured by reference and fed from each block render writes; it outlives
    // the call to render.
    renderSettings.onOutput = [&spectrogram](const float* left, const float* right, int32_t count) {
      spectrogram->add(left, right, count);
    };
  }

  result.summary = render(*effect, source, output, renderSettings);

  if (picture) {
    // The spectrogram is finished before it is drawn.
    spectrogram->finish();
    PlotText words = plotText(job, *effect, names);
    // The pan panel has a positive height only when the layout was built with panned true.
    words.panned = layout.panBottom > layout.panTop;
    drawPlot(picture->descriptor(), job.plot, size, layout, *spectrogram, sweep, sampleRate, words);
  }
  // The output is committed before the picture. If anything throws earlier, OutputFile's
  // destructor removes its temporary, so no half-written output is left.
  output.commit();
  if (picture) {
    picture->commit();
    result.plot = job.plot;
  }
  result.format = format;
  result.sampleRate = sampleRate;
  return result;
}

}  // namespace

int runRender(const RenderOptions& options) {
  // Every option is checked before any module loads or any file is touched.
  checkRequest(options.parameters);
  if (options.blockFrames < 1 || options.blockFrames > kMaxBlockFrames) {
    throw RenderError("--block " + std::to_string(options.blockFrames) + " is out of range 1 to " +
                      std::to_string(kMaxBlockFrames));
  }
  // The negated form also fails a NaN tail.
  if (!(options.tailSeconds >= 0.0 && options.tailSeconds <= kMaxTailSeconds)) {
    throw RenderError("--tail is out of range 0 to " +
                      std::to_string(static_cast<int>(kMaxTailSeconds)) + " seconds");
  }
  // The plot size is parsed here only for its throw; renderFile parses it again.
  if (!options.plotSize.empty()) parsePlotSize(options.plotSize);
  const std::vector<Job> jobs = planJobs(options);
  refuseToOverwriteInputs(jobs);
  // Drawing's caches go at the end, however the command ends.
  struct PlotResources {
    bool used;
    // Runs on every way out of runRender, exceptions included, and only when --plot was given.
    ~PlotResources() {
      if (used) releasePlotResources();
    }
  } plotResources{!options.plot.empty()};
  // A single job is a batch when its output was built inside -o: one input with "-o out/" gives
  // "out/take.wav", which differs from "out/".
  const bool batch = jobs.size() > 1 || jobs[0].output != options.output;

  const tfhost::Module module(modulePathFor(options.plugin));
  {
    // The settings are checked against the module before any file renders.
    const std::unique_ptr<tfhost::Effect> probe = module.instantiate();
    checkStereoEffect(*probe);
    probe->open();
    ParameterRequest request = options.parameters;
    if (options.bpmAuto) request.foundBpm = 120.0;
    // resolveSettings is called only so a bad request throws before any file renders; its result
    // is dropped.
    resolveSettings(request, parameterNames(*probe));
  }
  if (batch) {
    // Folders are created only in folder mode, and create_directories accepts a folder that
    // already exists.
    for (const std::string& folder : {options.output, options.plot}) {
      if (folder.empty()) continue;
      std::error_code error;
      fs::create_directories(folder, error);
      if (error) throw RenderError("cannot create folder '" + folder + "': " + error.message());
    }
  }

  // From here on Ctrl-C stops the render at its next block, so that no temporary file stays.
  catchInterrupts();

  int64_t totalFrames = 0;
  int progressRate = DemoSource::kSampleRate;
  for (const Job& job : jobs) {
    if (job.input.empty()) continue;
    SF_INFO info{};
    // The total adds each readable input's frames and its tail at that input's own rate; the bar
    // uses the rate of the last readable input. Inputs that cannot be opened add nothing here and
    // fail later in renderFile; the demo adds its length through grow.
    if (SNDFILE* file = sf_open(job.input.c_str(), SFM_READ, &info)) {
      sf_close(file);
      totalFrames += info.frames + std::llround(options.tailSeconds * info.samplerate);
      progressRate = info.samplerate;
    }
  }
  // The bar is shown only when not quiet and standard error is a terminal.
  ProgressBar progress(!options.quiet && isatty(STDERR_FILENO) != 0, totalFrames, progressRate);

  if (!batch) {
    // A single render prints its details unless quiet, and its errors pass straight to the caller.
    const FileResult result = renderFile(options, module, jobs[0], progress, !options.quiet);
    progress.erase();
    if (!options.quiet)
      printSummary(result.summary, result.format, result.sampleRate, jobs[0].output);
    if (!options.quiet && !result.plot.empty()) {
      std::cout << "picture   " << fs::absolute(result.plot).lexically_normal().string() << '\n';
    }
    return 0;
  }

  int failed = 0;
  double audioSeconds = 0.0;
  const auto start = std::chrono::steady_clock::now();
  if (!options.quiet) std::cout << "module    " << module.path() << "\n";
  for (const Job& job : jobs) {
    try {
      const FileResult result = renderFile(options, module, job, progress, false);
      audioSeconds += static_cast<double>(result.summary.frames) / result.sampleRate;
      if (!options.quiet) {
        progress.erase();
        const RenderSummary& summary = result.summary;
        std::string line = job.input + " -> " + job.output + ": " + result.format.description +
                           ", " + std::to_string(result.sampleRate) + " Hz";
        char text[96];
        std::snprintf(text, sizeof text, ", %.2f s, peak %s",
                      static_cast<double>(summary.frames) / result.sampleRate,
                      decibels(summary.peak).c_str());
        line += text;
        if (summary.overFullScale > 0) {
          line += ", " + std::to_string(summary.overFullScale) +
                  (result.format.clips ? " samples clipped" : " samples above full scale");
        }
        if (!result.tempo.empty()) line += ", tempo " + result.tempo;
        if (!result.plot.empty()) line += ", picture " + result.plot;
        std::cout << line << std::endl;
      }
    } catch (const std::exception& error) {
      // An interrupt ends the whole batch by rethrowing; any other error counts as one failed
      // file.
      if (interrupted()) throw;
      // The bar moves on by the failed input's frames.
      progress.advance(inputFrames(job.input));  // the batch moves on past the failed file
      progress.erase();
      ++failed;
      std::string message = error.what();
      // Line breaks in the message become spaces, so each error takes one line.
      for (char& c : message)
        if (c == '\n' || c == '\r') c = ' ';
      // Standard output is flushed first, so the error line appears after the lines before it on a
      // shared terminal.
      std::cout.flush();
      std::cerr << "tempoflanger: error: " << message << std::endl;
    }
  }
  progress.erase();
  if (!options.quiet) {
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[256];
    std::snprintf(line, sizeof line,
                  "total     %d of %d files rendered, %.2f s of audio in %.2f s (%.1fx real "
                  "time)",
                  static_cast<int>(jobs.size()) - failed, static_cast<int>(jobs.size()),
                  audioSeconds, wall, audioSeconds / std::max(wall, 1e-6));
    std::cout << line << (failed > 0 ? ", " + std::to_string(failed) + " failed" : "") << '\n';
    std::cout << "folder    " << fs::absolute(options.output).lexically_normal().string() << '\n';
  }
  // The exit code is 1 when any file failed, even if others were rendered.
  return failed > 0 ? 1 : 0;
}

void runInfo(const std::string& plugin) {
  const tfhost::Module module(modulePathFor(plugin));
  const std::unique_ptr<tfhost::Effect> effect = module.instantiate();
  effect->open();
  printIdentity(std::cout, module, *effect);
  std::cout << '\n';
  printParameters(std::cout, readParameters(*effect));
  std::cout << '\n';
  printPrograms(std::cout, module);
  // The presets are listed only when isTempoFlanger recognises the module's parameter names.
  if (isTempoFlanger(parameterNames(*effect))) {
    std::cout << '\n';
    printPresets(std::cout);
  }
}

}  // namespace tfrender
