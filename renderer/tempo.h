// The tempo of an audio file, for --bpm auto: from the file's own loop information when it has
// one, otherwise found by a tempo tracker (Queen Mary's, from qm-dsp) in the audio itself.
#pragma once

#include <string>

namespace tfrender {

struct FoundTempo {
  double bpm = 0.0;  // in the plug-in's range, 60 to 200
  std::string how;   // for the user: "detected", "from the file's loop information", ...
};

// A tempo folded by factors of two into 60 to 200 BPM, as the plug-in takes a host's tempo.
double foldTempo(double bpm);

// The tempo of the file at `path`: its loop information's tempo as it stands, otherwise the
// tracker's, rounded to a whole BPM; either folded into 60 to 200. Throws RenderError when
// there is none (silence, under four beats, or nothing the tracker can lock to).
FoundTempo findTempo(const std::string& path);

}  // namespace tfrender
