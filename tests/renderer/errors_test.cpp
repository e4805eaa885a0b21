// The command's failures: each ends with one line naming the problem and a non-zero exit, and
// leaves the output folder as it was: no new file, no temporary file, an existing output intact.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/renderer/beats.h"
#include "tests/renderer/support.h"

namespace tftest {
namespace {

namespace fs = std::filesystem;

// One failing invocation: how to set it up, the part of the error text to look for, the exit code,
// and what to do to the command while it runs.
struct ErrorCase {
  const char* name;
  // Makes what the case needs in the folder and returns the command's arguments.
  std::function<std::vector<std::string>(const ScratchFolder&)> prepare;
  // Matched as a substring of the one error line, so it can leave out the parts that depend on the
  // scratch folder's path.
  std::string message;  // part of the error line
  int exitCode = 1;     // 2 for a command line that does not parse
  // When set, handed to runCommand as the file size limit, so writing the output fails part way.
  std::optional<rlim_t> fileSizeLimit = std::nullopt;
  bool interrupt = false;  // send SIGINT while the output is being written
};

// Written to out.wav before every case; a failure must leave it exactly as it was.
const char kPrevious[] = "an earlier render, to be kept";

// render with the demo as input, into out.wav, plus `options`.
std::function<std::vector<std::string>(const ScratchFolder&)> demo(
    std::vector<std::string> options) {
  // With no input argument the render takes the demo as its source.
  return [options](const ScratchFolder& folder) {
    std::vector<std::string> args{"render", "-o", folder.path("out.wav")};
    args.insert(args.end(), options.begin(), options.end());
    return args;
  };
}

// Only render gets an output; info is run with the module alone.
std::function<std::vector<std::string>(const ScratchFolder&)> withPlugin(std::string command,
                                                                         std::string module) {
  return [command, module](const ScratchFolder& folder) {
    std::vector<std::string> args{command, "--plugin", module};
    if (command == "render") args.insert(args.end(), {"-o", folder.path("out.wav")});
    return args;
  };
}

// gtest prints parameters with PrintTo; the case's name is enough, as the std::function member has
// nothing readable to print.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class RenderError : public ::testing::TestWithParam<ErrorCase> {};

// Runs one case in a fresh scratch folder and checks every rule of a failure: exit code, a single
// error line with the prefix and the expected text, unchanged folder entries, and the earlier
// out.wav intact.
TEST_P(RenderError, FailsWithOneLineAndLeavesTheOutputAlone) {
  const ErrorCase& c = GetParam();
  ScratchFolder folder;
  // out.wav exists before the command runs in every case, so each case also checks that an
  // existing output survives.
  writeFile(folder.path("out.wav"), kPrevious);
  const std::vector<std::string> args = c.prepare(folder);
  // Taken after prepare, so the files the case made count as the state to keep; afterwards any
  // extra entry means a new or temporary file was left behind.
  const std::vector<std::string> before = folder.entries();

  CommandConditions conditions;
  // A case without a limit leaves it unset.
  conditions.fileSizeLimit = c.fileSizeLimit;
  if (c.interrupt) {
    // Ctrl-C once the render is under way: its temporary file exists.
    conditions.interruptWhen = [&folder, &before] { return folder.entries() != before; };
  }
  const CommandResult result = runCommand(args, conditions);

  // 2 is kept for cases whose command line does not parse, 1 for everything else, as each case
  // states.
  EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
  const std::vector<std::string> errorLines = lines(result.err);
  ASSERT_EQ(errorLines.size(), 1u) << result.err;
  // rfind from position 0 can only match at the start, so this checks the line begins with the
  // prefix.
  EXPECT_EQ(errorLines[0].rfind("tempoflanger: error: ", 0), 0u) << result.err;
  EXPECT_NE(errorLines[0].find(c.message), std::string::npos)
      << "expected: " << c.message << "\n     got: " << errorLines[0];
  EXPECT_EQ(folder.entries(), before);
  // Only a regular out.wav is read back; if it is still there, its content must be kPrevious byte
  // for byte.
  if (fs::is_regular_file(folder.path("out.wav"))) {
    EXPECT_EQ(readFile(folder.path("out.wav")), kPrevious);
  }
}

std::vector<ErrorCase> errorCases() {
  // Builds a case around one input: `make` creates it at `name` in the folder, and the arguments
  // render that file into out.wav, followed by `options`.
  const auto input = [](const char* name, std::function<void(const std::string&)> make,
                        std::vector<std::string> options = {}) {
    return [name, make, options](const ScratchFolder& folder) {
      make(folder.path(name));
      std::vector<std::string> args{"render", folder.path(name), "-o", folder.path("out.wav")};
      args.insert(args.end(), options.begin(), options.end());
      return args;
    };
  };
  // A valid input: 1000 frames of two-channel test signal.
  const auto stereoWav = [](const std::string& path) {
    Audio audio;
    audio.samples = testSignal(1000, 2, 0.3f);
    writeAudio(path, audio);
  };

  // Grouped by what goes wrong; each case runs in its own fresh folder, so no case depends on
  // another.
  return {
      // Input
      {"MissingInput", input("missing.wav", [](const std::string&) {}),
       "/missing.wav' does not exist"},
      {"InputNotAudio",
       input("notes.wav", [](const std::string& path) { writeFile(path, "not audio\n"); }),
       "/notes.wav' is not in an audio format tempoflanger reads"},
      {"InputIsAFolder",
       input("folder.wav", [](const std::string& path) { fs::create_directory(path); }),
       "/folder.wav' is a folder"},
      {"ThreeChannels",
       input("three.wav",
             [](const std::string& path) {
               // Three channels, one more than the command takes.
               Audio audio;
               audio.channels = 3;
               audio.samples = testSignal(1000, 3, 0.3f);
               writeAudio(path, audio);
             }),
       "/three.wav' has 3 channels; tempoflanger takes mono or stereo files"},
      // Output
      {"UnsupportedOutputType",
       [](const ScratchFolder& folder) {
         // No input: the demo is rendered into an .mp3, a type the command does not write.
         return std::vector<std::string>{"render", "-o", folder.path("out.mp3")};
       },
       "/out.mp3' has an unsupported file type '.mp3'; tempoflanger writes .wav, .aiff, .aif, "
       ".flac and .ogg"},
      {"FloatFlac",
       [](const ScratchFolder& folder) {
         // --float asks for float samples, which a .flac output cannot hold.
         return std::vector<std::string>{"render", "-o", folder.path("out.flac"), "--float"};
       },
       "FLAC holds integer samples only"},
      {"OutputFolderMissing",
       [](const ScratchFolder& folder) {
         // The folders no/such do not exist, and the test expects them not to be created for a
         // file output.
         return std::vector<std::string>{"render", "-o", folder.path("no/such/out.wav")};
       },
       "cannot write output '"},
      // An output that is an input would replace the source audio with the flanged sound.
      {"OutputIsTheInput",
       [stereoWav](const ScratchFolder& folder) {
         // Input and output are the same path.
         stereoWav(folder.path("in.wav"));
         return std::vector<std::string>{"render", folder.path("in.wav"), "-o",
                                         folder.path("in.wav")};
       },
       "/in.wav' is the same file as input '"},
      {"OutputIsTheInputByAnotherPath",
       [stereoWav](const ScratchFolder& folder) {
         stereoWav(folder.path("in.wav"));
         // The folder's name is taken from folder.path(""), so the output path climbs out of the
         // folder and back in, naming in.wav another way.
         const std::string self = fs::path(folder.path("")).parent_path().filename().string();
         return std::vector<std::string>{"render", folder.path("in.wav"), "-o",
                                         folder.path("./../" + self + "/in.wav")};
       },
       "is the same file as input '"},
      {"OutputIsTheInputThroughAHardLink",
       [stereoWav](const ScratchFolder& folder) {
         stereoWav(folder.path("in.wav"));
         // A hard link is a second name for the same file, so the two paths differ while the file
         // is one.
         fs::create_hard_link(folder.path("in.wav"), folder.path("link.wav"));
         return std::vector<std::string>{"render", folder.path("in.wav"), "-o",
                                         folder.path("link.wav")};
       },
       "/link.wav' is the same file as input '"},
      {"OutputIsTheInputThroughASymbolicLink",
       [stereoWav](const ScratchFolder& folder) {
         stereoWav(folder.path("in.wav"));
         // The symbolic link points at in.wav; writing through it would overwrite the input.
         fs::create_symlink(folder.path("in.wav"), folder.path("link.wav"));
         return std::vector<std::string>{"render", folder.path("in.wav"), "-o",
                                         folder.path("link.wav")};
       },
       "/link.wav' is the same file as input '"},
      {"OutputFolderHoldsAnInput",
       [stereoWav](const ScratchFolder& folder) {
         // The output folder is the scratch folder itself, so a.wav would be rendered onto a.wav.
         stereoWav(folder.path("a.wav"));
         stereoWav(folder.path("b.wav"));
         return std::vector<std::string>{"render", folder.path("a.wav"), folder.path("b.wav"), "-o",
                                         folder.path("")};
       },
       "/a.wav' is the same file as input '"},
      // Several inputs
      {"SeveralInputsIntoAFile",
       [stereoWav](const ScratchFolder& folder) {
         stereoWav(folder.path("a.wav"));
         stereoWav(folder.path("b.wav"));
         // out.wav already exists as a file, and several inputs need a folder.
         return std::vector<std::string>{"render", folder.path("a.wav"), folder.path("b.wav"), "-o",
                                         folder.path("out.wav")};
       },
       "/out.wav' is a file; with several inputs, -o names a folder"},
      {"SeveralInputsIntoAMissingFolderWithoutSlash",
       [stereoWav](const ScratchFolder& folder) {
         stereoWav(folder.path("a.wav"));
         stereoWav(folder.path("b.wav"));
         // flanged does not exist and has no trailing slash, so it is not taken as a folder to
         // create.
         return std::vector<std::string>{"render", folder.path("a.wav"), folder.path("b.wav"), "-o",
                                         folder.path("flanged")};
       },
       "with several inputs, -o names a folder: an existing one, or a path ending in / to create"},
      {"SeveralInputsWithTheSameName",
       [stereoWav](const ScratchFolder& folder) {
         // Two inputs both called a.wav, from different folders, would map to the same
         // flanged/a.wav.
         stereoWav(folder.path("a.wav"));
         fs::create_directory(folder.path("more"));
         stereoWav(folder.path("more/a.wav"));
         return std::vector<std::string>{"render", folder.path("a.wav"), folder.path("more/a.wav"),
                                         "-o", folder.path("flanged/")};
       },
       "/more/a.wav' would both be written to '"},
      {"SeveralInputsOneNameAfterFormat",
       [stereoWav](const ScratchFolder& folder) {
         // a.wav and a.aiff differ only in type; --format flac turns both into a.flac.
         stereoWav(folder.path("a.wav"));
         stereoWav(folder.path("a.aiff"));
         return std::vector<std::string>{"render", folder.path("a.wav"),    folder.path("a.aiff"),
                                         "-o",     folder.path("flanged/"), "--format",
                                         "flac"};
       },
       "would both be written to '"},
      // Pictures: a path that cannot be written fails before any audio is written.
      {"PlotInAMissingFolder", demo({"--plot", "/nonexistent-folder/picture.png"}),
       "cannot write picture '/nonexistent-folder/picture.png': No such file or directory"},
      {"PlotIntoTheScratchFolderMissing",
       [](const ScratchFolder& folder) {
         // A picture path in a missing folder inside the scratch folder; the command must fail
         // before out.wav is touched.
         return std::vector<std::string>{"render", "-o", folder.path("out.wav"), "--plot",
                                         folder.path("no/such/plot.png")};
       },
       "cannot write picture '"},
      {"PlotNotPng", demo({"--plot", "/tmp/picture.jpg"}),
       "picture '/tmp/picture.jpg' must be a .png file"},
      {"PlotIsAFolder",
       [](const ScratchFolder& folder) {
         // A folder already holds the picture's name.
         fs::create_directory(folder.path("taken.png"));
         return std::vector<std::string>{"render", "-o", folder.path("out.wav"), "--plot",
                                         folder.path("taken.png")};
       },
       "/taken.png': it is a folder"},
      {"PlotIsTheInput",
       [stereoWav](const ScratchFolder& folder) {
         // An audio input named in.png, given as the picture too: writing the picture would
         // overwrite the input.
         stereoWav(folder.path("in.png"));
         return std::vector<std::string>{"render", folder.path("in.png"),
                                         "-o",     folder.path("out.wav"),
                                         "--plot", folder.path("in.png")};
       },
       "/in.png' is the same file as input '"},
      {"PlotSizeMalformed", demo({"--plot", "/tmp/p.png", "--plot-size", "big"}),
       "--plot-size 'big' is not WIDTHxHEIGHT"},
      {"PlotSizeTooSmall", demo({"--plot", "/tmp/p.png", "--plot-size", "100x100"}),
       "--plot-size 100x100 is out of range 480x320 to 8000x6000"},
      {"PlotSizeWithoutPlot", demo({"--plot-size", "800x600"}), "--plot", 2},
      {"PlotsOfSeveralInputsIntoAFile",
       [stereoWav](const ScratchFolder& folder) {
         // With two inputs, --plot must name a folder, and a.png is a file name.
         stereoWav(folder.path("a.wav"));
         stereoWav(folder.path("b.wav"));
         return std::vector<std::string>{
             "render", folder.path("a.wav"), folder.path("b.wav"), "-o", folder.path("flanged/"),
             "--plot", folder.path("a.png")};
       },
       "with several inputs, --plot names a folder"},
      {"FormatWithoutAFolder", input("in.wav", stereoWav, {"--format", "flac"}),
       "--format needs a folder as output"},
      {"FormatUnknown", input("in.wav", stereoWav, {"--format", "mp3"}), "--format", 2},
      {"OutputIsAFolder",
       [](const ScratchFolder& folder) {
         // A folder already holds the output's name.
         fs::create_directory(folder.path("taken.wav"));
         return std::vector<std::string>{"render", "-o", folder.path("taken.wav")};
       },
       "/taken.wav': it is a folder"},
      // The disk fills up halfway: the render fails while writing.
      {"DiskFullMidRender", demo({}), "/out.wav': ", 1, rlim_t{100000}},
      {"DiskFullMidRenderOfAFile", input("in.wav", stereoWav, {"--tail", "10"}), "/out.wav': ", 1,
       rlim_t{200000}},
      // Ctrl-C halfway: a long render, stopped as soon as its temporary file appears.
      {"Interrupted", demo({"--tail", "300", "--quiet"}), "interrupted; no output written", 1,
       std::nullopt, true},
      // Parameters
      {"UnknownParameter", demo({"--set", "wobble=0.5"}),
       "unknown parameter 'wobble'; valid names: Tempo, Resolution, Send, Depth, Mod Amt, "
       "Waveform, Stereo, 12 dB Boost (or an index 0 to 7)"},
      {"IndexPastTheLast", demo({"--set", "8=0.5"}), "unknown parameter '8'"},
      {"ValueAboveOne", demo({"--set", "send=1.5"}), "value 1.5 is out of range 0.0 to 1.0"},
      {"ValueBelowZero", demo({"--set", "send=-0.01"}), "value -0.01 is out of range 0.0 to 1.0"},
      {"ValueNotANumber", demo({"--set", "send=loud"}), "'loud' is not a number"},
      {"ValueNaN", demo({"--set", "send=nan"}), "'nan' is not a number"},
      {"ValueMissing", demo({"--set", "send"}), "--set 'send': expected NAME=VALUE"},
      {"SetTwice", demo({"--set", "tempo=0.5", "--bpm", "100"}),
       "Tempo is set twice (--set 'tempo=0.5' and --bpm 100)"},
      {"BpmBelowRange", demo({"--bpm", "59"}), "--bpm 59 is out of range 60 to 200"},
      {"BpmAboveRange", demo({"--bpm", "201"}), "--bpm 201 is out of range 60 to 200"},
      {"BpmNotWhole", demo({"--bpm", "120.5"}), "--bpm", 2},
      {"BpmAutoWithoutInput", demo({"--bpm", "auto"}), "--bpm auto needs an input file", 2},
      {"BpmAutoOfSilence",
       input("silence.wav",
             [](const std::string& path) {
               // 2 * 5 * 44100 zero samples: five seconds of stereo silence, with no beat to find.
               Audio audio;
               audio.samples.assign(2 * 5 * 44100, 0.0f);
               writeAudio(path, audio);
             },
             {"--bpm", "auto"}),
       "/silence.wav' (silence, or no steady beat); give the tempo with --bpm"},
      {"BpmAutoOfOneSecond",
       input("short.wav",
             [](const std::string& path) {
               // Mono, as rhythmTrack gives a single channel.
               Audio audio;
               audio.channels = 1;
               // Two beats at 120 BPM: 2 * 22050 = 44100 frames, one second, under the four beats
               // the error text asks for.
               audio.samples = rhythmTrack(Rhythm::Clicks, 120.0, 2, 44100);
               writeAudio(path, audio);
             },
             {"--bpm", "auto"}),
       "/short.wav' is too short to find its tempo (under four beats); give the tempo with --bpm"},
      {"UnknownPreset", demo({"--preset", "nope"}),
       "unknown preset 'nope'; valid presets: default, slow-jet, ", 2},
      {"PresetWithProgram", demo({"--preset", "slow-jet", "--program", "2"}),
       "--preset and --program both choose the starting point", 2},
      {"PresetForAnotherModule",
       [](const ScratchFolder& folder) {
         // A module whose parameters, by the expected message, are not TempoFlanger's, so a
         // TempoFlanger preset cannot apply to it.
         return std::vector<std::string>{"render",   "-o",       folder.path("out.wav"), "--preset",
                                         "slow-jet", "--plugin", TF_FIXTURE_OTHER};
       },
       "--preset slow-jet: the presets are TempoFlanger's, and this module's parameters are not"},
      {"NotesNotABand", demo({"--notes", "9"}),
       "--notes 9 is not one of 1 2 3 4 5 6 7 8 16 32 48 64 96"},
      {"UnknownWaveform", demo({"--waveform", "square"}),
       "--waveform 'square' is not one of sine, triangle, sawtooth"},
      {"ProgramAboveRange", demo({"--program", "16"}), "--program 16 is out of range 0 to 15"},
      {"ProgramNegative", demo({"--program", "-1"}), "--program -1 is out of range"},
      {"BlockZero", demo({"--block", "0"}), "--block 0 is out of range 1 to 65536"},
      {"BlockTooLarge", demo({"--block", "65537"}), "--block 65537 is out of range 1 to 65536"},
      {"TailNegative", demo({"--tail", "-1"}), "--tail is out of range 0 to 3600 seconds"},
      // Modules
      {"ModuleMissing",
       [](const ScratchFolder& folder) {
         // none.so is never created.
         return std::vector<std::string>{"render", "-o", folder.path("out.wav"), "--plugin",
                                         folder.path("none.so")};
       },
       "cannot load module '"},
      {"ModuleNotAModule",
       [](const ScratchFolder& folder) {
         // A file with a module's extension but text inside, so loading it fails.
         writeFile(folder.path("fake.so"), "not a module\n");
         return std::vector<std::string>{"render", "-o", folder.path("out.wav"), "--plugin",
                                         folder.path("fake.so")};
       },
       "cannot load module '"},
      {"ModuleWithoutEntryPoint", withPlugin("render", TF_FIXTURE_NO_ENTRY),
       "exports neither VSTPluginMain nor main"},
      {"ModuleAnsweringNull", withPlugin("render", TF_FIXTURE_NULL),
       "VSTPluginMain returned a null effect record"},
      {"ModuleWithOneInput", withPlugin("render", TF_FIXTURE_MONO),
       "has 1 input and 2 outputs; tempoflanger needs an effect with 2 inputs and 2 outputs"},
      {"InfoOfModuleWithoutEntryPoint", withPlugin("info", TF_FIXTURE_NO_ENTRY),
       "exports neither VSTPluginMain nor main"},
      {"InfoOfModuleAnsweringNull", withPlugin("info", TF_FIXTURE_NULL),
       "returned a null effect record"},
      // The command line itself
      {"NoOutputOption", [](const ScratchFolder&) { return std::vector<std::string>{"render"}; },
       "--output is required", 2},
      {"NoCommand", [](const ScratchFolder&) { return std::vector<std::string>{}; },
       "A subcommand is required", 2},
  };
}

// The empty prefix and the name function label each instance by its case's name, which gtest needs
// to be unique and made of letters, digits and underscores, as every name here is.
INSTANTIATE_TEST_SUITE_P(, RenderError, ::testing::ValuesIn(errorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& each) {
                           return std::string(each.param.name);
                         });

}  // namespace
}  // namespace tftest
