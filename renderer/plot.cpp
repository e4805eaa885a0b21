#include "renderer/plot.h"

#include <cairo.h>
#include <fcntl.h>
#include <fftw3.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "flanger/parameters.h"
#include "renderer/errors.h"

namespace tfrender {
namespace {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;
constexpr double kLowestFrequency = 20.0;
constexpr auto kMaxDelay = static_cast<double>(params::kMaxDelaySamples);  // the whole line
constexpr double kFloorDb = -100.0;                                        // the colour scale, dBFS
constexpr double kCeilingDb = 0.0;
constexpr int kBeatsPerBar = 4;

// ---- colours

constexpr Rgb kBackground{0.075, 0.078, 0.098};
constexpr Rgb kPanel{0.105, 0.11, 0.135};
constexpr Rgb kText{0.86, 0.87, 0.9};
constexpr Rgb kDimText{0.6, 0.62, 0.68};
constexpr Rgb kGrid{0.26, 0.27, 0.32};

// A perceptual dark-to-bright scale (black, purple, red, orange, pale yellow): brightness rises
// steadily with the level, so louder always reads lighter.
constexpr std::array<Rgb, 8> kHeat{{{0.0, 0.0, 0.016},
                                    {0.157, 0.043, 0.329},
                                    {0.396, 0.082, 0.431},
                                    {0.624, 0.165, 0.388},
                                    {0.831, 0.282, 0.259},
                                    {0.961, 0.49, 0.082},
                                    {0.98, 0.757, 0.153},
                                    {0.988, 1.0, 0.643}}};

Rgb heat(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(kHeat.size() - 1);
  const auto i = std::min(static_cast<std::size_t>(fraction), kHeat.size() - 2);
  const double t = fraction - static_cast<double>(i);
  const Rgb& a = kHeat[i];
  const Rgb& b = kHeat[i + 1];
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

void colour(cairo_t* cr, const Rgb& c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// ---- text

enum class Align { Left, Centre, Right };

void text(cairo_t* cr, double x, double y, const std::string& words, Align align, double size,
          const Rgb& c, bool bold = false) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents{};
  cairo_text_extents(cr, words.c_str(), &extents);
  double at = x;
  if (align == Align::Centre) at -= extents.x_advance / 2.0;
  if (align == Align::Right) at -= extents.x_advance;
  colour(cr, c);
  // y is the middle of the text's lower-case letters.
  cairo_move_to(cr, at, y + size * 0.35);
  cairo_show_text(cr, words.c_str());
}

std::string format(const char* pattern, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, pattern, value);
  return buffer;
}

// A step of 1, 2 or 5 times a power of ten that fits about `wanted` ticks in `span`.
double niceStep(double span, double wanted) {
  const double raw = span / wanted;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10.0 * power;
}

std::string frequencyText(double hz) {
  return hz >= 1000.0 ? format("%g kHz", hz / 1000.0) : format("%g Hz", hz);
}

std::string secondsText(double seconds, double step) {
  return step < 0.1   ? format("%.2f s", seconds)
         : step < 1.0 ? format("%.1f s", seconds)
                      : format("%g s", seconds);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Size and layout

PlotSize parsePlotSize(const std::string& text) {
  PlotSize size;
  char x = 0;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%d%c%d%c", &size.width, &x, &size.height, &extra) != 3 ||
      (x != 'x' && x != 'X')) {
    throw RenderError("--plot-size '" + text + "' is not WIDTHxHEIGHT, for example 1600x900");
  }
  if (size.width < kMinPlotSize.width || size.height < kMinPlotSize.height ||
      size.width > kMaxPlotSize.width || size.height > kMaxPlotSize.height) {
    throw RenderError(
        "--plot-size " + text + " is out of range " + std::to_string(kMinPlotSize.width) + "x" +
        std::to_string(kMinPlotSize.height) + " to " + std::to_string(kMaxPlotSize.width) + "x" +
        std::to_string(kMaxPlotSize.height));
  }
  return size;
}

PlotLayout plotLayout(PlotSize size, double seconds, int sampleRate, bool panned) {
  PlotLayout layout;
  const double scale = std::min(size.height / 900.0, size.width / 1600.0 * 1.2);
  layout.scale = scale;
  layout.left = std::round(100.0 * scale);
  layout.right = std::round(size.width - 150.0 * scale);
  const double top = std::round(118.0 * scale);
  const double bottom = std::round(size.height - 60.0 * scale);
  const double gap = std::round(34.0 * scale);
  const double usable = bottom - top - gap * (panned ? 2.0 : 1.0);
  layout.spectrumTop = top;
  layout.spectrumBottom = std::round(top + usable * (panned ? 0.56 : 0.62));
  layout.delayTop = layout.spectrumBottom + gap;
  layout.delayBottom = panned ? std::round(layout.delayTop + usable * 0.28) : bottom;
  layout.panTop = panned ? layout.delayBottom + gap : bottom;
  layout.panBottom = bottom;
  layout.seconds = seconds > 0.0 ? seconds : 1.0 / sampleRate;
  layout.nyquist = sampleRate / 2.0;
  return layout;
}

double PlotLayout::delayY(double samples) const {
  return delayBottom - samples / kMaxDelay * (delayBottom - delayTop);
}

double PlotLayout::frequencyY(double hz) const {
  const double span = std::log(nyquist / kLowestFrequency);
  return spectrumBottom - std::log(hz / kLowestFrequency) / span * (spectrumBottom - spectrumTop);
}

double PlotLayout::frequencyAtRow(double y) const {
  const double span = std::log(nyquist / kLowestFrequency);
  return kLowestFrequency * std::exp((spectrumBottom - y) / (spectrumBottom - spectrumTop) * span);
}

double PlotLayout::panY(double gain) const { return panBottom - gain * (panBottom - panTop); }

// ---------------------------------------------------------------------------------------------
// Spectrogram

Spectrogram::Spectrogram(const PlotLayout& layout, int sampleRate, int64_t frames)
    : columns_(std::max(1, layout.columns())),
      rows_(std::max(1, layout.spectrumRows())),
      frames_(frames) {
  // About 90 ms: fine enough in frequency for the comb's notches at the lowest delays.
  size_ = 1024;
  while (static_cast<double>(size_) < sampleRate * 0.09)
    size_ *= 2;
  ring_.assign(size_, 0.0f);
  taper_.resize(size_);
  input_.resize(size_);
  power_.assign(size_ / 2 + 1, 0.0);
  double taperSum = 0.0;
  for (std::size_t i = 0; i < size_; ++i) {
    taper_[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(size_)));
    taperSum += static_cast<double>(taper_[i]);
  }
  // A full-scale sine's bin then reads 1.0: |X| = taper sum / 2.
  const auto normal = static_cast<float>(2.0 / taperSum);
  for (float& w : taper_)
    w *= normal;
  levels_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_),
                 static_cast<float>(kFloorDb));

  const double binHz = static_cast<double>(sampleRate) / static_cast<double>(size_);
  for (int row = 0; row < rows_; ++row) {
    const double y = layout.spectrumTop + row;
    rowHigh_.push_back(layout.frequencyAtRow(y) / binHz);
    rowLow_.push_back(layout.frequencyAtRow(y + 1.0) / binHz);
  }

  spectrum_ = fftwf_malloc(sizeof(fftwf_complex) * (size_ / 2 + 1));
  plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(size_), input_.data(),
                                static_cast<fftwf_complex*>(spectrum_), FFTW_ESTIMATE);
}

