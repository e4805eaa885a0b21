#include "renderer/tempo.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

// qm-dsp's headers include each other from the folder of its parts.
#include <dsp/onsets/DetectionFunction.h>
#include <dsp/tempotracking/TempoTrackV2.h>

#include "flanger/parameters.h"
#include "renderer/errors.h"

namespace tfrender {
namespace {

// The tracker needs about twelve seconds of onsets to settle on a tempo; a shorter file is heard
// as a loop, played again until it is that long. Beats still have to fit in the file itself.
constexpr double kMinimumAnalysisSeconds = 12.0;
constexpr int kMinimumBeats = 4;
// The tracker's analysis step: 11.61 ms, 512 frames at 44.1 kHz, the step it is tuned for.
constexpr double kStepSeconds = 0.01161;

std::string whole(double bpm) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", bpm == std::round(bpm) ? 0 : 2, bpm);
  return text;
}

struct SoundFile {
  SNDFILE* file = nullptr;
  ~SoundFile() {
    if (file != nullptr) sf_close(file);
  }
};

// The onset strength of every analysis step of the file (mixed to mono), the file repeated until
// it lasts kMinimumAnalysisSeconds.
std::vector<double> onsetStrengths(SNDFILE* file, const SF_INFO& info, unsigned step) {
  DFConfig config{};
  config.stepSize = step;
  config.frameLength = 2 * step;
  config.DFType = DF_COMPLEXSD;
  config.dbRise = 3.0;
  config.adaptiveWhitening = false;
  config.whiteningRelaxCoeff = -1.0;
  config.whiteningFloor = -1.0;
  DetectionFunction detection(config);

  const auto channels = static_cast<std::size_t>(info.channels);
  const double seconds = static_cast<double>(info.frames) / info.samplerate;
  const auto passes = static_cast<int>(std::max(1.0, std::ceil(kMinimumAnalysisSeconds / seconds)));
  std::vector<double> frame(config.frameLength, 0.0);
  std::size_t filled = 0;
  std::vector<float> block(4096 * channels);
  std::vector<double> strengths;
  for (int pass = 0; pass < passes; ++pass) {
    if (sf_seek(file, 0, SEEK_SET) < 0) throw RenderError("cannot read the input again");
    sf_count_t got = 0;
    while ((got = sf_readf_float(file, block.data(), 4096)) > 0) {
      for (sf_count_t i = 0; i < got; ++i) {
        double mono = 0.0;
        for (std::size_t c = 0; c < channels; ++c)
          mono += static_cast<double>(block[static_cast<std::size_t>(i) * channels + c]);
        frame[filled++] = mono / static_cast<double>(channels);
        if (filled == frame.size()) {
          strengths.push_back(detection.processTimeDomain(frame.data()));
          std::copy(frame.begin() + step, frame.end(), frame.begin());
          filled -= step;
        }
      }
    }
  }
  return strengths;
}

// Beat positions (in analysis steps) found by the tracker, none when it finds no beat.
std::vector<double> trackBeats(std::vector<double> strengths, float sampleRate, unsigned step) {
  // As the tracker expects: no leading pair of start-up values, no trailing silence.
  while (!strengths.empty() && !(strengths.back() > 0.0))
    strengths.pop_back();
  if (strengths.size() <= 2) return {};
  strengths.erase(strengths.begin(), strengths.begin() + 2);
  TempoTrackV2 tracker(sampleRate, step);
  std::vector<double> periods(strengths.size(), 0.0), tempi, beats;
  tracker.calculateBeatPeriod(strengths, periods, tempi);
  tracker.calculateBeats(strengths, periods, beats);
  return beats;
}

// Steps per beat: the least-squares slope of the beat positions against their beat numbers,
// counting a gap of about twice the usual one as two beats.
double stepsPerBeat(const std::vector<double>& beats) {
  std::vector<double> gaps;
  for (std::size_t i = 1; i < beats.size(); ++i)
    gaps.push_back(beats[i] - beats[i - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(gaps.size() / 2),
                   gaps.end());
  const double usual = gaps[gaps.size() / 2];
  double n = 0.0, sumK = 0.0, sumT = 0.0, sumKK = 0.0, sumKT = 0.0, k = 0.0;
  for (std::size_t i = 0; i < beats.size(); ++i) {
    if (i > 0) k += std::max(1.0, std::round((beats[i] - beats[i - 1]) / usual));
    n += 1.0;
    sumK += k;
    sumT += beats[i];
    sumKK += k * k;
    sumKT += k * beats[i];
  }
  return (n * sumKT - sumK * sumT) / (n * sumKK - sumK * sumK);
}

}  // namespace

double foldTempo(double bpm) {
  const auto low = static_cast<double>(params::kMinBpm);
  const auto high = static_cast<double>(params::kMaxBpm);
  while (bpm > high)
    bpm /= 2.0;
  while (bpm < low)
    bpm *= 2.0;
  return bpm;
}

FoundTempo findTempo(const std::string& path) {
  SF_INFO info{};
  SoundFile sound{sf_open(path.c_str(), SFM_READ, &info)};
  if (sound.file == nullptr) throw RenderError("cannot read input '" + path + "'");
  const std::string advice = "; give the tempo with --bpm";

  const auto folded = [](double bpm, std::string how) {
    const double inRange = foldTempo(bpm);
    if (inRange != bpm) {
      how += ", " + whole(bpm) + " BPM " + (inRange > bpm ? "doubled" : "halved") + " into " +
             whole(static_cast<double>(params::kMinBpm)) + " to " +
             whole(static_cast<double>(params::kMaxBpm));
    }
    return FoundTempo{inRange, how};
  };

  SF_LOOP_INFO loop{};
  if (sf_command(sound.file, SFC_GET_LOOP_INFO, &loop, sizeof loop) == SF_TRUE && loop.bpm > 0.0 &&
      std::isfinite(loop.bpm)) {
    return folded(loop.bpm, "from the file's loop information");
  }

  const double seconds = static_cast<double>(info.frames) / info.samplerate;
  // Four beats at the fastest tempo.
  const double shortest = kMinimumBeats * 60.0 / static_cast<double>(params::kMaxBpm);
  if (info.frames <= 0 || seconds < shortest) {
    throw RenderError("input '" + path + "' is too short to find its tempo (under four beats)" +
                      advice);
  }
  const auto step =
      static_cast<unsigned>(std::max(1.0, std::round(info.samplerate * kStepSeconds)));
  const std::vector<double> beats =
      trackBeats(onsetStrengths(sound.file, info, step), static_cast<float>(info.samplerate), step);
  // Only the beats within the file itself count, not those of its repetitions.
  const double fileSteps = static_cast<double>(info.frames) / step;
  const auto inFile =
      std::count_if(beats.begin(), beats.end(), [&](double beat) { return beat < fileSteps; });
  if (beats.size() < 2 || inFile < kMinimumBeats) {
    throw RenderError("found no tempo in input '" + path + "' (silence, or no steady beat)" +
                      advice);
  }
  const double bpm = 60.0 * info.samplerate / (stepsPerBeat(beats) * step);
  if (!(bpm > 0.0) || !std::isfinite(bpm) || seconds * bpm / 60.0 < kMinimumBeats) {
    throw RenderError("found no tempo in input '" + path + "' (fewer than four beats)" + advice);
  }
  FoundTempo found = folded(bpm, "detected");
  found.bpm = std::round(found.bpm);
  return found;
}

}  // namespace tfrender
