// Rhythmic test material made on the spot, for the tempo detection tests: click tracks and drum
// patterns at a given tempo, from a fixed seed, so that every run hears the same audio.
#pragma once

#include <cstdint>
#include <vector>

namespace tftest {

enum class Rhythm {
  Clicks,  // a short click on every beat, accented on the one
  Drums,   // kick on 1 and 3 and the "and" of 3, snare on 2 and 4, hats on every eighth note
};

// `beats` beats of `rhythm` at `bpm`, mono, peak about 0.8.
std::vector<float> rhythmTrack(Rhythm rhythm, double bpm, int beats, int sampleRate);

}  // namespace tftest