Spectrogram::~Spectrogram() {
  fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  fftwf_free(spectrum_);
}

int64_t Spectrogram::columnStart(int column) const {
  return static_cast<int64_t>(
      std::floor(static_cast<double>(column) / columns_ * static_cast<double>(frames_)));
}

int Spectrogram::windowsIn(int column) const {
  const int64_t span = columnStart(column + 1) - columnStart(column);
  const auto size = static_cast<int64_t>(size_);
  if (span <= size) return 1;
  return static_cast<int>((span - size) / (size / 2)) + 1;
}

int64_t Spectrogram::windowAt(int column, int k) const {
  const int64_t start = columnStart(column);
  const int64_t span = columnStart(column + 1) - start;
  const auto size = static_cast<int64_t>(size_);
  if (span <= size) return start + span / 2 - size / 2;  // centred on the column's stretch
  return start + k * (size / 2);
}

void Spectrogram::add(const float* left, const float* right, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    ring_[static_cast<std::size_t>(received_) & (size_ - 1)] = 0.5f * (left[i] + right[i]);
    ++received_;
    while (column_ < columns_ &&
           windowAt(column_, window_) + static_cast<int64_t>(size_) <= received_) {
      analyse(windowAt(column_, window_));
      if (++window_ == windowsIn(column_)) completeColumn();
    }
  }
}

