// Reading the host's song position from the `time` port: the events of an atom sequence and the
// time:Position objects among them, with every size checked against the bytes the host gave, so
// that a truncated or garbled sequence is read only as far as it is whole.
#pragma once

#include <lv2/atom/atom.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace tflv2 {

struct TimeUrids {
  LV2_URID atomObject = 0, atomBlank = 0, atomSequence = 0, atomBeatTime = 0;
  LV2_URID atomInt = 0, atomLong = 0, atomFloat = 0, atomDouble = 0;
  LV2_URID position = 0, frame = 0, speed = 0, bar = 0, barBeat = 0, beat = 0, beatsPerBar = 0,
           beatsPerMinute = 0;

  // False without a map: host sync then stays off.
  bool map(const LV2_URID_Map* m) {
    if (!m || !m->map) return false;
    const auto u = [m](const char* uri) { return m->map(m->handle, uri); };
    atomObject = u(LV2_ATOM__Object);
    atomBlank = u(LV2_ATOM__Blank);
    atomSequence = u(LV2_ATOM__Sequence);
    atomBeatTime = u(LV2_ATOM__beatTime);
    atomInt = u(LV2_ATOM__Int);
    atomLong = u(LV2_ATOM__Long);
    atomFloat = u(LV2_ATOM__Float);
    atomDouble = u(LV2_ATOM__Double);
    position = u(LV2_TIME__Position);
    frame = u(LV2_TIME__frame);
    speed = u(LV2_TIME__speed);
    bar = u(LV2_TIME__bar);
    barBeat = u(LV2_TIME__barBeat);
    beat = u(LV2_TIME__beat);
    beatsPerBar = u(LV2_TIME__beatsPerBar);
    beatsPerMinute = u(LV2_TIME__beatsPerMinute);
    return true;
  }
};

// What one time:Position gives; each field only when present, of a number type and finite.
struct Position {
  bool hasFrame = false, hasSpeed = false, hasBeat = false, hasBpm = false;
  int64_t frame = 0;
  double speed = 0.0, beat = 0.0, bpm = 0.0;
};

// Song frames beyond ±2^53 are not songs: such a frame is dropped, which keeps every difference
// of two frames exact in int64 and in double.
constexpr int64_t kMaxSongFrame = int64_t{1} << 53;

// A number atom's value as a double; false for other types and non-finite values.
inline bool numberOf(const TimeUrids& u, const LV2_Atom* atom, const uint8_t* end, double& out) {
  const auto* body = reinterpret_cast<const uint8_t*>(atom + 1);
  const auto fits = [&](uint32_t bytes) {
    return atom->size >= bytes && static_cast<std::size_t>(end - body) >= bytes;
  };
  if (atom->type == u.atomFloat && fits(4)) {
    float v;
    std::memcpy(&v, body, 4);
    out = static_cast<double>(v);
  } else if (atom->type == u.atomDouble && fits(8)) {
    std::memcpy(&out, body, 8);
  } else if (atom->type == u.atomInt && fits(4)) {
    int32_t v;
    std::memcpy(&v, body, 4);
    out = static_cast<double>(v);
  } else if (atom->type == u.atomLong && fits(8)) {
    int64_t v;
    std::memcpy(&v, body, 8);
    out = static_cast<double>(v);
  } else {
    return false;
  }
  return std::isfinite(out);
}

