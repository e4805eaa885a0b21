// libFuzzer target for the LV2 entry: one input drives one plug-in instance, made through
// lv2_descriptor with a URID map, as a host drives it: control values (any float, NaN and
// infinities included), activate and deactivate, and blocks of 0 to 2048 frames whose time port
// holds time:Position events built from the input (any keys, number types and values, event
// frames out of order or outside the block) or raw bytes under a sequence header. After every
// block each output sample must be finite (the input is noise within ±1) and the instance must
// survive; the sanitizers catch the rest.
//
// Input layout: byte 0 picks the sample rate; then commands, each an opcode byte and its operands.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/core/lv2.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/bits.h"
#include "tests/support/lcg.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

// Reads operands from the input; zeros past its end.
struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  bool done() const { return at >= size; }
  uint8_t byte() { return at < size ? data[at++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(byte()) << (8 * i);
    return v;
  }
  float f32() { return tftest::floatOf(u32()); }
  int64_t i64() { return static_cast<int64_t>(u32()) | static_cast<int64_t>(u32()) << 32; }
};

class Map {
 public:
  Map() {
    map_.handle = this;
    map_.map = [](LV2_URID_Map_Handle h, const char* uri) -> LV2_URID {
      auto* self = static_cast<Map*>(h);
      for (size_t i = 0; i < self->uris_.size(); ++i)
        if (self->uris_[i] == uri) return static_cast<LV2_URID>(i + 1);
      self->uris_.emplace_back(uri);
      return static_cast<LV2_URID>(self->uris_.size());
    };
  }
  LV2_URID_Map* map() { return &map_; }
  LV2_URID operator()(const char* uri) { return map_.map(map_.handle, uri); }

 private:
  LV2_URID_Map map_;
  std::vector<std::string> uris_;
};

constexpr uint32_t kMaxBlock = 2048;
constexpr uint32_t kNumControls = 9;  // ports 5 to 13

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "lv2 check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const double kRates[] = {44100.0, 48000.0, 96000.0, 8000.0, 22050.0, 192000.0, 1.0, 0.0};
  Reader in{data, size};
  Map map;
  const LV2_Feature mapFeature{LV2_URID__map, map.map()};
  const LV2_Feature* features[] = {&mapFeature, nullptr};
  const LV2_Descriptor* d = lv2_descriptor(0);
  LV2_Handle h = d->instantiate(d, kRates[in.byte() % 8], "", features);
  if (!h) return 0;

  static std::vector<float> inL(kMaxBlock), inR(kMaxBlock), outL(kMaxBlock), outR(kMaxBlock);
  tftest::Lcg noise(1);
  for (uint32_t i = 0; i < kMaxBlock; ++i) {
    inL[i] = noise.sample();
    inR[i] = -inL[i];
  }
  float controls[kNumControls] = {120.0f, 64.0f, 100.0f, 25.0f, 25.0f, 0.0f, 10.0f, 0.0f, 1.0f};
  std::vector<uint64_t> sequence(1024);
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, map.map());
  const LV2_URID keys[] = {
      map(LV2_TIME__frame),          map(LV2_TIME__speed),   map(LV2_TIME__bar),
      map(LV2_TIME__barBeat),        map(LV2_TIME__beat),    map(LV2_TIME__beatsPerBar),
      map(LV2_TIME__beatsPerMinute), map(LV2_TIME__beatUnit)};
  d->connect_port(h, 0, inL.data());
  d->connect_port(h, 1, inR.data());
  d->connect_port(h, 2, outL.data());
  d->connect_port(h, 3, outR.data());
  d->connect_port(h, 4, sequence.data());
  for (uint32_t i = 0; i < kNumControls; ++i)
    d->connect_port(h, 5 + i, &controls[i]);
  d->activate(h);

  LV2_Atom_Forge_Frame seqFrame;
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(sequence.data()),
                            sequence.size() * 8);
  lv2_atom_forge_sequence_head(&forge, &seqFrame, 0);
  for (int commands = 0; !in.done() && commands < 4000; ++commands) {
    switch (in.byte() % 8) {
      case 0:  // a control value
        controls[in.byte() % kNumControls] = in.f32();
        break;
      case 1: {  // a position event with chosen keys and values
        lv2_atom_forge_frame_time(&forge, static_cast<int16_t>(in.u32() & 0xffff));
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, in.byte() % 16 ? map(LV2_TIME__Position) : 1);
        const uint32_t properties = in.byte() % 10;
        for (uint32_t p = 0; p < properties; ++p) {
          lv2_atom_forge_key(&forge, keys[in.byte() % 8]);
          switch (in.byte() % 5) {
            case 0:
              lv2_atom_forge_float(&forge, in.f32());
              break;
            case 1:
              lv2_atom_forge_long(&forge, in.i64());
              break;
            case 2: {
              const int64_t bits = in.i64();
              double v;
              std::memcpy(&v, &bits, 8);
              lv2_atom_forge_double(&forge, v);
              break;
            }
            case 3:
              lv2_atom_forge_int(&forge, static_cast<int32_t>(in.u32()));
              break;
            default:
              lv2_atom_forge_bool(&forge, true);
              break;
          }
        }
        lv2_atom_forge_pop(&forge, &object);
        break;
      }
      case 2: {  // raw bytes after the sequence header, sized as the header says
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(sequence.data());
        const uint32_t length = in.byte() * 4u;
        auto* body = reinterpret_cast<uint8_t*>(seq + 1);
        for (uint32_t i = 0; i < length; ++i)
          body[i] = in.byte();
        seq->atom.type = map(LV2_ATOM__Sequence);
        seq->atom.size = static_cast<uint32_t>(sizeof(LV2_Atom_Sequence_Body)) + length;
        seq->body.unit = in.byte() % 4 == 0 ? map(LV2_ATOM__beatTime) : 0;
        break;
      }
      case 3:
        d->deactivate(h);
        break;
      case 4:
        d->activate(h);
        break;
      default: {  // a block, then a fresh sequence
        const uint32_t frames =
            (in.byte() | static_cast<uint32_t>(in.byte()) << 8) % (kMaxBlock + 1);
        d->run(h, frames);
        for (uint32_t i = 0; i < frames; ++i)
          if (!std::isfinite(outL[i]) || !std::isfinite(outR[i])) fail("non-finite output");
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(sequence.data()),
                                  sequence.size() * 8);
        lv2_atom_forge_sequence_head(&forge, &seqFrame, 0);
        break;
      }
    }
  }
  d->deactivate(h);
  d->cleanup(h);
  return 0;
}