void Spectrogram::finish() {
  while (column_ < columns_) {
    analyse(windowAt(column_, window_));
    if (++window_ == windowsIn(column_)) completeColumn();
  }
}

void Spectrogram::analyse(int64_t start) {
  for (std::size_t i = 0; i < size_; ++i) {
    const int64_t frame = start + static_cast<int64_t>(i);
    // Outside the audio, or (only ever past the end) not received: silence.
    const bool present =
        frame >= 0 && frame < received_ && frame >= received_ - static_cast<int64_t>(size_);
    input_[i] = present ? ring_[static_cast<std::size_t>(frame) & (size_ - 1)] * taper_[i] : 0.0f;
  }
  fftwf_execute(static_cast<fftwf_plan>(plan_));
  const auto* bins = static_cast<const fftwf_complex*>(spectrum_);
  for (std::size_t k = 0; k < power_.size(); ++k) {
    power_[k] += static_cast<double>(bins[k][0]) * static_cast<double>(bins[k][0]) +
                 static_cast<double>(bins[k][1]) * static_cast<double>(bins[k][1]);
  }
}

void Spectrogram::completeColumn() {
  const double windows = window_;
  const std::size_t last = size_ / 2;
  for (int row = 0; row < rows_; ++row) {
    const double low = rowLow_[static_cast<std::size_t>(row)];
    const double high = rowHigh_[static_cast<std::size_t>(row)];
    // The mean power of the bins inside the row, or between the two nearest when none is.
    const auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(low)));
    const auto end = static_cast<std::size_t>(
        std::max(0.0, std::min(static_cast<double>(last), std::floor(high))));
    double sum = 0.0;
    double count = 0.0;
    for (std::size_t k = first; k <= end && k <= last; ++k) {
      sum += power_[k];
      count += 1.0;
    }
    if (count == 0.0) {
      const double centre = std::min(static_cast<double>(last), (low + high) / 2.0);
      const auto k = static_cast<std::size_t>(std::floor(centre));
      const double t = centre - static_cast<double>(k);
      sum = power_[k] * (1.0 - t) + power_[std::min(k + 1, last)] * t;
      count = 1.0;
    }
    const double db = 10.0 * std::log10(std::max(sum / count / windows, 1e-30));
    levels_[static_cast<std::size_t>(column_) * static_cast<std::size_t>(rows_) +
            static_cast<std::size_t>(row)] = static_cast<float>(std::max(kFloorDb, db));
  }
  std::fill(power_.begin(), power_.end(), 0.0);
  window_ = 0;
  ++column_;
}

// ---------------------------------------------------------------------------------------------
// Sweep probe

namespace {

// Reads one channel at frame n from its output at n - 2, n - 1 and n (the ramp's values there
// are x - 2, x - 1, x): y = gain * (x + delayed). Between sweep steps gain and delay hold, so
// two equal differences give the gain; then y / gain - x is the delayed ramp value.
struct ChannelReading {
  bool known = false;
  bool silent = false;  // gain 0: tells nothing about the delay
  double gain = 0, delay = 0;
};

ChannelReading readChannel(const std::array<float, 3>& y, float x) {
  ChannelReading reading;
  if (x < 3.0f) return reading;  // the ramp wrapped within the three frames
  const double d1 = static_cast<double>(y[2]) - static_cast<double>(y[1]);
  const double d0 = static_cast<double>(y[1]) - static_cast<double>(y[0]);
  if (std::fabs(d1 - d0) > 1e-3 * std::max(std::fabs(d1), 1e-3)) return reading;
  const double gain = d1 / 2.0;
  if (std::fabs(gain) < 1e-4) {
    reading.known = y[2] == 0.0f;
    reading.silent = true;
    return reading;
  }
  const double delayed = static_cast<double>(y[2]) / gain - static_cast<double>(x);
  const double whole = std::round(delayed);
  // Not a whole ramp value, or 0: the silence before the start.
  if (std::fabs(delayed - whole) > 0.05 || whole < 1.0) return reading;
  double delay = static_cast<double>(x) - whole;
  if (delay < 0.0) delay += kRampPeriod;
  reading.known = true;
  reading.gain = gain;
  reading.delay = delay;
  return reading;
}

}  // namespace

