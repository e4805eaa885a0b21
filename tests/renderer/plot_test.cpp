// --plot: the picture decodes at its size, and it is drawn from the right data: the delay curve
// where a probe of our own measures the delay, the comb's notches in the rows of their
// frequencies.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "flanger/parameters.h"
#include "renderer/plot.h"
#include "tests/renderer/support.h"

namespace tftest {
namespace {

// A decoded PNG, as cairo reads it.
class Picture {
 public:
  explicit Picture(const std::string& path)
      : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
  ~Picture() { cairo_surface_destroy(surface_); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  bool valid() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
  int width() const { return cairo_image_surface_get_width(surface_); }
  int height() const { return cairo_image_surface_get_height(surface_); }
  tfrender::Rgb at(int x, int y) const {
    const unsigned char* row =
        cairo_image_surface_get_data(surface_) +
        static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_);
    uint32_t pixel = 0;
    std::memcpy(&pixel, row + 4 * x, 4);
    return {((pixel >> 16) & 0xFF) / 255.0, ((pixel >> 8) & 0xFF) / 255.0, (pixel & 0xFF) / 255.0};
  }
  double brightness(int x, int y) const {
    const tfrender::Rgb c = at(x, y);
    return 0.2126 * c.r + 0.7152 * c.g + 0.0722 * c.b;
  }

 private:
  cairo_surface_t* surface_;
};

bool near(const tfrender::Rgb& a, const tfrender::Rgb& b) {
  return std::fabs(a.r - b.r) < 0.08 && std::fabs(a.g - b.g) < 0.08 && std::fabs(a.b - b.b) < 0.08;
}

CommandResult renderWithPlot(const ScratchFolder& folder, const Audio& input,
                             std::vector<std::string> options) {
  writeAudio(folder.path("in.wav"), input);
  std::vector<std::string> args{"render", folder.path("in.wav"), "-o", folder.path("out.wav"),
                                "--plot", folder.path("in.png"), "-q"};
  args.insert(args.end(), options.begin(), options.end());
  return runCommand(args);
}

TEST(Plot, DecodesAtItsSizeForAnyInput) {
  const struct {
    const char* name;
    int64_t frames;
    bool silent;
    std::vector<std::string> options;
    int width, height;
  } cases[] = {
      {"default size", 44100, false, {}, 1600, 900},
      {"chosen size, panned",
       44100,
       false,
       {"--plot-size", "1000x640", "--set", "stereo=1"},
       1000,
       640},
      {"silence", 44100, true, {}, 1600, 900},
      {"ten frames", 10, false, {}, 1600, 900},
      {"one frame", 1, false, {"--plot-size", "480x320"}, 480, 320},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    Audio input;
    input.samples = c.silent ? std::vector<float>(static_cast<std::size_t>(2 * c.frames), 0.0f)
                             : testSignal(c.frames, 2, 0.4f);
    const CommandResult result = renderWithPlot(folder, input, c.options);
    ASSERT_EQ(result.exitCode, 0) << c.name << ": " << result.err;
    const Picture picture(folder.path("in.png"));
    ASSERT_TRUE(picture.valid()) << c.name;
    EXPECT_EQ(picture.width(), c.width) << c.name;
    EXPECT_EQ(picture.height(), c.height) << c.name;
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"in.png", "in.wav", "out.wav"}))
        << c.name;
  }
}

