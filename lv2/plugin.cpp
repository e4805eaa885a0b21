// The LV2 plug-in: TempoFlanger behind the LV2 interface. The only exported name is
// lv2_descriptor.
//
// The effect is the same class the VST 2 module builds, driven the way a VST 2 host drives it:
// made with a host callback that this file answers, told the sample rate, given parameter values
// in index order before the audio call of a block, resumed after the values of the first block
// that follows activate, and suspended on deactivate. A control port reaches the effect through the
// inverse mapping of the parameter description (lv2/ports.h), and only when the mapped value's bits
// changed.
//
// Host sync (port host_sync on, and the host gave urid:map): the song's tempo and position come
// as time:Position events on the time port. The host's tempo, folded by a power of two into 60 to
// 200 BPM, replaces the tempo port's. The song position is kept in beats as a function of the song
// frame, B(F) = Ba + (F - Fa) * bpm / (60 * rate), anchored at (Fa, Ba): at (0, 0) to begin with,
// moved at a tempo change, and moved to a position event's frame and beat when they differ from
// B by more than 1/64 beat (so the host's rounding never moves the sweep). While the transport
// rolls, the sweep steps at song frames that are multiples of 100 and takes the table entry of
// the song position there, floor(frac(B(F) / cycle) * entries), where the cycle is the notes per
// cycle times the power of two of the fold. Otherwise the sweep runs on freely, as without host
// sync.
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "flanger/tempo_flanger.h"
#include "frame/effect_entries.h"
#include "lv2/ports.h"
#include "lv2/time_position.h"