std::vector<SweepReading> measureSweep(tfhost::Effect& probe, int32_t blockFrames, int64_t frames,
                                       int sampleRate, const PlotLayout& layout) {
  const int columns = std::max(1, layout.columns());
  std::vector<SweepReading> readings(static_cast<std::size_t>(columns));
  // Column c is read at the first frame from its middle on where both channels can be read.
  std::vector<int64_t> from(static_cast<std::size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    from[static_cast<std::size_t>(c)] =
        static_cast<int64_t>(std::floor((c + 0.5) / columns * layout.seconds * sampleRate));
  }

  const auto block = static_cast<std::size_t>(blockFrames);
  std::vector<float> inLeft(block), inRight(block), outLeft(block), outRight(block);
  float* inputs[2] = {inLeft.data(), inRight.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};
  std::array<float, 3> left{}, right{};
  int column = 0;
  probe.resume();
  for (int64_t done = 0; done < frames;) {
    const auto count = static_cast<int32_t>(std::min<int64_t>(blockFrames, frames - done));
    for (int32_t i = 0; i < count; ++i) {
      inLeft[static_cast<std::size_t>(i)] = rampValue(done + i);
      inRight[static_cast<std::size_t>(i)] = rampValue(done + i);
    }
    probe.processReplacing(inputs, outputs, count);
    for (int32_t i = 0; i < count; ++i) {
      const int64_t n = done + i;
      left = {left[1], left[2], outLeft[static_cast<std::size_t>(i)]};
      right = {right[1], right[2], outRight[static_cast<std::size_t>(i)]};
      while (column < columns && column + 1 < columns &&
             n >= from[static_cast<std::size_t>(column) + 1]) {
        ++column;  // nothing readable in the column: it stays unknown
      }
      // Until the delay line has filled, the delayed copy is the silence before the start.
      if (column >= columns || n < from[static_cast<std::size_t>(column)] ||
          n < static_cast<int64_t>(kMaxDelay) + 2) {
        continue;
      }
      SweepReading& reading = readings[static_cast<std::size_t>(column)];
      if (reading.delay >= 0.0f) continue;
      const ChannelReading l = readChannel(left, rampValue(n));
      const ChannelReading r = readChannel(right, rampValue(n));
      if (!l.known || !r.known || (l.silent && r.silent)) continue;
      reading.delay = static_cast<float>(l.silent ? r.delay : l.delay);
      reading.gainLeft = static_cast<float>(l.gain);
      reading.gainRight = static_cast<float>(r.gain);
      ++column;
    }
    done += count;
  }
  probe.suspend();
  return readings;
}

// ---------------------------------------------------------------------------------------------
// Drawing

