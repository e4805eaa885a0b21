// The LV2 plug-in's run allocates nothing: every allocation the program makes while run runs is
// counted through replaced glibc malloc family functions (the plug-in's own operator new, linked
// into it from a static C++ runtime, ends in them) and a replaced global operator new, across
// blocks of 1 to 4096 frames, control changes of every port (Boost's included, which converts dB),
// activate and deactivate between blocks, and time sequences with position events.
//
// This program replaces the allocator, so it is built without sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

#include "tests/lv2/lv2_host.h"
#include "tests/support/lcg.h"
#include "tests/support/stereo.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<long> gAllocations{0};
void noteAllocation() {
  if (gCounting.load(std::memory_order_relaxed))
    gAllocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

// glibc's allocator under its internal names; the replacements below forward to it.
extern "C" {
void* __libc_malloc(std::size_t size);
void __libc_free(void* p);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);

void* malloc(std::size_t size) {
  noteAllocation();
  return __libc_malloc(size);
}
void free(void* p) { __libc_free(p); }
void* calloc(std::size_t count, std::size_t size) {
  noteAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
  noteAllocation();
  return __libc_realloc(p, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  noteAllocation();
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

// Each operator new counts once, then takes memory from the C allocator directly.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  noteAllocation();
  if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  noteAllocation();
  if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { __libc_free(p); }
void operator delete[](void* p) noexcept { __libc_free(p); }
void operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }

namespace {

using tflv2test::Instance;

// Fills the time port with what a host sends each block: a position with tempo, bar, beat and
// speed, at the block's first frame, and now and then a second one inside the block.
void forgePositions(Instance& lv2, uint32_t block, uint32_t frames, int64_t songFrame) {
  tflv2test::UridMap& urids = lv2.urids();
  LV2_Atom_Forge& forge = lv2.forge;
  lv2.clearSequence();
  const uint32_t events = block % 3 == 0 && frames > 1 ? 2 : 1;
  for (uint32_t e = 0; e < events; ++e) {
    const int64_t at = e == 0 ? 0 : frames - 1;
    lv2_atom_forge_frame_time(&forge, at);
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_object(&forge, &object, 0, urids(LV2_TIME__Position));
    lv2_atom_forge_key(&forge, urids(LV2_TIME__frame));
    lv2_atom_forge_long(&forge, songFrame + at);
    lv2_atom_forge_key(&forge, urids(LV2_TIME__speed));
    lv2_atom_forge_float(&forge, block % 50 < 40 ? 1.0f : 0.0f);
    lv2_atom_forge_key(&forge, urids(LV2_TIME__bar));
    lv2_atom_forge_long(&forge, songFrame / 88200);
    lv2_atom_forge_key(&forge, urids(LV2_TIME__barBeat));
    lv2_atom_forge_float(&forge, static_cast<float>(songFrame % 88200) / 22050.0f);
    lv2_atom_forge_key(&forge, urids(LV2_TIME__beatsPerBar));
    lv2_atom_forge_float(&forge, 4.0f);
    lv2_atom_forge_key(&forge, urids(LV2_TIME__beatsPerMinute));
    lv2_atom_forge_float(&forge, 60.0f + static_cast<float>(block % 7) * 31.0f);
    lv2_atom_forge_pop(&forge, &object);
  }
}

TEST(Lv2Allocations, RunAllocatesNothing) {
  Instance lv2(44100.0);
  std::vector<float> inLeft(4096), inRight(4096), outLeft(4096), outRight(4096);
  const tftest::Stereo noise = tftest::noise(4096, 8);
  inLeft = noise.left;
  inRight = noise.right;
  lv2.activate();
  tftest::Lcg lcg(21);
  int64_t songFrame = 0;
  long total = 0;
  for (uint32_t block = 0; block < 600; ++block) {
    const uint32_t frames = block % 10 == 0 ? 1 + lcg.next() % 4096 : 1 + lcg.next() % 512;
    // Every control port in turn, across its range and beyond.
    const uint32_t port = tflv2test::kFirstControl + block % tflv2test::kNumControls;
    static const float kValues[] = {0.0f, 1.0f, 2.0f, 50.0f, -70.0f, 12.0f, 96.0f, 150.0f, 7.5f};
    lv2.control(port) = kValues[(block / tflv2test::kNumControls) % 9];
    forgePositions(lv2, block, frames, songFrame);
    if (block % 101 == 100) {
      lv2.deactivate();
      lv2.activate();
    }
    gAllocations.store(0);
    gCounting.store(true);
    lv2.run(inLeft.data(), inRight.data(), outLeft.data(), outRight.data(), frames);
    gCounting.store(false);
    total += gAllocations.load();
    songFrame += frames;
  }
  EXPECT_EQ(total, 0);
}

// The counter itself counts: an allocation by the plug-in's own code would be seen.
TEST(Lv2Allocations, CounterSeesAllocations) {
  gAllocations.store(0);
  gCounting.store(true);
  Instance lv2(48000.0);
  gCounting.store(false);
  EXPECT_GT(gAllocations.load(), 0);
}

}  // namespace
