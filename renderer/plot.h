// The picture of a render (--plot): the output's spectrogram over its bars, and under it the sweep
// the plug-in made, measured from a second instance of the plug-in fed a ramp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace tfrender {

struct PlotSize {
  int width = 1600;
  int height = 900;
};

constexpr PlotSize kMinPlotSize{480, 320};
constexpr PlotSize kMaxPlotSize{8000, 6000};

// "WxH", for example "1600x900". Throws RenderError.
PlotSize parsePlotSize(const std::string& text);

// Where each part of the picture lies, in pixels (cairo coordinates: x to the right, y down).
// The spectrogram, the delay panel and the pan panel (when there is one) share one time axis.
struct PlotLayout {
  double left = 0, right = 0;  // of the panels
  double spectrumTop = 0, spectrumBottom = 0;
  double delayTop = 0, delayBottom = 0;
  double panTop = 0, panBottom = 0;  // equal when the channels are not panned
  double seconds = 0;                // shown from 0 to this
  double nyquist = 0;                // the spectrogram's top frequency, in Hz
  double scale = 1;                  // of fonts and lines, from the picture's height

  int columns() const { return static_cast<int>(right - left); }
  int spectrumRows() const { return static_cast<int>(spectrumBottom - spectrumTop); }
  double x(double time) const { return left + time / seconds * (right - left); }
  // The delay axis runs from 0 (bottom) to 200 samples (top), the whole delay line.
  double delayY(double samples) const;
  // The frequency axis is logarithmic from 20 Hz (bottom) to the Nyquist frequency (top).
  double frequencyY(double hz) const;
  double frequencyAtRow(double y) const;
  double panY(double gain) const;  // 0 (bottom) to 1 (top)
};

PlotLayout plotLayout(PlotSize size, double seconds, int sampleRate, bool panned);

// The colours of the sweep curves, for tests that read the picture back.
struct Rgb {
  double r, g, b;
};
constexpr Rgb kDelayColour{0.31, 0.82, 1.0};
constexpr Rgb kLeftColour{0.50, 0.92, 0.53};
constexpr Rgb kRightColour{1.0, 0.48, 0.61};

// The spectrogram of the output, one column per pixel of the time axis, built as the output
// streams past. A column stands for its stretch of time: one analysis window centred on it, or,
// when the stretch is longer than a window, the mean power of windows (overlapping by half) that
// cover it.
class Spectrogram {
 public:
  Spectrogram(const PlotLayout& layout, int sampleRate, int64_t frames);
  ~Spectrogram();
  Spectrogram(const Spectrogram&) = delete;
  Spectrogram& operator=(const Spectrogram&) = delete;

  void add(const float* left, const float* right, int32_t frames);
  // Completes the columns whose windows run past the end (silence there).
  void finish();

  // Level in dBFS (a full-scale sine reads 0) of pixel row `row` (0 at the top) of `column`.
  float level(int column, int row) const {
    return levels_[static_cast<std::size_t>(column) * static_cast<std::size_t>(rows_) +
                   static_cast<std::size_t>(row)];
  }

 private:
  int64_t columnStart(int column) const;
  int windowsIn(int column) const;            // how many windows a column averages
  int64_t windowAt(int column, int k) const;  // where its k-th window starts
  void analyse(int64_t start);                // adds one window's power to power_
  void completeColumn();                      // turns power_ into the column's rows

  int columns_, rows_;
  int64_t frames_;
  std::size_t size_;  // of the analysis window, a power of two
  std::vector<float> ring_;
  int64_t received_ = 0;
  int column_ = 0;  // the column being built
  int window_ = 0;  // its next window
  std::vector<float> taper_, input_;
  std::vector<double> power_;  // summed over the column's windows, per bin
  std::vector<float> levels_;
  std::vector<double> rowLow_, rowHigh_;  // each row's range of frequencies, in bins
  void* spectrum_ = nullptr;              // fftwf_complex[size / 2 + 1]
  void* plan_ = nullptr;                  // fftwf_plan
};

// The sweep, read off a second instance of the plug-in: fed a ramp of whole numbers (which a
// delay turns into a smaller number, and a gain scales), its output tells the delay and the two
// channels' gains at each moment. One reading per column.
struct SweepReading {
  float delay = -1.0f;  // samples; negative: not known in this column
  float gainLeft = -1.0f, gainRight = -1.0f;
};

// The ramp fed to the probe: 1, 2, ... 256, then 1 again. Longer than the longest delay, so a
// delayed value tells the delay; far below 2^24, so every value and every sum of two is a whole
// number in float, and small, so that a gain scales them with little rounding. 0 is left out, so
// that the silence before the start is told apart.
constexpr int32_t kRampPeriod = 256;
inline float rampValue(int64_t frame) { return static_cast<float>(1 + frame % kRampPeriod); }

// Runs `probe` (set up with the render's settings, Send at 100 % and Boost at 0 dB) over `frames`
// frames of the ramp in blocks of `blockFrames`, and reads the sweep at the middle of each column.
std::vector<SweepReading> measureSweep(tfhost::Effect& probe, int32_t blockFrames, int64_t frames,
                                       int sampleRate, const PlotLayout& layout);

struct PlotText {
  std::string title;     // file name, tempo, sweep
  std::string subtitle;  // the other settings
  double bpm = 0;        // bar lines every four beats; 0: none
  bool panned = false;   // draw the pan panel
};

// Draws the picture and writes it as a PNG to the open file `descriptor`. Throws RenderError.
void drawPlot(int descriptor, const std::string& path, PlotSize size, const PlotLayout& layout,
              const Spectrogram& spectrogram, const std::vector<SweepReading>& sweep,
              int sampleRate, const PlotText& text);

// Frees what cairo, fontconfig and FFTW keep for the whole process (caches of fonts, plans), so
// that leak checkers see a clean exit. Call once no picture is being drawn any more.
void releasePlotResources();

// A picture file, created (empty, hidden) beside its target when constructed, so that a path
// that cannot be written fails before any audio is; commit() renames it into place, destruction
// without commit removes it.
class PictureFile {
 public:
  explicit PictureFile(const std::string& path);  // throws RenderError
  ~PictureFile();
  PictureFile(const PictureFile&) = delete;
  PictureFile& operator=(const PictureFile&) = delete;

  int descriptor() const { return descriptor_; }
  const std::string& path() const { return path_; }
  void commit();  // throws RenderError

 private:
  std::string path_, temporary_;
  int descriptor_ = -1;
};

}  // namespace tfrender