namespace {

cairo_status_t writeToFile(void* closure, const unsigned char* data, unsigned int length) {
  const int descriptor = *static_cast<int*>(closure);
  while (length > 0) {
    const ssize_t written = ::write(descriptor, data, length);
    if (written <= 0) {
      if (written < 0 && errno == EINTR) continue;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    data += written;
    length -= static_cast<unsigned int>(written);
  }
  return CAIRO_STATUS_SUCCESS;
}

void panelFrame(cairo_t* cr, const PlotLayout& l, double top, double bottom) {
  colour(cr, kPanel);
  cairo_rectangle(cr, l.left, top, l.right - l.left, bottom - top);
  cairo_fill(cr);
}

// Vertical lines at every bar (and fainter at every beat when they are far enough apart).
// Every how many bars to draw a line (or a label), so that they stay `pixels` apart: 1, 2, 4, 8...
int64_t barsApart(const PlotLayout& l, double bpm, double pixels) {
  const double barPixels = l.x(60.0 / bpm * kBeatsPerBar) - l.x(0.0);
  int64_t every = 1;
  while (static_cast<double>(every) * barPixels < pixels && every < (int64_t{1} << 40))
    every *= 2;
  return every;
}

// Vertical lines at the bars (and fainter at every beat when they are far enough apart).
void barLines(cairo_t* cr, const PlotLayout& l, double top, double bottom, double bpm,
              double alpha) {
  if (!(bpm > 0.0)) return;
  const double beat = 60.0 / bpm;
  const double beatPixels = l.x(beat) - l.x(0.0);
  const bool beats = beatPixels >= 14.0 * l.scale;
  const int64_t every = barsApart(l, bpm, 8.0 * l.scale) * kBeatsPerBar;
  const int64_t step = beats ? 1 : every;
  for (int64_t i = step; static_cast<double>(i) * beat < l.seconds; i += step) {
    const bool bar = i % every == 0;
    const double x = std::round(l.x(static_cast<double>(i) * beat)) + 0.5;
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, bar ? alpha : alpha * 0.35);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, x, top);
    cairo_line_to(cr, x, bottom);
    cairo_stroke(cr);
  }
}

void horizontalGrid(cairo_t* cr, const PlotLayout& l, double y) {
  colour(cr, kGrid);
  cairo_set_line_width(cr, 1.0);
  cairo_move_to(cr, l.left, std::round(y) + 0.5);
  cairo_line_to(cr, l.right, std::round(y) + 0.5);
  cairo_stroke(cr);
}

// A curve through the known readings, broken where a column is unknown.
template <typename Value>
void curve(cairo_t* cr, const PlotLayout& l, const std::vector<SweepReading>& sweep, Value value,
           const Rgb& c, double width) {
  colour(cr, c);
  cairo_set_line_width(cr, width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  bool drawing = false;
  for (std::size_t i = 0; i < sweep.size(); ++i) {
    const double y = value(sweep[i]);
    if (y < -0.5) {
      drawing = false;
      continue;
    }
    const double x = l.left + static_cast<double>(i) + 0.5;
    if (drawing) {
      cairo_line_to(cr, x, y);
    } else {
      cairo_move_to(cr, x, y);
      cairo_line_to(cr, x + 0.01, y);  // a lone reading still shows
      drawing = true;
    }
  }
  cairo_stroke(cr);
}

}  // namespace