// Reads a time:Position object from `object` (its header included) that ends no later than
// `end`. False when it is not one.
inline bool readPosition(const TimeUrids& u, const LV2_Atom* object, const uint8_t* end,
                         Position& p) {
  const auto* start = reinterpret_cast<const uint8_t*>(object);
  if (static_cast<std::size_t>(end - start) < sizeof(LV2_Atom_Object)) return false;
  if (object->type != u.atomObject && object->type != u.atomBlank) return false;
  if (object->size < sizeof(LV2_Atom_Object_Body)) return false;
  if (object->size > static_cast<std::size_t>(end - start) - sizeof(LV2_Atom)) return false;
  const auto* body = reinterpret_cast<const LV2_Atom_Object_Body*>(object + 1);
  if (body->otype != u.position) return false;
  const uint8_t* const objectEnd = start + sizeof(LV2_Atom) + object->size;
  double bar = 0.0, barBeat = 0.0, beatsPerBar = 0.0;
  bool hasBar = false, hasBarBeat = false, hasBeatsPerBar = false;
  const uint8_t* at = reinterpret_cast<const uint8_t*>(body + 1);
  while (static_cast<std::size_t>(objectEnd - at) >= sizeof(LV2_Atom_Property_Body)) {
    const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(at);
    const uint8_t* valueEnd = at + sizeof(LV2_Atom_Property_Body);
    if (property->value.size > static_cast<std::size_t>(objectEnd - valueEnd)) break;
    valueEnd += property->value.size;
    double v;
    if (numberOf(u, &property->value, valueEnd, v)) {
      const LV2_URID key = property->key;
      if (key == u.frame) {
        if (v >= -static_cast<double>(kMaxSongFrame) && v <= static_cast<double>(kMaxSongFrame)) {
          p.hasFrame = true;
          p.frame = static_cast<int64_t>(v);
        }
      } else if (key == u.speed) {
        p.hasSpeed = true;
        p.speed = v;
      } else if (key == u.beat) {
        p.hasBeat = true;
        p.beat = v;
      } else if (key == u.bar) {
        hasBar = true;
        bar = v;
      } else if (key == u.barBeat) {
        hasBarBeat = true;
        barBeat = v;
      } else if (key == u.beatsPerBar) {
        hasBeatsPerBar = true;
        beatsPerBar = v;
      } else if (key == u.beatsPerMinute) {
        p.hasBpm = true;
        p.bpm = v;
      }
    }
    // The next property starts at the next multiple of 8 bytes.
    const std::size_t used = sizeof(LV2_Atom_Property_Body) + property->value.size;
    const std::size_t padded = (used + 7u) & ~std::size_t{7};
    if (padded > static_cast<std::size_t>(objectEnd - at)) break;
    at += padded;
  }
  if (!p.hasBeat && hasBar && hasBarBeat && hasBeatsPerBar) {
    const double beat = bar * beatsPerBar + barBeat;
    if (std::isfinite(beat)) {
      p.hasBeat = true;
      p.beat = beat;
    }
  }
  return true;
}

// Calls `f(frameTime, position)` for each time:Position event of `sequence`, in the order they
// come, reading no byte beyond the sequence's own size. Events in beat time come at frame 0.
template <class F>
void forEachPosition(const TimeUrids& u, const LV2_Atom_Sequence* sequence, F&& f) {
  if (!sequence || sequence->atom.type != u.atomSequence) return;
  if (sequence->atom.size < sizeof(LV2_Atom_Sequence_Body)) return;
  const bool beatTime = sequence->body.unit == u.atomBeatTime && u.atomBeatTime != 0;
  const auto* begin = reinterpret_cast<const uint8_t*>(&sequence->body);
  const uint8_t* const end = begin + sequence->atom.size;
  const uint8_t* at = begin + sizeof(LV2_Atom_Sequence_Body);
  while (static_cast<std::size_t>(end - at) >= sizeof(LV2_Atom_Event)) {
    const auto* event = reinterpret_cast<const LV2_Atom_Event*>(at);
    const uint8_t* const bodyStart = at + sizeof(LV2_Atom_Event);
    if (event->body.size > static_cast<std::size_t>(end - bodyStart)) break;
    const uint8_t* const eventEnd = bodyStart + event->body.size;
    Position p;
    if (readPosition(u, &event->body, eventEnd, p))
      f(beatTime ? int64_t{0} : event->time.frames, p);
    const std::size_t used = sizeof(LV2_Atom_Event) + event->body.size;
    const std::size_t padded = (used + 7u) & ~std::size_t{7};
    if (padded > static_cast<std::size_t>(end - at)) break;
    at += padded;
  }
}

}  // namespace tflv2
