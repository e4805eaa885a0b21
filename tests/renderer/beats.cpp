/*
 * Builds click and drum tracks by working out the frames per beat and adding short decaying sounds
 * into a zeroed buffer at rounded beat positions. All noise comes from one Noise made afresh in
 * each rhythmTrack call with a fixed seed, so the same arguments always give the same samples;
 * snare and hat hits draw from that one stream in the order they are laid down.
 */
#include "tests/renderer/beats.h"

#include <cmath>

#include "tests/support/lcg.h"

namespace tftest {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Noise in [-1, 1).
class Noise {
 public:
  double next() { return static_cast<double>(lcg_.sample()); }

 private:
  Lcg lcg_{0x1234567u};
};

// Adds `voice(t)` (t in seconds from the hit) for `seconds` from frame `start`.
template <typename Voice>
void hit(std::vector<float>& out, int64_t start, double seconds, int sampleRate, Voice voice) {
  // The hit is cut short at the buffer's end rather than written past it; 0.03 s at 44100 Hz is
  // 1323 frames.
  const auto length = static_cast<int64_t>(seconds * sampleRate);
  for (int64_t i = 0; i < length && start + i < static_cast<int64_t>(out.size()); ++i) {
    const double t = static_cast<double>(i) / sampleRate;
    // Adding, not assigning, lets overlapping hits sum.
    out[static_cast<std::size_t>(start + i)] += static_cast<float>(voice(t));
  }
}

}  // namespace

std::vector<float> rhythmTrack(Rhythm rhythm, double bpm, int beats, int sampleRate) {
  // At 120 BPM and 44100 Hz a beat is 22050 frames.
  const double framesPerBeat = 60.0 * sampleRate / bpm;
  std::vector<float> out(static_cast<std::size_t>(std::llround(framesPerBeat * beats)), 0.0f);
  Noise noise;
  const auto at = [&](double beat) {
    return static_cast<int64_t>(std::llround(beat * framesPerBeat));
  };

  for (int beat = 0; beat < beats; ++beat) {
    const int inBar = beat % 4;
    if (rhythm == Rhythm::Clicks) {
      const double level = inBar == 0 ? 0.8 : 0.5;
      const double pitch = inBar == 0 ? 1500.0 : 1000.0;
      hit(out, at(beat), 0.03, sampleRate,
          [&](double t) { return level * std::exp(-t / 0.005) * std::sin(2.0 * kPi * pitch * t); });
      continue;
    }
    // Kick: a falling sine, on 1 and 3, and the "and" of 3 for some syncopation.
    const auto kick = [](double t) {
      // The phase's slope gives a frequency of 50 + 70 * exp(-t / 0.03) Hz: 120 Hz at the hit,
      // falling toward 50 Hz.
      const double phase = 2.0 * kPi * (50.0 * t + 0.03 * 70.0 * (1.0 - std::exp(-t / 0.03)));
      return 0.7 * std::exp(-t / 0.12) * std::sin(phase);
    };
    if (inBar == 0 || inBar == 2) hit(out, at(beat), 0.4, sampleRate, kick);
    // beat + 0.5 lands half a beat after the third kick.
    if (inBar == 2) hit(out, at(beat + 0.5), 0.4, sampleRate, kick);
    // Snare: noise over a 190 Hz body, on 2 and 4.
    if (inBar == 1 || inBar == 3) {
      hit(out, at(beat), 0.25, sampleRate, [&](double t) {
        return std::exp(-t / 0.06) * (0.35 * noise.next() + 0.25 * std::sin(2.0 * kPi * 190.0 * t));
      });
    }
    // Hats: short, bright noise on every eighth note.
    for (double eighth : {0.0, 0.5}) {
      // Each hat starts its difference afresh; white minus the previous draw keeps the high part
      // of the noise.
      double previous = 0.0;
      hit(out, at(beat + eighth), 0.05, sampleRate, [&](double t) {
        const double white = noise.next();
        const double bright = white - previous;
        previous = white;
        return (eighth == 0.0 ? 0.12 : 0.08) * std::exp(-t / 0.01) * bright;
      });
    }
  }
  return out;
}

}  // namespace tftest