void drawPlot(int descriptor, const std::string& path, PlotSize size, const PlotLayout& l,
              const Spectrogram& spectrogram, const std::vector<SweepReading>& sweep,
              int sampleRate, const PlotText& words) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, size.width, size.height);
  cairo_t* cr = cairo_create(surface);
  const double s = l.scale;
  const double small = 13.0 * s;
  const double label = 14.0 * s;

  colour(cr, kBackground);
  cairo_paint(cr);

  // Title.
  text(cr, l.left, 24.0 * s, words.title, Align::Left, 18.0 * s, kText, true);
  text(cr, l.left, 50.0 * s, words.subtitle, Align::Left, 14.0 * s, kDimText);

  // ---- spectrogram, one pixel per column and row
  {
    const int columns = std::max(1, l.columns());
    const int rows = std::max(1, l.spectrumRows());
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows);
    cairo_surface_flush(image);
    unsigned char* pixels = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    for (int row = 0; row < rows; ++row) {
      auto* line = reinterpret_cast<uint32_t*>(pixels + static_cast<std::ptrdiff_t>(row) * stride);
      for (int column = 0; column < columns; ++column) {
        const double fraction = (static_cast<double>(spectrogram.level(column, row)) - kFloorDb) /
                                (kCeilingDb - kFloorDb);
        const Rgb c = heat(fraction);
        line[column] = static_cast<uint32_t>(std::lround(c.r * 255.0)) << 16 |
                       static_cast<uint32_t>(std::lround(c.g * 255.0)) << 8 |
                       static_cast<uint32_t>(std::lround(c.b * 255.0));
      }
    }
    cairo_surface_mark_dirty(image);
    cairo_set_source_surface(cr, image, l.left, l.spectrumTop);
    cairo_paint(cr);
    cairo_surface_destroy(image);
  }
  barLines(cr, l, l.spectrumTop, l.spectrumBottom, words.bpm, 0.28);
  // Frequency axis.
  for (double hz : {20.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0,
                    50000.0, 100000.0}) {
    if (hz > l.nyquist) break;
    const double y = l.frequencyY(hz);
    colour(cr, kDimText);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, l.left - 6.0 * s, std::round(y) + 0.5);
    cairo_line_to(cr, l.left, std::round(y) + 0.5);
    cairo_stroke(cr);
    text(cr, l.left - 10.0 * s, y, frequencyText(hz), Align::Right, small, kDimText);
  }
  text(cr, l.left, l.spectrumTop - 32.0 * s, "Output spectrum", Align::Left, label, kText);
  // Bar numbers just above the spectrogram, at their bar lines, as far apart as they need.
  if (words.bpm > 0.0) {
    const double bar = 60.0 / words.bpm * kBeatsPerBar;
    const int64_t every = barsApart(l, words.bpm, 62.0 * s);
    for (int64_t i = 0; static_cast<double>(i) * bar < l.seconds; i += every) {
      const double x = l.x(static_cast<double>(i) * bar) + 4.0 * s;
      if (x + 50.0 * s > l.right) break;
      text(cr, x, l.spectrumTop - 10.0 * s, "bar " + std::to_string(i + 1), Align::Left, small,
           kDimText);
    }
  }

  // Colour legend.
  {
    const double x = l.right + 22.0 * s;
    const double width = 16.0 * s;
    for (int y = static_cast<int>(l.spectrumTop); y < static_cast<int>(l.spectrumBottom); ++y) {
      const double fraction = (l.spectrumBottom - y) / (l.spectrumBottom - l.spectrumTop);
      colour(cr, heat(fraction));
      cairo_rectangle(cr, x, y, width, 1.0);
      cairo_fill(cr);
    }
    for (double db = kFloorDb; db <= kCeilingDb; db += 20.0) {
      const double y = l.spectrumBottom - (db - kFloorDb) / (kCeilingDb - kFloorDb) *
                                              (l.spectrumBottom - l.spectrumTop);
      text(cr, x + width + 6.0 * s, y, format("%g", db), Align::Left, small, kDimText);
    }
    text(cr, x, l.spectrumTop - 10.0 * s, "dBFS", Align::Left, small, kDimText);
  }

  // ---- delay panel
  panelFrame(cr, l, l.delayTop, l.delayBottom);
  for (double samples = 0.0; samples <= kMaxDelay; samples += 50.0) {
    const double y = l.delayY(samples);
    horizontalGrid(cr, l, y);
    text(cr, l.left - 10.0 * s, y, format("%g", samples), Align::Right, small, kDimText);
  }
  const double maxMs = kMaxDelay / sampleRate * 1000.0;
  const double msStep = niceStep(maxMs, 4.0);
  for (double ms = 0.0; ms <= maxMs + 1e-9; ms += msStep) {
    const double y = l.delayY(ms / 1000.0 * sampleRate);
    text(cr, l.right + 10.0 * s, y, format(msStep < 1.0 ? "%.1f" : "%g", ms), Align::Left, small,
         kDimText);
  }
  barLines(cr, l, l.delayTop, l.delayBottom, words.bpm, 0.18);
  text(cr, l.left, l.delayTop - 14.0 * s, "Sweep: delay of the flanged copy", Align::Left, label,
       kText);
  text(cr, l.left - 10.0 * s, l.delayTop - 14.0 * s, "samples", Align::Right, small, kDimText);
  text(cr, l.right + 10.0 * s, l.delayTop - 14.0 * s, "ms", Align::Left, small, kDimText);
  // A faint band from the axis up to the curve, then the curve.
  for (std::size_t i = 0; i < sweep.size(); ++i) {
    if (sweep[i].delay < 0.0f) continue;
    const double y = l.delayY(sweep[i].delay);
    colour(cr, kDelayColour, 0.13);
    cairo_rectangle(cr, l.left + static_cast<double>(i), y, 1.0, l.delayBottom - y);
    cairo_fill(cr);
  }
  curve(
      cr, l, sweep,
      [&](const SweepReading& r) { return r.delay < 0.0f ? -1.0 : l.delayY(r.delay); },
      kDelayColour, 2.0);

  // ---- pan panel
  if (words.panned) {
    panelFrame(cr, l, l.panTop, l.panBottom);
    for (double gain : {0.0, 0.5, 1.0}) {
      horizontalGrid(cr, l, l.panY(gain));
      text(cr, l.left - 10.0 * s, l.panY(gain), format("%g", gain), Align::Right, small, kDimText);
    }
    barLines(cr, l, l.panTop, l.panBottom, words.bpm, 0.18);
    text(cr, l.left, l.panTop - 14.0 * s, "Pan: gain of each channel", Align::Left, label, kText);
    const double keyX = l.right - 150.0 * s;
    text(cr, keyX, l.panTop - 14.0 * s, "left", Align::Left, small, kLeftColour, true);
    text(cr, keyX + 60.0 * s, l.panTop - 14.0 * s, "right", Align::Left, small, kRightColour, true);
    curve(
        cr, l, sweep,
        [&](const SweepReading& r) { return r.gainLeft < 0.0f ? -1.0 : l.panY(r.gainLeft); },
        kLeftColour, 2.0);
    curve(
        cr, l, sweep,
        [&](const SweepReading& r) { return r.gainRight < 0.0f ? -1.0 : l.panY(r.gainRight); },
        kRightColour, 2.0);
  }

  // ---- time axis, under the lowest panel
  const double axis = words.panned ? l.panBottom : l.delayBottom;
  const double step = niceStep(l.seconds, 10.0);
  for (double t = 0.0; t <= l.seconds + 1e-9; t += step) {
    const double x = std::round(l.x(t)) + 0.5;
    colour(cr, kDimText);
    cairo_set_line_width(cr, 1.0);
    cairo_move_to(cr, x, axis);
    cairo_line_to(cr, x, axis + 6.0 * s);
    cairo_stroke(cr);
    text(cr, x, axis + 18.0 * s, secondsText(t, step), Align::Centre, small, kDimText);
  }
  if (words.bpm > 0.0) {
    text(cr, l.right, axis + 40.0 * s,
         "bar lines every 4 beats at " + format("%g", words.bpm) + " BPM", Align::Right, small,
         kDimText);
  }

  cairo_destroy(cr);
  int target = descriptor;
  const cairo_status_t status = cairo_surface_write_to_png_stream(surface, writeToFile, &target);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw RenderError("cannot write picture '" + path + "': " + cairo_status_to_string(status));
  }
}