// The delay curve lies where our own probe (a ramp through the host layer, decoded here) says
// the delay is, in columns where the delay holds for a while.
TEST(Plot, DelayCurveIsWhereTheProbeMeasuresTheDelay) {
  ScratchFolder folder;
  const int rate = 44100;
  const int64_t frames = 3 * rate;
  Audio input;
  input.samples = testSignal(frames, 2, 0.4f);
  const std::vector<std::string> options{"--set",      "mod amt=0.9", "--set",   "depth=0.6",
                                         "--waveform", "sawtooth",    "--notes", "2",
                                         "--set",      "stereo=0",    "--block", "256"};
  const CommandResult result = renderWithPlot(folder, input, options);
  ASSERT_EQ(result.exitCode, 0) << result.err;

  // The probe: the same settings, the delayed copy at full level and no boost, fed a ramp of
  // whole numbers; output = ramp + delayed ramp.
  constexpr int kPeriod = 1000;
  Audio ramp;
  for (int64_t n = 0; n < frames; ++n) {
    const auto x = static_cast<float>(1 + n % kPeriod);
    ramp.samples.insert(ramp.samples.end(), {x, x});
  }
  HostSetup setup;
  setup.blockFrames = 256;
  setup.parameters = {{kResolution, params::resolutionValue(1)},
                      {kSend, 1.0f},
                      {kDepth, 0.6f},
                      {kModAmount, 0.9f},
                      {kWaveform, 1.0f},
                      {kStereo, 0.0f},
                      {kBoost, 0.25f}};
  const std::vector<float> out = hostRender(ramp, setup);
  std::vector<int> delay(static_cast<std::size_t>(frames), -1);
  for (int64_t n = 0; n < frames; ++n) {
    const float x = ramp.samples[static_cast<std::size_t>(2 * n)];
    const float delayed = out[static_cast<std::size_t>(2 * n)] - x;
    if (delayed >= 1.0f) {
      delay[static_cast<std::size_t>(n)] =
          (static_cast<int>(x) - static_cast<int>(delayed) + kPeriod) % kPeriod;
    }
  }

  const tfrender::PlotLayout layout =
      tfrender::plotLayout({1600, 900}, static_cast<double>(frames) / rate, rate, false);
  const Picture picture(folder.path("in.png"));
  ASSERT_TRUE(picture.valid());
  const int columns = layout.columns();
  int checked = 0;
  std::vector<int> seen;
  for (int column = 5; column < columns; column += columns / 23) {
    // The frame the column stands for, and the delay around it.
    const auto n = static_cast<int64_t>((column + 0.5) / columns * static_cast<double>(frames));
    const int d = delay[static_cast<std::size_t>(n)];
    bool steady = d >= 0;
    for (int64_t m = std::max<int64_t>(0, n - 60); m < std::min(frames, n + 60); ++m)
      steady = steady && delay[static_cast<std::size_t>(m)] == d;
    if (!steady) continue;
    const double expected = layout.delayY(d);
    const int x = static_cast<int>(layout.left) + column;
    std::vector<int> rows;
    for (int y = static_cast<int>(layout.delayTop); y < static_cast<int>(layout.delayBottom); ++y)
      if (near(picture.at(x, y), tfrender::kDelayColour)) rows.push_back(y);
    ASSERT_FALSE(rows.empty()) << "no curve in column " << column;
    const double middle = 0.5 * (rows.front() + rows.back()) + 0.5;  // pixel centres
    EXPECT_NEAR(middle, expected, 1.0) << "column " << column << ", delay " << d;
    seen.push_back(d);
    ++checked;
  }
  EXPECT_GE(checked, 8);
  // The sawtooth sweeps: the columns checked show different delays.
  std::sort(seen.begin(), seen.end());
  EXPECT_GT(seen.back() - seen.front(), 40);
}

// Noise through a fixed delay d (Mod Amt 0) with the delayed copy at full level: a comb whose
// notches lie at odd multiples of rate / 2d. They must show as dark rows at those frequencies,
// between bright rows at the even multiples (by 0.08 in brightness: about 8 dB on the colour
// scale). d is measured here, from an impulse through the host layer with the same settings.
TEST(Plot, SpectrogramShowsTheCombsNotchesInTheirRows) {
  ScratchFolder folder;
  const int rate = 44100;
  const int64_t frames = 3 * rate;
  Audio input;
  input.channels = 1;
  input.samples = testSignal(frames, 1, 0.5f);
  const CommandResult result = renderWithPlot(
      folder, input, {"--set", "mod amt=0", "--set", "depth=0.25", "--set", "send=1"});
  ASSERT_EQ(result.exitCode, 0) << result.err;

  Audio impulse;
  impulse.channels = 1;
  impulse.samples.assign(512, 0.0f);
  impulse.samples[0] = 1.0f;
  HostSetup setup;
  setup.parameters = {{kSend, 1.0f}, {kDepth, 0.25f}, {kModAmount, 0.0f}};
  const std::vector<float> response = hostRender(impulse, setup);
  int d = 0;
  for (std::size_t n = 2; n < response.size(); n += 2)
    if (response[n] != 0.0f) d = static_cast<int>(n / 2);
  ASSERT_GT(d, 10);

  const Picture picture(folder.path("in.png"));
  ASSERT_TRUE(picture.valid());
  const tfrender::PlotLayout layout =
      tfrender::plotLayout({1600, 900}, static_cast<double>(frames) / rate, rate, false);
  const auto rowBrightness = [&](double hz) {
    const int y = static_cast<int>(layout.frequencyY(hz));
    double sum = 0.0;
    int count = 0;
    for (int x = static_cast<int>(layout.left) + layout.columns() / 4;
         x < static_cast<int>(layout.left) + 3 * layout.columns() / 4; x += 3) {
      sum += picture.brightness(x, y);
      ++count;
    }
    return sum / count;
  };
  int checked = 0;
  for (int k = 0; (2 * k + 1) * rate / (2.0 * d) < 2000.0; ++k) {
    const double notch = (2 * k + 1) * rate / (2.0 * d);
    if (notch < 300.0) continue;
    const double dark = rowBrightness(notch);
    for (const double peak : {2 * k * rate / (2.0 * d), (2 * k + 2) * rate / (2.0 * d)}) {
      EXPECT_LT(dark, rowBrightness(peak) - 0.08)
          << "notch at " << notch << " Hz against " << peak << " Hz (delay " << d << ")";
    }
    ++checked;
  }
  EXPECT_GE(checked, 3);
}

}  // namespace
}  // namespace tftest
