// The tempoflanger command's render, run as a subprocess: its output against the same audio
// driven through the host layer directly, the sample formats it writes, the demo, and what it
// prints.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "flanger/parameters.h"
#include "flanger/presets.h"
#include "tests/renderer/support.h"

namespace tftest {
namespace {

// Index of the first sample whose bits differ, or -1 when all match (and the lengths agree).
int64_t firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  // Compares only over the shorter length first, so a mismatch inside the common prefix is
  // reported before any length difference; for sizes 10 and 8 with an equal prefix the result is
  // 8, the first index present in only one vector.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Comparing bits rather than values with == makes +0.0 and -0.0 count as different and lets a
    // NaN match only a NaN with the same bits, which is what "bit for bit" requires.
    if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return static_cast<int64_t>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<int64_t>(n);
}

// A preset's values in index order, some replaced.
std::vector<std::pair<int32_t, float>> presetWith(const char* name,
                                                  std::vector<std::pair<int32_t, float>> changes) {
  // The preset is dereferenced without a check, so the name must be one that findPreset knows;
  // presetValues yields one value per parameter index.
  const std::array<float, kNumParams> values = params::presetValues(*params::findPreset(name));
  std::vector<std::pair<int32_t, float>> parameters;
  // Every index is emitted, not just the changed ones, so the resulting setup sets all parameters
  // from the preset, as the command does before applying overrides.
  for (int32_t index = 0; index < kNumParams; ++index) {
    float value = values[static_cast<std::size_t>(index)];
    // Each index scans the whole change list; if an index appears twice, the later entry wins
    // because it overwrites the earlier one.
    for (const auto& [changed, to] : changes)
      if (changed == index) value = to;
    parameters.emplace_back(index, value);
  }
  return parameters;
}

// One command line paired with the HostSetup that should produce the identical output, so that
// both paths can be compared sample by sample.
struct BitExactCase {
  const char* name;
  int sampleRate;
  int channels;
  int64_t frames;
  std::vector<std::string> options;
  // Aggregate-initialised below as block frames, a second field given 3 where the line has
  // --program 3 and std::nullopt elsewhere, the parameter list in index order, and the tail length
  // in frames.
  HostSetup setup;  // the same setup, as the host layer makes it
};

// Lets GoogleTest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const BitExactCase& c, std::ostream* out) { *out << c.name; }

class RenderBitExact : public ::testing::TestWithParam<BitExactCase> {};

TEST_P(RenderBitExact, OutputEqualsTheHostLayersRenderBitForBit) {
  const BitExactCase& c = GetParam();
  ScratchFolder folder;
  Audio input;
  input.sampleRate = c.sampleRate;
  input.channels = c.channels;
  // The same generated signal feeds both the command (through the file) and hostRender (directly),
  // so any difference comes from the render path, not the input.
  input.samples = testSignal(c.frames, c.channels, 0.4f);
  writeAudio(folder.path("in.wav"), input);

  // With --quiet the command must print nothing at all, which the two checks on out and err below
  // hold it to.
  std::vector<std::string> args{"render", folder.path("in.wav"), "-o", folder.path("out.wav"),
                                "--quiet"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const CommandResult result = runCommand(args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");

  const Audio output = readAudio(folder.path("out.wav"));
  // The default Audio is written as 32-bit float WAV, so the output keeps that float format.
  EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  EXPECT_EQ(output.sampleRate, c.sampleRate);
  // Stereo output is required even for the mono case, since the plug-in has two outputs.
  ASSERT_EQ(output.channels, 2);
  // The tail adds frames after the input: --tail 0.25 at 48000 Hz gives 12000 frames, and --tail
  // 0.01 at 22050 Hz gives 220.5, expected here as 221.
  EXPECT_EQ(output.frames(), c.frames + c.setup.tailFrames);

  const std::vector<float> expected = hostRender(input, c.setup);
  EXPECT_EQ(firstDifference(output.samples, expected), -1);
  // The tail is not silent: the delayed signal rings out into it.
  if (c.setup.tailFrames > 0) {
    // Index frames * 2 is the left channel of the first tail frame in interleaved stereo; the
    // Defaults case skips this check when its setup has no tail frames.
    EXPECT_NE(output.samples[static_cast<std::size_t>(c.frames) * 2], 0.0f);
  }
}

// In these cases --waveform triangle maps to 0.5 and sawtooth to 1.0, "6=0.8" addresses parameter
// index 6 (Stereo) by number, and --notes 4 and --notes 2 elsewhere map to resolution bands 3 and
// 1.
INSTANTIATE_TEST_SUITE_P(
    , RenderBitExact,
    ::testing::Values(
        BitExactCase{"Defaults", 44100, 2, 2 * 44100 + 123, {}, {}},
        BitExactCase{"MusicalUnitsAt48k",
                     48000,
                     2,
                     3 * 48000,
                     {"--bpm", "97", "--notes", "4", "--waveform", "triangle", "--set",
                      "mod amt=0.6", "--set", "6=0.8", "--block", "300", "--tail", "0.25"},
                     {300,
                      std::nullopt,
                      {{kTempo, params::tempoValue(97)},
                       {kResolution, params::resolutionValue(3)},
                       {kModAmount, 0.6f},
                       {kWaveform, 0.5f},
                       {kStereo, 0.8f}},
                      12000}},
        // Settings apply in index order after the program, whatever their order on the line.
        BitExactCase{"ProgramThenSettingsOneFrameBlocksMono",
                     22050,
                     1,
                     5000,
                     {"--set", "mod amt=0.9", "--set", "Depth=0.95", "--waveform", "sawtooth",
                      "--program", "3", "--block", "1", "--tail", "0.01"},
                     {1, 3, {{kDepth, 0.95f}, {kModAmount, 0.9f}, {kWaveform, 1.0f}}, 221}},
        // A preset first; every other option overrides its value of one parameter.
        BitExactCase{
            "PresetWithOverrides",
            44100,
            2,
            40000,
            {"--set", "send=0.5", "--preset", "wide-stereo", "--bpm", "100"},
            {512, std::nullopt,
             presetWith("wide-stereo", {{kTempo, params::tempoValue(100)}, {kSend, 0.5f}})}}),
    [](const ::testing::TestParamInfo<BitExactCase>& each) { return each.param.name; });

// Integer output keeps the input's sample format and clips at full scale, never wraps; the
// summary counts the clipped samples and says what to do about them.
struct IntegerCase {
  const char* name;
  int channels;
  // Peak amplitude of the generated input; 0.9 with boost is loud enough to clip, 0.3 without
  // boost is not.
  float level;
  std::vector<std::string> options;
  HostSetup setup;
  // Whether the expected float render exceeds ±1.0 anywhere, which decides both the sample checks
  // and which summary line must appear.
  bool clips;
};

void PrintTo(const IntegerCase& c, std::ostream* out) { *out << c.name; }

class RenderInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(RenderInteger, ClipsAtFullScaleAndReportsIt) {
  const IntegerCase& c = GetParam();
  ScratchFolder folder;
  Audio input;
  input.channels = c.channels;
  // 16-bit input makes the command keep 16-bit output, so clipping at full scale becomes
  // observable.
  input.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  input.samples = testSignal(30000, c.channels, c.level);
  writeAudio(folder.path("in.wav"), input);
  // Reading the file back gives the values after 16-bit quantisation, which is what the command
  // actually processes; rendering the unquantised floats would not match.
  const Audio quantized = readAudio(folder.path("in.wav"));  // what the command reads

  std::vector<std::string> args{"render", folder.path("in.wav"), "-o", folder.path("out.wav")};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const CommandResult result = runCommand(args);
  ASSERT_EQ(result.exitCode, 0) << result.err;

  const Audio output = readAudio(folder.path("out.wav"));
  EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(output.channels, 2);

  // The float render of the quantised input is the reference; the command's 16-bit samples are
  // checked against it one by one.
  const std::vector<float> expected = hostRender(quantized, c.setup);
  // Raw 16-bit values are read so that clipping to 32767 or -32768 can be told apart from
  // wrap-around, which a float read would blur.
  const std::vector<short> written = readShorts(folder.path("out.wav"));
  ASSERT_EQ(written.size(), expected.size());
  int64_t over = 0;
  float peak = 0.0f;
  bool channelsDiffer = false;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    peak = std::max(peak, std::fabs(expected[i]));
    // Anything above +1.0 must saturate at 32767 and anything below -1.0 at -32768; a wrapping
    // conversion would flip the sign and fail here.
    if (expected[i] > 1.0f) {
      EXPECT_EQ(written[i], 32767) << "sample " << i;
      ++over;
    } else if (expected[i] < -1.0f) {
      EXPECT_EQ(written[i], -32768) << "sample " << i;
      ++over;
    } else {
      // In range, the written value must be within one step of the sample scaled by 32768, for
      // example 0.5 must give 16384 ± 1.
      EXPECT_NEAR(written[i], expected[i] * 32768.0f, 1.0f) << "sample " << i;
    }
    // Odd indices are right-channel samples; comparing each to the left sample of the same frame
    // shows the Stereo setting actually separated the channels.
    if (i % 2 == 1 && written[i] != written[i - 1]) channelsDiffer = true;
  }
  EXPECT_TRUE(channelsDiffer) << "Stereo pans the channels apart";
  // The case's clips flag must agree with whether any expected sample went over, so a case that
  // was meant to clip cannot silently stop clipping.
  EXPECT_EQ(over > 0, c.clips);

  // The expected summary is built from the reference peak: a peak of 2.0 gives 20 * log10(2) ≈
  // 6.02, printed as "peak +6.0 dBFS, ".
  char level[64];
  std::snprintf(level, sizeof level, "peak %+.1f dBFS, ",
                20.0 * std::log10(static_cast<double>(peak)));
  if (c.clips) {
    // The clipped count must follow the peak text directly, and it must equal the number of
    // reference samples beyond ±1.0 counted above.
    EXPECT_NE(result.out.find(level + std::to_string(over) + " samples clipped at full scale"),
              std::string::npos)
        << result.out;
    // The hint line must mention --float, Boost and Send in that order.
    EXPECT_TRUE(hasLine(result.out, "hint +.*--float.*Boost.*Send.*")) << result.out;
  } else {
    EXPECT_NE(result.out.find(level + std::string("no samples above full scale")),
              std::string::npos)
        << result.out;
    EXPECT_FALSE(hasLine(result.out, "hint.*")) << result.out;
  }
}

// The mono case also checks that a one-channel file is rendered to two channels; only the loud
// boosted case is expected to clip.
INSTANTIATE_TEST_SUITE_P(, RenderInteger,
                         ::testing::Values(
                             // A mono file feeds both inputs; the output is stereo.
                             IntegerCase{"MonoInput",
                                         1,
                                         0.3f,
                                         {"--set", "stereo=0.7", "--set", "mod amt=0.5"},
                                         {512, std::nullopt, {{kModAmount, 0.5f}, {kStereo, 0.7f}}},
                                         false},
                             IntegerCase{"LoudStereoWithBoost",
                                         2,
                                         0.9f,
                                         {"--set", "12 dB Boost=1", "--set", "stereo=0.7"},
                                         {512, std::nullopt, {{kStereo, 0.7f}, {kBoost, 1.0f}}},
                                         true}),
                         [](const ::testing::TestParamInfo<IntegerCase>& each) {
                           return each.param.name;
                         });

// With no input file the command renders its demo; float output keeps values above 1.0 instead of
// clipping them.
TEST(RenderFloat, KeepsPeaksAboveFullScaleAndSaysSo) {
  ScratchFolder folder;
  const CommandResult result =
      runCommand({"render", "-o", folder.path("loud.wav"), "--set", "12 dB boost=1"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Audio output = readAudio(folder.path("loud.wav"));
  int64_t over = 0;
  // Every sample beyond ±1.0 in the written file is counted; the printed count must match this
  // exactly.
  for (float sample : output.samples)
    over += std::fabs(sample) > 1.0f ? 1 : 0;
  EXPECT_GT(over, 0);
  // The float summary reports peaks kept rather than clipped, with the same count of samples above
  // full scale.
  EXPECT_TRUE(hasLine(result.out, "level +peak \\+[0-9.]+ dBFS, " + std::to_string(over) +
                                      " samples above full scale, kept by the WAV 32-bit float "
                                      "file"))
      << result.out;
  // No hint is printed, since a float file already keeps the peaks.
  EXPECT_FALSE(hasLine(result.out, "hint.*")) << result.out;
}

// The output's file type follows its extension; its sample format follows the input's where the
// type can hold it.
struct FormatCase {
  const char* name;
  // Full libsndfile format (type and subtype) used to write the input file.
  int inputFormat;
  const char* outputName;
  std::vector<std::string> options;
  // Type and subtype expected in the output, compared with endianness bits masked off.
  int expectedFormat;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class RenderFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RenderFormat, OutputTypeFollowsTheExtensionAndKeepsTheSampleFormat) {
  const FormatCase& c = GetParam();
  ScratchFolder folder;
  Audio input;
  input.sampleRate = 32000;
  input.format = c.inputFormat;
  input.samples = testSignal(20000, 2, 0.3f);
  // The input has no extension, so its type comes from the format field alone while the output's
  // type must come from its extension.
  writeAudio(folder.path("in"), input);

  std::vector<std::string> args{"render", folder.path("in"), "-o", folder.path(c.outputName), "-q"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  const CommandResult result = runCommand(args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Audio output = readAudio(folder.path(c.outputName));
  // Masking with the type and subtype masks drops the endianness bits, which may differ between
  // containers.
  EXPECT_EQ(output.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.expectedFormat);
  EXPECT_EQ(output.sampleRate, 32000);
  EXPECT_EQ(output.channels, 2);
  // Frames are compared with the input as libsndfile reads it back; without --tail the output has
  // exactly as many frames as the input.
  const Audio read = readAudio(folder.path("in"));
  EXPECT_EQ(output.frames(), read.frames());
  // A positive peak above 0.1 shows that audio, not silence, came through the format conversion.
  EXPECT_GT(*std::max_element(output.samples.begin(), output.samples.end()), 0.1f);
}

// Formats that cannot hold the input's sample type get a replacement: float to FLAC becomes
// 24-bit, Vorbis to WAV becomes float, and the .AIF case shows extensions match regardless of
// case.
INSTANTIATE_TEST_SUITE_P(, RenderFormat,
                         ::testing::Values(FormatCase{"Wav16ToFlac",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      "out.flac",
                                                      {},
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                                           FormatCase{"Wav16ToAiff",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      "out.aiff",
                                                      {},
                                                      SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                                           FormatCase{"Wav16ToOgg",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      "out.ogg",
                                                      {},
                                                      SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                                           FormatCase{"Wav16ToFloatWav",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                      "out.wav",
                                                      {"--float"},
                                                      SF_FORMAT_WAV | SF_FORMAT_FLOAT},
                                           FormatCase{"WavFloatToFlac",
                                                      SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                                      "out.flac",
                                                      {},
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
                                           FormatCase{"WavFloatToUpperCaseAif",
                                                      SF_FORMAT_WAV | SF_FORMAT_FLOAT,
                                                      "OUT.AIF",
                                                      {},
                                                      SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
                                           // 8-bit samples are unsigned in WAV and signed in FLAC.
                                           FormatCase{"WavUnsigned8ToFlac",
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_U8,
                                                      "out.flac",
                                                      {},
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_S8},
                                           FormatCase{"Aiff24ToWav",
                                                      SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
                                                      "out.wav",
                                                      {},
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_24},
                                           FormatCase{"Flac16ToWav",
                                                      SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
                                                      "out.wav",
                                                      {},
                                                      SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                                           FormatCase{"OggToWav",
                                                      SF_FORMAT_OGG | SF_FORMAT_VORBIS,
                                                      "out.wav",
                                                      {},
                                                      SF_FORMAT_WAV | SF_FORMAT_FLOAT}),
                         [](const ::testing::TestParamInfo<FormatCase>& each) {
                           return each.param.name;
                         });

// ---------------------------------------------------------------------------------------------
// The demo

TEST(RenderDemo, RendersFourBarsAtTheChosenTempoTheSameEveryTime) {
  ScratchFolder folder;
  const struct {
    std::vector<std::string> options;
    int64_t frames;
  } cases[] = {
      {{}, 4 * 4 * 22050},               // 120 BPM: half a second a beat
      {{"--bpm", "90"}, 4 * 4 * 29400},  // two thirds of a second a beat
      {{"--set", "tempo=1", "--tail", "1"}, 4 * 4 * 13230 + 44100},  // 200 BPM, and a tail
  };
  for (const auto& c : cases) {
    // 120 BPM is 22050 frames a beat at 44100 Hz, 90 BPM is 29400, and tempo=1 is 200 BPM, 13230
    // frames, plus 44100 for --tail 1; four bars of four beats each.
    std::vector<std::string> args{"render", "-o", folder.path("demo.wav"), "-q"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runCommand(args).exitCode, 0);
    // The whole file is compared byte for byte, so headers as well as samples must repeat exactly.
    const std::string first = readFile(folder.path("demo.wav"));
    // args[2] is the path after -o; only the output file changes for the second run.
    args[2] = folder.path("again.wav");
    ASSERT_EQ(runCommand(args).exitCode, 0);
    EXPECT_EQ(readFile(folder.path("again.wav")), first) << "the demo is deterministic";

    const Audio demo = readAudio(folder.path("demo.wav"));
    EXPECT_EQ(demo.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(demo.sampleRate, 44100);
    EXPECT_EQ(demo.channels, 2);
    EXPECT_EQ(demo.frames(), c.frames);
    float peak = 0.0f;
    for (float sample : demo.samples)
      peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.2f);
    // The demo at default settings must peak above 0.2 but not above 1.0.
    EXPECT_LE(peak, 1.0f) << "the demo stays below full scale at the default settings";
  }
}

// Block sizes of 1 and 7 split buffers at odd places, and 65536 is larger than most buffers, so
// any dependence of the modulation or tail on block boundaries would change the bytes.
TEST(RenderDemo, OutputDoesNotDependOnTheBlockSize) {
  ScratchFolder folder;
  std::string first;
  for (const char* block : {"512", "1", "7", "4096", "65536"}) {
    const CommandResult result =
        runCommand({"render", "-o", folder.path("demo.wav"), "-q", "--block", block, "--set",
                    "mod amt=0.7", "--set", "stereo=0.9", "--waveform", "sawtooth", "--tail", "1"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::string bytes = readFile(folder.path("demo.wav"));
    // The first block size's file becomes the reference that every later one must equal.
    if (first.empty()) first = bytes;
    EXPECT_TRUE(bytes == first) << "--block " << block;
  }
}

TEST(RenderDemo, SweepsOnceABarUnlessTheResolutionIsChosen) {
  ScratchFolder folder;
  const struct {
    std::vector<std::string> options;
    const char* resolutionRow;
  } cases[] = {
      {{}, "1 +Resolution +0\\.269231 +4 +note\\(s\\)"},
      {{"--notes", "16"}, "1 +Resolution +0\\.653846 +16 +note\\(s\\)"},
      {{"--set", "resolution=0.9"}, "1 +Resolution +0\\.900000 +64 +note\\(s\\)"},
      {{"--program", "0"}, "1 +Resolution +0\\.846200 +64 +note\\(s\\)"},
  };
  // The expected values are band centres with 13 bands of width 1/13: 4 notes is band 3, (3 + 0.5)
  // / 13 ≈ 0.269231, and 16 notes is band 8, 8.5 / 13 ≈ 0.653846; program 0 and resolution=0.9
  // both display 64.
  for (const auto& c : cases) {
    std::vector<std::string> args{"render", "-o", folder.path("demo.wav")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CommandResult result = runCommand(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasLine(result.out, c.resolutionRow)) << result.out;
  }
}

// The render streams: its memory use does not grow with the length of the audio.
TEST(RenderStreaming, MemoryUseDoesNotGrowWithTheLength) {
  ScratchFolder folder;
  long peakKb[2] = {};
  // The long tail makes the render far longer while keeping the input identical, so only the
  // output length varies between the two runs.
  const char* tails[2] = {"1", "120"};  // 120 s of stereo float is 42 MB
  for (int i = 0; i < 2; ++i) {
    const CommandResult result =
        runCommand({"render", "-o", folder.path("out.wav"), "-q", "--tail", tails[i]});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    peakKb[i] = result.maxResidentKb;
  }
  // The 4096 kB limit on growth is far below what holding 120 s of output in memory would take, so
  // only a streaming render passes.
  EXPECT_LT(peakKb[1] - peakKb[0], 4096) << peakKb[0] << " kB, then " << peakKb[1] << " kB";
}

// ---------------------------------------------------------------------------------------------
// What the command prints

TEST(RenderOutput, PrintsTheParameterTableAndASummaryUnlessQuiet) {
  ScratchFolder folder;
  Audio input;
  input.samples = testSignal(44100, 2, 0.3f);
  writeAudio(folder.path("in.wav"), input);

  // SawTooth and " MOD AMT = 0.5" check that option values ignore case and surrounding spaces in
  // the printed table.
  const CommandResult loud =
      runCommand({"render", folder.path("in.wav"), "-o", folder.path("out.wav"), "--bpm", "97",
                  "--notes", "7", "--waveform", "SawTooth", "--set", " MOD AMT = 0.5"});
  ASSERT_EQ(loud.exitCode, 0) << loud.err;
  EXPECT_EQ(loud.err, "") << "no progress bar when stderr is not a terminal";
  EXPECT_TRUE(hasLine(loud.out, "input +.*/in\\.wav \\(WAV 32-bit float, 44100 Hz, stereo\\)"));
  EXPECT_TRUE(hasLine(loud.out, "program +0 \\(--- Default ---\\)"));
  EXPECT_TRUE(hasLine(loud.out, "index +name +value +display +label"));
  // The Tempo values 0.264286 at 97 BPM and 0.428572 at 120 BPM fit a straight line from 60 BPM at
  // 0 to 200 BPM at 1, which the tempo=1 demo case also shows.
  EXPECT_TRUE(hasLine(loud.out, "0 +Tempo +0\\.264286 +97 +BPM")) << loud.out;
  EXPECT_TRUE(hasLine(loud.out, "1 +Resolution +0\\.500000 +7 +note\\(s\\)")) << loud.out;
  EXPECT_TRUE(hasLine(loud.out, "4 +Mod Amt +0\\.500000 +50 +%")) << loud.out;
  EXPECT_TRUE(hasLine(loud.out, "5 +Waveform +1\\.000000 +sawtooth +---")) << loud.out;
  // Boost at its default 0.25 displays 0 dB, so an unset boost changes nothing.
  EXPECT_TRUE(hasLine(loud.out, "7 +12 dB Boost +0\\.250000 +0\\.000000 +dB")) << loud.out;
  EXPECT_TRUE(hasLine(loud.out,
                      "rendered +44100 frames, 1\\.00 s of audio in [0-9.]+ s \\([0-9.]+x real "
                      "time\\)"))
      << loud.out;
  EXPECT_TRUE(hasLine(loud.out, "output +/.*/out\\.wav \\(WAV 32-bit float, 44100 Hz, stereo\\)"))
      << loud.out;

  const CommandResult quiet =
      runCommand({"render", folder.path("in.wav"), "-o", folder.path("out.wav"), "--quiet"});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  // --quiet suppresses the table and the summary, leaving both streams empty.
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

TEST(RenderOutput, ParameterNamesIgnoreCaseAndSpacesAndIndicesWorkToo) {
  ScratchFolder folder;
  // Names match with any case and padding around the name or the equals sign, and a bare index
  // selects the same parameter as its name.
  for (const char* set : {"mod amt=0.5", "  MOD AMT  =0.5", "Mod Amt= 0.5 ", "4=0.5", " 4 =0.5"}) {
    const CommandResult result = runCommand({"render", "-o", folder.path("out.wav"), "--set", set});
    ASSERT_EQ(result.exitCode, 0) << set << ": " << result.err;
    EXPECT_TRUE(hasLine(result.out, "4 +Mod Amt +0\\.500000 +50 +%")) << set;
  }
}

TEST(Info, ShowsIdentityParametersAndPrograms) {
  // With no plug-in named, info must find the module by itself; the first regex requires its path
  // to end in TempoFlanger.so.
  const CommandResult result = runCommand({"info"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string& out = result.out;
  for (const char* line : {
           "module +/.*/TempoFlanger\\.so",
           "entry +VSTPluginMain",
           "unique ID +'Ph62' \\(0x50683632\\)",
           "version +1",
           "inputs +2",
           "outputs +2",
           "flags +24 \\(can mono, can replacing\\)",
           "programs +16",
           "parameters +8",
           "index +name +value +display +label",
           "0 +Tempo +0\\.428572 +120 +BPM",
           "1 +Resolution +0\\.846200 +64 +note\\(s\\)",
           "2 +Send +1\\.000000 +100 +%",
           "3 +Depth +0\\.250000 +25 +%",
           "4 +Mod Amt +0\\.250000 +25 +%",
           "5 +Waveform +0\\.000000 +sinus +---",
           "6 +Stereo +0\\.100000 +10 +% of Pan",
           "7 +12 dB Boost +0\\.250000 +0\\.000000 +dB",
           "program +name",
           "0 +--- Default ---",
           "1 +Init 1",
           "15 +Init 15",
           "preset +name +settings",
           "slow-jet +Slow Jet \\(one bar\\) +120 BPM, 4 notes, sine, send 100 %, depth 50 %, "
           "mod amt 48 %, stereo 0 %, boost \\+0 dB",
       }) {
    EXPECT_TRUE(hasLine(out, line)) << line << "\n" << out;
  }
  // The fixed sections add up to the first terms, and each entry of kPresets adds one line, so
  // adding a preset keeps this count right without edits here.
  EXPECT_EQ(lines(out).size(), 9u + 1 + 9 + 1 + 17 + 1 + 1 + params::kPresets.size());

  // Naming the module explicitly must give exactly the same text as the default lookup.
  const CommandResult named = runCommand({"info", "--plugin", TF_MODULE_PATH});
  EXPECT_EQ(named.exitCode, 0);
  EXPECT_EQ(named.out, out);
}

}  // namespace
}  // namespace tftest