void releasePlotResources() {
  cairo_debug_reset_static_data();
  FcFini();
  fftwf_cleanup();
}

// ---------------------------------------------------------------------------------------------
// Picture file

PictureFile::PictureFile(const std::string& path) : path_(path) {
  const fs::path target(path);
  std::string extension = target.extension().string();
  for (char& c : extension)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension != ".png") {
    throw RenderError("picture '" + path + "' must be a .png file");
  }
  std::error_code error;
  if (fs::is_directory(target, error)) {
    throw RenderError("cannot write picture '" + path + "': it is a folder");
  }
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string pattern = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();
  descriptor_ = mkstemp(pattern.data());
  if (descriptor_ < 0) {
    throw RenderError("cannot write picture '" + path + "': " + std::strerror(errno));
  }
  temporary_ = pattern;
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor_, 0666 & ~mask);
}

PictureFile::~PictureFile() {
  if (descriptor_ >= 0) close(descriptor_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

void PictureFile::commit() {
  const bool synced = fsync(descriptor_) == 0;
  const int syncError = errno;
  const bool closed = close(descriptor_) == 0;
  descriptor_ = -1;
  if (!synced || !closed) {
    throw RenderError("cannot write picture '" + path_ +
                      "': " + std::strerror(!synced ? syncError : errno));
  }
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
    throw RenderError("cannot write picture '" + path_ + "': " + std::strerror(errno));
  }
  temporary_.clear();
}

}  // namespace tfrender