namespace {

uint32_t bitsOf(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

class Lv2Flanger {
 public:
  Lv2Flanger(double hostRate, const LV2_URID_Map* map)
      : effect(std::make_unique<TempoFlanger>(&hostCallback)), rate(hostRate) {
    syncAvailable = urids.map(map);
    effect->getEffectRecord()->user = this;
    // Tables for this rate are made here, where allocating is allowed: resume adopts the rate
    // and suspend leaves the effect as it was made. activate's resume then finds them made.
    effect->setSampleRate(static_cast<float>(hostRate));
    effect->resume();
    effect->suspend();
    applied = kDefaultParams;
    for (std::size_t k = 0; k < kNumParams; ++k)
      defaults[k] = static_cast<float>(params::kParameters[k].naturalDefault);
    defaults[kNumParams] = 1.0f;  // host_sync
    for (std::size_t k = 0; k < controls.size(); ++k)
      controls[k] = &defaults[k];
    notes = notesOf(applied[kResolution]);
  }

  void connect(uint32_t port, void* data) {
    if (port < kNumAudio) {
      audio[port] = static_cast<float*>(data);
      audioConnected = audio[0] && audio[1] && audio[2] && audio[3];
    } else if (port == tflv2::kTimePort) {
      time = static_cast<const LV2_Atom_Sequence*>(data);
    } else if (port < tflv2::kNumPorts) {
      const uint32_t k = port - tflv2::kFirstParamPort;
      controls[k] = data ? static_cast<const float*>(data) : &defaults[k];
    }
  }

  // The effect resumes at the start of the next run, after that run's control values: a VST 2
  // host gives the values and then resumes, and the sweep tables are made for what is set then.
  void activate() { resumePending = changePending = true; }
  void deactivate() {
    resumePending = false;
    effect->suspend();
  }

  void run(uint32_t frames) {
    // The control ports (host_sync included) as one block: the usual block, with nothing
    // changed and nothing pending, costs a comparison.
    std::array<float, kNumParams + 1> now;
    for (std::size_t k = 0; k < now.size(); ++k)
      now[k] = *controls[k];
    if (changePending || std::memcmp(now.data(), lastPorts.data(), sizeof now) != 0) {
      applyChanges(now);
    }
    if (!audioConnected) return;
    if (!syncing) {
      process(0, frames);
      return;
    }
    // Each position event takes effect from its frame; one before the frame already reached (out
    // of order) takes effect there, one beyond the block at its end.
    uint32_t done = 0;
    tflv2::forEachPosition(urids, time, [&](int64_t at, const tflv2::Position& position) {
      const uint32_t until = at <= static_cast<int64_t>(done)     ? done
                             : at >= static_cast<int64_t>(frames) ? frames
                                                                  : static_cast<uint32_t>(at);
      processSynced(done, until);
      done = until;
      applyPosition(position);
    });
    processSynced(done, frames);
  }

 private:
  static constexpr uint32_t kNumAudio = 4;

  static VstIntPtr TF_CALLCONV hostCallback(AEffect*, int32_t opcode, int32_t, VstIntPtr, void*,
                                            float) {
    return opcode == audioMasterVersion ? 2400 : 0;
  }

  // The parameter ports' values, each that changed mapped and applied in index order when the
  // mapped value's bits differ from the last one applied (an unconnected port reads its default);
  // then host_sync; then the resume that activate asked for.
  __attribute__((noinline)) void applyChanges(const std::array<float, kNumParams + 1>& now) {
    for (int32_t i = 0; i < kNumParams; ++i) {
      const auto k = static_cast<std::size_t>(i);
      if (portsRead && bitsOf(now[k]) == bitsOf(lastPorts[k])) continue;
      lastPorts[k] = now[k];
      // While the host's tempo applies, the tempo port waits.
      if (i == kTempo && hostTempoKnown) continue;
      const float value = tflv2::portToParam(i, now[k]);
      if (bitsOf(value) == bitsOf(applied[k])) continue;
      applied[k] = value;
      effect->setParameter(i, value);
      if (i == kResolution) {
        notes = notesOf(value);
        cycleBeats = static_cast<double>(notes) * foldScale;
      }
    }
    lastPorts[kNumParams] = now[kNumParams];
    portsRead = true;
    const bool sync = syncAvailable && tflv2::hostSyncOn(now[kNumParams]);
    if (sync != syncing) switchSync(sync);
    if (resumePending) {
      resumePending = false;
      effect->resume();
    }
    changePending = false;
  }

  static uint32_t notesOf(float resolution) {
    const int32_t band = params::resolutionBand(resolution);
    return params::kResolutionNotes[static_cast<std::size_t>(band < 0 ? 0 : band)];
  }

  // Frames [from, from + count) of the audio ports, in one call of the effect or more.
  void process(uint32_t from, uint32_t count) {
    if (count == 0) return;
    float* inputs[2] = {audio[tflv2::kInLeft] + from, audio[tflv2::kInRight] + from};
    float* outputs[2] = {audio[tflv2::kOutLeft] + from, audio[tflv2::kOutRight] + from};
    // A direct call: this is the effect's own class, and run realigns the stack where the audio
    // loop needs it. Blocks beyond the effect's frame count go in pieces.
    constexpr uint32_t kMaxCall = 1u << 30;
    while (count > kMaxCall) {
      effect->TempoFlanger::processReplacing(inputs, outputs, static_cast<int32_t>(kMaxCall));
      for (float*& p : inputs)
        p += kMaxCall;
      for (float*& p : outputs)
        p += kMaxCall;
      count -= kMaxCall;
    }
    effect->TempoFlanger::processReplacing(inputs, outputs, static_cast<int32_t>(count));
  }

  // Frames [from, until) with host sync on: cut at song frames that are multiples of 100 while the
  // position is followed, each step told its table entry.
  void processSynced(uint32_t from, uint32_t until) {
    while (from < until) {
      uint32_t count = until - from;
      if (rolling && positionKnown && hostTempoKnown) {
        constexpr int64_t kStep = 100;
        int64_t offset = songFrame % kStep;
        if (offset < 0) offset += kStep;
        const auto toStep = static_cast<uint32_t>(offset == 0 ? 0 : kStep - offset);
        effect->scheduleSweepStep(toStep, entryAt(songFrame + toStep));
        const uint32_t piece = toStep == 0 ? static_cast<uint32_t>(kStep) : toStep;
        if (piece < count) count = piece;
      }
      process(from, count);
      if (rolling) songFrame += count;
      from += count;
    }
  }

  // The song position in beats at song frame `frame`.
  double beatAt(int64_t frame) const {
    return anchorBeat + static_cast<double>(frame - anchorFrame) * hostBpm / (60.0 * rate);
  }

  // The table entry of the song position at `frame`: floor(frac(B / cycle) * entries).
  uint32_t entryAt(int64_t frame) const {
    const double x = beatAt(frame) / cycleBeats;
    const double phase = x - std::floor(x);
    const uint32_t entries = effect->sweepCycleEntries();
    const double entry = std::floor(phase * static_cast<double>(entries));
    if (!(entry >= 0.0)) return 0;  // NaN too
    return entry < static_cast<double>(entries) ? static_cast<uint32_t>(entry) : entries - 1;
  }

  void applyPosition(const tflv2::Position& p) {
    if (p.hasSpeed) rolling = p.speed > 0.0;
    const int64_t frame = p.hasFrame ? p.frame : songFrame;
    if (p.hasBpm && p.bpm > 0.0 && (!hostTempoKnown || p.bpm != hostBpm)) {
      // A change (not the first tempo, which keeps the song's start as the anchor) moves the
      // anchor to where the change fell: the event's beat, or B there by the old tempo.
      if (hostTempoKnown) {
        anchorBeat = p.hasBeat ? p.beat : beatAt(frame);
        anchorFrame = frame;
      }
      hostBpm = p.bpm;
      hostTempoKnown = true;
      applyHostTempo();
    }
    if (p.hasFrame) {
      songFrame = p.frame;
      positionKnown = true;
      if (p.hasBeat && hostTempoKnown && !(std::fabs(beatAt(p.frame) - p.beat) <= 1.0 / 64.0)) {
        anchorFrame = p.frame;
        anchorBeat = p.beat;
      }
    }
  }

  // The host's tempo folded into 60 to 200 BPM by a factor 2^k; a cycle of N notes then lasts
  // N * 2^k song beats.
  void applyHostTempo() {
    double bpm = hostBpm;
    double scale = 1.0;
    while (bpm > 200.0) {
      bpm /= 2.0;
      scale *= 2.0;
    }
    while (bpm < 60.0) {
      bpm *= 2.0;
      scale /= 2.0;
    }
    foldScale = scale;
    cycleBeats = static_cast<double>(notes) * foldScale;
    setTempo(params::tempoValue(bpm));
  }

  void setTempo(float value) {
    if (bitsOf(value) == bitsOf(applied[kTempo])) return;
    applied[kTempo] = value;
    effect->setParameter(kTempo, value);
  }

  // Host sync switched: on, it waits for the host's first position; off, the tempo port applies
  // again and the song position is forgotten.
  void switchSync(bool on) {
    syncing = on;
    hostTempoKnown = false;
    positionKnown = false;
    rolling = false;
    anchorFrame = 0;
    anchorBeat = 0.0;
    songFrame = 0;
    if (!on && portsRead) setTempo(tflv2::portToParam(kTempo, lastPorts[kTempo]));
  }

  std::unique_ptr<TempoFlanger> effect;
  std::array<float*, kNumAudio> audio{};
  const LV2_Atom_Sequence* time = nullptr;
  std::array<float, kNumParams + 1> defaults{};         // of the ports, for unconnected ones
  std::array<const float*, kNumParams + 1> controls{};  // the parameters, then host_sync
  std::array<float, kNumParams + 1> lastPorts{};        // last value read from each port
  bool portsRead = false;                               // lastPorts hold values read
  bool changePending = true;                            // applyChanges due whatever the ports
  bool audioConnected = false;
  std::array<float, kNumParams> applied{};  // last value given to the effect
  bool resumePending = false;

  // Host sync.
  tflv2::TimeUrids urids;
  double rate;
  bool syncAvailable = false;  // the host gave urid:map
  bool syncing = false;        // host sync on
  bool hostTempoKnown = false, positionKnown = false, rolling = false;
  double hostBpm = 120.0;  // the host's tempo, not folded
  double foldScale = 1.0;  // 2^k of the fold
  uint32_t notes = 64;     // notes per sweep cycle
  double cycleBeats = 64.0;
  int64_t songFrame = 0;  // song frame of the next frame to process
  int64_t anchorFrame = 0;
  double anchorBeat = 0.0;
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*,
                       const LV2_Feature* const* features) {
  const LV2_URID_Map* map = nullptr;
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    if ((*f)->URI && std::strcmp((*f)->URI, LV2_URID__map) == 0)
      map = static_cast<const LV2_URID_Map*>((*f)->data);
  }
  try {
    return new Lv2Flanger(rate, map);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

Lv2Flanger* flanger(LV2_Handle handle) { return static_cast<Lv2Flanger*>(handle); }

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  flanger(handle)->connect(port, data);
}
void activate(LV2_Handle handle) { flanger(handle)->activate(); }
// On 32-bit x86 the audio loop relies on an aligned stack, which a host need not give: run
// realigns it on the way in (the VST 2 module's audio entries realign it only when it is off).
void TF_AUDIO_REALIGNING run(LV2_Handle handle, uint32_t frames) { flanger(handle)->run(frames); }
void deactivate(LV2_Handle handle) { flanger(handle)->deactivate(); }
void cleanup(LV2_Handle handle) { delete flanger(handle); }
const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {tflv2::kPluginUri, instantiate, connectPort,  activate, run,
                                    deactivate,        cleanup,     extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(
    uint32_t index) {
  return index == 0 ? &kDescriptor : nullptr;
}
