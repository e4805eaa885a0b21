/*
 * Streams a source through an effect in fixed blocks, writing the output as interleaved stereo and
 * tracking its peak and its count of samples above full scale, while a progress bar on stderr
 * shows how far it has got. A signal handler only sets a flag, which the render loop checks once
 * per block. catchInterrupts has to run before render for a signal to stop the loop instead of
 * ending the process. The bar keeps its own clock and redraws no more often than every tenth of a
 * second.
 */
#include "renderer/render.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "renderer/errors.h"

namespace tfrender {
namespace {

using Clock = std::chrono::steady_clock;

// Written only by onInterrupt and read by the loop and by interrupted(); volatile sig_atomic_t is
// the type a handler may write and ordinary code then read.
volatile std::sig_atomic_t gInterrupted = 0;

// Declared extern "C" because sigaction, a C interface, calls it.
extern "C" void onInterrupt(int) { gInterrupted = 1; }

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

// The clock starts here, so the one-second delay before the first draw counts from construction,
// not from the first advance.
ProgressBar::ProgressBar(bool enabled, int64_t total, int sampleRate)
    : enabled_(enabled), total_(total), rate_(sampleRate), start_(Clock::now()) {}

// Clears a bar still on screen so that later stderr text starts on a clean line.
ProgressBar::~ProgressBar() { erase(); }

void ProgressBar::advance(int64_t done) {
  // Frames are counted even when the bar is disabled.
  done_ += done;
  if (!enabled_) return;
  const double elapsed = secondsSince(start_);
  // Example: a call at 1.05 s with lastDraw_ 0 draws; one at 1.12 s is skipped, since 0.07 is
  // under 0.1.
  if (elapsed < 1.0 || elapsed - lastDraw_ < 0.1) return;
  lastDraw_ = elapsed;
  constexpr int kWidth = 30;
  // A zero total shows an empty bar rather than dividing by zero. Example: 22050 done of 44100
  // gives 0.5, 15 of 30 cells filled, 50%.
  const double fraction =
      total_ > 0 ? std::min(1.0, static_cast<double>(done_) / static_cast<double>(total_)) : 0.0;
  const int filled = static_cast<int>(fraction * kWidth);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(kWidth - filled), '-');
  // The leading carriage return overwrites the previous draw on the same line.
  std::fprintf(stderr, "\r[%s] %3d%%  %.1f of %.1f s of audio", bar.c_str(),
               static_cast<int>(fraction * 100.0), static_cast<double>(done_) / rate_,
               static_cast<double>(total_) / rate_);
  std::fflush(stderr);
  shown_ = true;
}

void ProgressBar::erase() {
  if (!shown_) return;
  // Carriage return, then the ANSI erase-to-end-of-line sequence.
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  // Reset so that a second erase, such as the destructor's after an explicit one, writes nothing.
  shown_ = false;
}

bool interrupted() { return gInterrupted != 0; }

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  // A second signal ends the command at once, should the first not be seen (a module that never
  // returns from an audio call).
  action.sa_flags = static_cast<int>(SA_RESETHAND);  // the flag is an unsigned constant
  // No other signals are blocked while the handler runs.
  sigemptyset(&action.sa_mask);
  for (int number : {SIGINT, SIGTERM, SIGHUP})
    sigaction(number, &action, nullptr);
}

RenderSummary render(tfhost::Effect& effect, Source& source, OutputFile& output,
                     const RenderSettings& settings) {
  // Every buffer is sized from this, and no call ever processes more frames than it.
  const int32_t block = settings.blockFrames;
  const auto size = static_cast<std::size_t>(block);
  std::vector<float> inLeft(size), inRight(size), outLeft(size), outRight(size);
  std::vector<float> interleaved(2 * size);
  // These pointers stay valid because the vectors are never resized.
  float* inputs[2] = {inLeft.data(), inRight.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};

  const Clock::time_point start = Clock::now();
  RenderSummary summary;
  bool sourceDone = false;
  int64_t tailLeft = settings.tailFrames;

  effect.resume();
  for (;;) {
    if (gInterrupted) throw RenderError("interrupted; no output written");
    int32_t frames = 0;
    if (!sourceDone) {
      frames = source.read(inLeft.data(), inRight.data(), block);
      // A short read is still processed; only a read of zero frames ends the source, which is
      // never read again after that.
      sourceDone = frames == 0;
    }
    if (sourceDone) {
      // With a zero tail the loop ends as soon as the source does.
      if (tailLeft == 0) break;
      // Example: a 1000-frame tail with 512-frame blocks feeds 512 frames, then 488, then stops.
      frames = static_cast<int32_t>(std::min<int64_t>(block, tailLeft));
      tailLeft -= frames;
      std::fill_n(inLeft.begin(), frames, 0.0f);
      std::fill_n(inRight.begin(), frames, 0.0f);
    }

    effect.processReplacing(inputs, outputs, frames);
    if (settings.onOutput) settings.onOutput(outLeft.data(), outRight.data(), frames);

    for (int32_t i = 0; i < frames; ++i) {
      const auto j = static_cast<std::size_t>(i);
      // Both channels count, so overFullScale counts samples, not frames; a frame at 1.2 in both
      // channels adds 2, and exactly 1.0 adds nothing.
      for (const float sample : {outLeft[j], outRight[j]}) {
        const float magnitude = std::fabs(sample);
        if (magnitude > summary.peak) summary.peak = magnitude;
        if (magnitude > 1.0f) ++summary.overFullScale;
      }
      // Left then right for each frame, the layout output.write takes.
      interleaved[2 * j] = outLeft[j];
      interleaved[2 * j + 1] = outRight[j];
    }
    output.write(interleaved.data(), frames);
    summary.frames += frames;
    if (settings.progress != nullptr) settings.progress->advance(frames);
  }
  effect.suspend();
  summary.wallSeconds = secondsSince(start);
  return summary;
}

}  // namespace tfrender
