// Debian's lv2apply renders a file through the bundle: no features at all, one frame per run,
// the optional time port left unconnected, one control set on the command line. Its output is
// the same, bit for bit, as our own host's run of the plug-in set up the same way.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/lv2/lv2_host.h"
#include "tests/support/stereo.h"

namespace {

using tftest::Stereo;

// Interleaves the two channels into one buffer and writes a two-channel 32-bit float WAV. Returns
// false if the file cannot be opened, if fewer frames than asked are written, or if closing fails.
// A short write still closes the file.
bool writeWav(const std::string& path, const Stereo& audio, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  std::vector<float> frames(audio.frames() * 2);
  for (std::size_t i = 0; i < audio.frames(); ++i) {
    frames[2 * i] = audio.left[i];
    frames[2 * i + 1] = audio.right[i];
  }
  const auto count = static_cast<sf_count_t>(audio.frames());
  const bool ok = sf_writef_float(file, frames.data(), count) == count;
  return sf_close(file) == 0 && ok;
}

// A file that will not open or has other than two channels gives an empty Stereo and leaves rate
// unchanged. Otherwise the length is the number of frames actually read.
Stereo readWav(const std::string& path, int& rate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file || info.channels != 2) {
    if (file) sf_close(file);
    return Stereo();
  }
  std::vector<float> frames(static_cast<std::size_t>(info.frames) * 2);
  const sf_count_t read = sf_readf_float(file, frames.data(), info.frames);
  sf_close(file);
  Stereo audio(static_cast<std::size_t>(read));
  for (std::size_t i = 0; i < audio.frames(); ++i) {
    audio.left[i] = frames[2 * i];
    audio.right[i] = frames[2 * i + 1];
  }
  rate = info.samplerate;
  return audio;
}

TEST(Lv2apply, RendersAsOurHostDoes) {
  // mkdtemp overwrites the trailing XXXXXX in place, so the template must be a writable array
  // rather than a string literal.
  char dir[] = "/tmp/tf-lv2apply-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string in = std::string(dir) + "/in.wav";
  const std::string out = std::string(dir) + "/out.wav";
  const Stereo input = tftest::noise(20000, 31);
  ASSERT_TRUE(writeWav(in, input, 48000));

  // The build's bundle directory precedes the system one on LV2_PATH, and stderr is merged into
  // stdout.
  const std::string command = "LV2_PATH=" TF_LV2_PATH ":/usr/lib/lv2 lv2apply -i " + in + " -o " +
                              out + " -c depth 40 urn:tempoflanger:flanger 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_EQ(status, 0) << command;
  int rate = 0;
  const Stereo rendered = readWav(out, rate);
  EXPECT_EQ(rate, 48000);
  ASSERT_EQ(rendered.frames(), input.frames());

  // The reference render feeds one frame per run call, as lv2apply does. Depth is set before
  // activate.
  tflv2test::Instance lv2(48000.0, {false, true, false});
  lv2.control(tflv2test::kDepth) = 40.0f;
  lv2.activate();
  Stereo expected(input.frames());
  for (std::size_t i = 0; i < input.frames(); ++i)
    lv2.run(&input.left[i], &input.right[i], &expected.left[i], &expected.right[i], 1);
  // Bits are compared rather than values, so even a differing sign of zero fails.
  EXPECT_TRUE(tftest::sameBits(expected, rendered));

  // The files go first, since rmdir removes only an empty directory.
  std::remove(in.c_str());
  std::remove(out.c_str());
  rmdir(dir);
}

}  // namespace
