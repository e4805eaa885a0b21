// The render loop: streams a source through an effect's processReplacing in fixed-size blocks
// and writes the result, with a progress bar on a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "host/host.h"
#include "renderer/audio_file.h"
#include "renderer/source.h"

namespace tfrender {

// A one-line progress bar on stderr, over one render or a whole batch: drawn once the work has
// run for a second, redrawn at most ten times a second, erased at the end.
class ProgressBar {
 public:
  // `total` frames of audio at `sampleRate` (for the seconds shown); disabled: draws nothing.
  ProgressBar(bool enabled, int64_t total, int sampleRate);
  ~ProgressBar();
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  // `done` more frames since the last call.
  void advance(int64_t done);
  // `frames` more to do.
  void grow(int64_t frames) { total_ += frames; }
  void erase();

 private:
  bool enabled_;
  int64_t total_;
  int64_t done_ = 0;
  int rate_;
  std::chrono::steady_clock::time_point start_;
  double lastDraw_ = 0.0;
  bool shown_ = false;
};

struct RenderSettings {
  int32_t blockFrames = 512;
  int64_t tailFrames = 0;           // silence fed through the effect after the source ends
  ProgressBar* progress = nullptr;  // advanced by every block rendered
  // Sees every block of output, both channels, after the effect.
  std::function<void(const float* left, const float* right, int32_t frames)> onOutput;
};

struct RenderSummary {
  int64_t frames = 0;
  double wallSeconds = 0.0;
  float peak = 0.0f;          // largest magnitude of an output sample
  int64_t overFullScale = 0;  // output samples with a magnitude above 1.0
};

// Resumes the effect (already set up: sample rate, block size, parameters), streams the whole
// source and then the tail through it, suspends it. Memory use is fixed by the block size.
// Throws RenderError, also when SIGINT, SIGTERM or SIGHUP arrive (see catchInterrupts).
RenderSummary render(tfhost::Effect& effect, Source& source, OutputFile& output,
                     const RenderSettings& settings);

// Turns the first SIGINT, SIGTERM or SIGHUP into a clean stop of the render loop, so that the
// temporary output file is removed; a second one ends the command at once.
void catchInterrupts();
// True once the first of those signals has arrived.
bool interrupted();

}  // namespace tfrender
