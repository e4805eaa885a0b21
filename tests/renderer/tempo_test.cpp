// --bpm auto: the tempo of each input, from its loop information or found by the tempo tracker,
// on material the test makes itself: click tracks, drum patterns and the built-in demo.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "flanger/parameters.h"
#include "tests/renderer/beats.h"
#include "tests/renderer/support.h"

namespace tftest {
namespace {

// The BPM of the "tempo" line, -1 when there is none.
double reportedBpm(const std::string& out, const std::string& how) {
  const std::regex line("tempo +([0-9.]+) BPM \\(" + how + "\\)");
  for (const std::string& text : lines(out)) {
    std::smatch match;
    if (std::regex_match(text, match, line)) return std::stod(match[1].str());
  }
  return -1.0;
}

struct DetectionCase {
  std::string name;
  double bpm;
  // Writes the material into `path`.
  std::function<void(const std::string& path)> make;
};

void PrintTo(const DetectionCase& c, std::ostream* out) { *out << c.name; }

class TempoDetection : public ::testing::TestWithParam<DetectionCase> {};

// A detected tempo counts when it is the true one, its double or its half (a sweep of N notes at
// half the tempo is one of 2N notes at the tempo: still on the beat), within 1 BPM.
TEST_P(TempoDetection, FindsTheTempoItsDoubleOrItsHalf) {
  const DetectionCase& c = GetParam();
  ScratchFolder folder;
  c.make(folder.path("in.wav"));
  const CommandResult result =
      runCommand({"render", folder.path("in.wav"), "-o", folder.path("out.wav"), "--bpm", "auto"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const double found = reportedBpm(result.out, "detected");
  ASSERT_GT(found, 0.0) << result.out;
  EXPECT_EQ(found, std::round(found)) << "a detected tempo is a whole BPM";
  const bool locked = std::fabs(found - c.bpm) <= 1.0 || std::fabs(found - 2 * c.bpm) <= 1.0 ||
                      std::fabs(found - c.bpm / 2) <= 1.0;
  EXPECT_TRUE(locked) << "true " << c.bpm << " BPM, found " << found;
  // The render uses it.
  EXPECT_TRUE(hasLine(result.out,
                      "0 +Tempo +[0-9.]+ +" + std::to_string(static_cast<int>(found)) + " +BPM"))
      << result.out;
}

std::vector<DetectionCase> detectionCases() {
  std::vector<DetectionCase> cases;
  const auto track = [](Rhythm rhythm, double bpm, int sampleRate) {
    return [=](const std::string& path) {
      Audio audio;
      audio.sampleRate = sampleRate;
      audio.channels = 1;
      audio.samples = rhythmTrack(rhythm, bpm, 32, sampleRate);
      writeAudio(path, audio);
    };
  };
  for (double bpm : {70.0, 85.0, 96.0, 110.0, 128.0, 140.0, 165.0, 180.0}) {
    const std::string tempo = std::to_string(static_cast<int>(bpm));
    cases.push_back({"Clicks" + tempo, bpm, track(Rhythm::Clicks, bpm, 44100)});
    cases.push_back({"Drums" + tempo, bpm, track(Rhythm::Drums, bpm, 44100)});
  }
  cases.push_back({"DrumsAt48k", 123.0, track(Rhythm::Drums, 123.0, 48000)});
  // The built-in demo, dry (no delayed copy): four bars, shorter than the tracker likes.
  for (int bpm : {90, 128, 150}) {
    cases.push_back(
        {"Demo" + std::to_string(bpm), static_cast<double>(bpm), [bpm](const std::string& path) {
           const CommandResult made = runCommand(
               {"render", "-o", path, "-q", "--bpm", std::to_string(bpm), "--set", "send=0"});
           ASSERT_EQ(made.exitCode, 0) << made.err;
         }});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(, TempoDetection, ::testing::ValuesIn(detectionCases()),
                         [](const ::testing::TestParamInfo<DetectionCase>& each) {
                           return each.param.name;
                         });

// A WAV file's acid chunk: the loop's tempo, among other facts, as libsndfile reads it.
std::string acidChunk(float bpm) {
  std::string data(24, '\0');
  const uint32_t flags = 0;  // a loop (bit 0 would make it a one-shot)
  const uint16_t rootNote = 60, unknown = 0x8000, meterDenominator = 4, meterNumerator = 4;
  const float unknownFloat = 0.0f;
  const uint32_t beats = 16;
  std::size_t at = 0;
  const auto put = [&](const void* field, std::size_t size) {
    std::memcpy(&data[at], field, size);
    at += size;
  };
  put(&flags, 4);
  put(&rootNote, 2);
  put(&unknown, 2);
  put(&unknownFloat, 4);
  put(&beats, 4);
  put(&meterDenominator, 2);
  put(&meterNumerator, 2);
  put(&bpm, 4);
  return data;
}

// A stereo WAV of clicks at `playedBpm` whose loop information says `loopBpm`.
void writeLoop(const std::string& path, double playedBpm, float loopBpm) {
  const std::vector<float> mono = rhythmTrack(Rhythm::Clicks, playedBpm, 16, 44100);
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr);
  std::string acid = acidChunk(loopBpm);
  SF_CHUNK_INFO chunk{};
  std::strcpy(chunk.id, "acid");
  chunk.id_size = 4;
  chunk.datalen = static_cast<unsigned>(acid.size());
  chunk.data = acid.data();
  ASSERT_EQ(sf_set_chunk(file, &chunk), SF_ERR_NO_ERROR);
  sf_writef_float(file, mono.data(), static_cast<sf_count_t>(mono.size()));
  sf_close(file);
}

// The file's own tempo wins over what the tracker would hear, used as it stands (not rounded),
// folded into 60 to 200 when it lies outside.
TEST(TempoFromLoopInformation, IsUsedAsItStands) {
  const struct {
    float loopBpm;
    const char* line;
    double tempoValueOf;
  } cases[] = {
      {97.5f, "tempo +97\\.50 BPM \\(from the file's loop information\\)", 97.5},
      {120.0f, "tempo +120 BPM \\(from the file's loop information\\)", 120.0},
      {45.0f, "tempo +90 BPM \\(from the file's loop information, 45 BPM doubled into 60 to 200\\)",
       90.0},
      {250.0f,
       "tempo +125 BPM \\(from the file's loop information, 250 BPM halved into 60 to 200\\)",
       125.0},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    writeLoop(folder.path("loop.wav"), 140.0, c.loopBpm);
    const CommandResult result = runCommand(
        {"render", folder.path("loop.wav"), "-o", folder.path("out.wav"), "--bpm", "auto"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(hasLine(result.out, c.line)) << result.out;

    // The same render as a host given that Tempo value.
    Audio input = readAudio(folder.path("loop.wav"));
    HostSetup setup;
    setup.parameters = {{kTempo, params::tempoValue(c.tempoValueOf)}};
    const Audio output = readAudio(folder.path("out.wav"));
    EXPECT_TRUE(output.samples == hostRender(input, setup)) << c.loopBpm;
  }
}

}  // namespace
}  // namespace tftest
