// The musical units of the command line, checked against the plug-in's own displays through the
// host layer: every whole BPM, every Resolution band, every waveform.
#include "renderer/parameters.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/host.h"
#include "tests/support/effects.h"

namespace tfrender {
namespace {

class MusicalUnits : public ::testing::Test {
 protected:
  std::unique_ptr<tfhost::Effect> effect = tftest::newEffect();
};

// What --bpm sets: the plug-in's display reads the same whole BPM back.
TEST_F(MusicalUnits, EveryWholeBpmDisplaysItself) {
  for (int bpm = static_cast<int>(params::kMinBpm); bpm <= static_cast<int>(params::kMaxBpm);
       ++bpm) {
    const float value = params::tempoValue(bpm);
    effect->setParameter(kTempo, value);
    EXPECT_EQ(effect->paramDisplay(kTempo), std::to_string(bpm)) << "value " << value;
  }
}

// What --notes sets: a value well inside the band of the note count.
TEST_F(MusicalUnits, EveryNoteChoiceLandsInsideItsResolutionBand) {
  const double q = static_cast<double>(1.0f / 13.0f);  // the plug-in's band width
  for (int32_t band = 0; band < params::kNumResolutionBands; ++band) {
    const uint32_t notes = params::kResolutionNotes[static_cast<std::size_t>(band)];
    const float value = params::resolutionValue(params::resolutionBandOfNotes(notes));
    // Clear of both bounds by far more than a float's rounding.
    EXPECT_GT(static_cast<double>(value), band * q + 0.03);
    EXPECT_LT(static_cast<double>(value), (band + 1) * q - 0.03);
    effect->setParameter(kResolution, value);
    EXPECT_EQ(effect->paramDisplay(kResolution), std::to_string(notes));
  }
}

TEST_F(MusicalUnits, EveryWaveformDisplaysItsName) {
  const struct {
    const char* typed;
    const char* display;
  } cases[] = {{"sine", "sinus"}, {"Triangle", "triangle"}, {" SAWTOOTH ", "sawtooth"}};
  for (const auto& c : cases) {
    effect->setParameter(kWaveform, params::shapeValue(parseWaveform(c.typed)));
    EXPECT_EQ(effect->paramDisplay(kWaveform), c.display) << c.typed;
  }
}

}  // namespace
}  // namespace tfrender
