// Several inputs into a folder: each rendered under its own name as a single render would be, one
// line per file and a total; a failing input is reported and the others still render.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "flanger/parameters.h"
#include "tests/renderer/beats.h"
#include "tests/renderer/support.h"

namespace tftest {
namespace {

namespace fs = std::filesystem;

// Stereo material for the batch, made by testSignal with two channels, 0.4 and `seed`; the other
// Audio fields keep their defaults, so a caller sets the format itself, as the test does for b.
// Distinct seeds make a and b differ, so swapped outputs would not match.
Audio stereoFloat(int64_t frames, uint32_t seed) {
  Audio audio;
  audio.samples = testSignal(frames, 2, 0.4f, seed);
  return audio;
}

// broken.wav sits between the two real inputs, so the command must carry on past it: exit 1 and
// one error line, yet both good files are still written.
TEST(RenderBatch, RendersEachInputIntoTheFolderAndReportsTheOneThatFails) {
  ScratchFolder folder;
  Audio a = stereoFloat(30000, 1);
  Audio b = stereoFloat(20000, 2);
  b.format = SF_FORMAT_AIFF | SF_FORMAT_FLOAT;
  writeAudio(folder.path("a.wav"), a);
  writeAudio(folder.path("b.aiff"), b);
  writeFile(folder.path("broken.wav"), "not audio\n");

  // --block 300 and stereo=0.7 are repeated in the HostSetup below, so each output can be compared
  // sample for sample with a host render under the same settings.
  const CommandResult result =
      runCommand({"render", folder.path("a.wav"), folder.path("broken.wav"), folder.path("b.aiff"),
                  "-o", folder.path("flanged/"), "--set", "stereo=0.7", "--block", "300"});
  EXPECT_EQ(result.exitCode, 1) << result.err;
  ASSERT_EQ(lines(result.err).size(), 1u) << result.err;
  EXPECT_TRUE(hasLine(result.err,
                      "tempoflanger: error: input '.*/broken\\.wav' is not in an "
                      "audio format tempoflanger reads.*"))
      << result.err;

  // Each output as the host layer renders its input, under the input's name; nothing else.
  std::vector<std::string> written;
  // The trailing slash in -o made the command create flanged. The listing is sorted because
  // directory_iterator gives no order, and only the two names may appear, so neither the broken
  // input nor a temporary file left anything.
  for (const auto& entry : fs::directory_iterator(folder.path("flanged")))
    written.push_back(entry.path().filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (std::vector<std::string>{"a.wav", "b.aiff"}));
  HostSetup setup;
  setup.blockFrames = 300;
  setup.parameters = {{kStereo, 0.7f}};
  // Exact comparison of the float vectors: the batch render of a must be bit for bit the host
  // render of a.
  EXPECT_TRUE(readAudio(folder.path("flanged/a.wav")).samples == hostRender(a, setup));
  const Audio bOut = readAudio(folder.path("flanged/b.aiff"));
  // b's AIFF float format carries through to its output.
  EXPECT_EQ(bOut.format, SF_FORMAT_AIFF | SF_FORMAT_FLOAT);
  EXPECT_TRUE(bOut.samples == hostRender(b, setup));

  // 0.68 s is a's length: 30000 frames / 44100 Hz = 0.680 s.
  EXPECT_TRUE(hasLine(result.out,
                      ".*/a\\.wav -> .*/flanged/a\\.wav: WAV 32-bit float, 44100 Hz, "
                      "0\\.68 s, peak -?[0-9.]+ dBFS"))
      << result.out;
  EXPECT_TRUE(hasLine(result.out, ".*/b\\.aiff -> .*/flanged/b\\.aiff: AIFF 32-bit float, .*"))
      << result.out;
  // The total counts only the rendered files: (30000 + 20000) / 44100 = 1.134 s, shown as 1.13 s,
  // with broken.wav as the one failure.
  EXPECT_TRUE(
      hasLine(result.out, "total +2 of 3 files rendered, 1\\.13 s of audio in .*, 1 failed"))
      << result.out;
}

// Also: each output gets its picture, NAME.png, in the --plot folder.
TEST(RenderBatch, FormatSetsEveryOutputsTypeAndTheTempoIsFoundPerFile) {
  ScratchFolder folder;
  fs::create_directory(folder.path("out"));
  // Two mono drum tracks of 32 beats; at 84 BPM a beat is 60 * 44100 / 84 = 31500 frames, 1008000
  // frames in all.
  for (const auto& [name, bpm] : {std::pair<const char*, double>{"slow.wav", 84.0},
                                  std::pair<const char*, double>{"fast.wav", 132.0}}) {
    Audio audio;
    audio.channels = 1;
    audio.samples = rhythmTrack(Rhythm::Drums, bpm, 32, 44100);
    writeAudio(folder.path(name), audio);
  }
  // --format flac sets every output's type, so out gets slow.flac and fast.flac, and --bpm auto
  // has the tempo found separately for each file.
  const CommandResult result =
      runCommand({"render", folder.path("slow.wav"), folder.path("fast.wav"), "-o",
                  folder.path("out"), "--format", "flac", "--bpm", "auto", "--plot",
                  folder.path("pictures/"), "--plot-size", "800x450"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(hasLine(result.out,
                      ".*/slow\\.wav -> .*/slow\\.flac: FLAC 24-bit, .*, tempo 84 BPM "
                      "\\(detected\\), picture .*/pictures/[a-z]*\\.png"))
      << result.out;
  EXPECT_TRUE(hasLine(result.out,
                      ".*/fast\\.wav -> .*/fast\\.flac: FLAC 24-bit, .*, tempo 132 BPM "
                      "\\(detected\\), picture .*/pictures/[a-z]*\\.png"))
      << result.out;
  EXPECT_TRUE(hasLine(result.out, "total +2 of 2 files rendered, .*")) << result.out;
  // --format flac writes 24-bit integer samples.
  EXPECT_EQ(readAudio(folder.path("out/fast.flac")).format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
  // The output keeps the input's length in frames.
  EXPECT_EQ(readAudio(folder.path("out/slow.flac")).frames(),
            readAudio(folder.path("slow.wav")).frames());
  std::vector<std::string> pictures;
  for (const auto& entry : fs::directory_iterator(folder.path("pictures")))
    pictures.push_back(entry.path().filename().string());
  std::sort(pictures.begin(), pictures.end());
  EXPECT_EQ(pictures, (std::vector<std::string>{"fast.png", "slow.png"}));
  // A PNG file opens with one non-ASCII byte and then the letters PNG, so bytes 1 to 3 show the
  // picture really is a PNG.
  EXPECT_EQ(readFile(folder.path("pictures/fast.png")).substr(1, 3), "PNG");
}

}  // namespace
}  // namespace tftest
