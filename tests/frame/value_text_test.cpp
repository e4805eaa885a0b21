// The value-to-text conversions of EffectBase, character for character, and their dispatch
// through an effect that overrides formatFloat and getSampleRate; and the whole-number display.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "frame/effect_base.h"
#include "frame/value_text.h"
#include "tests/frame/probe_effect.h"

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Selects which EffectBase conversion a row calls.
enum class Conversion { kFloat, kDecibels, kHertz, kMilliseconds, kInteger };

// Used only to build trace messages.
const char* nameOf(Conversion c) {
  switch (c) {
    case Conversion::kFloat:
      return "formatFloat";
    case Conversion::kDecibels:
      return "formatDecibels";
    case Conversion::kHertz:
      return "formatHertz";
    case Conversion::kMilliseconds:
      return "formatMilliseconds";
    case Conversion::kInteger:
      return "formatInteger";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

struct TextCase {
  Conversion conversion;
  double value;  // a float for all but formatInteger, an int32 there
  const char* expected;
  float sampleRate = 44100.0f;  // sent with effSetSampleRate first
};

// Each row pins the exact bytes, including cut text. formatFloat gives " Huge!  " from 10^8
// upward, from -10^7 downward, and for NaN and both infinities. formatDecibels gives "  -oo   "
// for 0, negative values and -inf. formatHertz gives 0 for a period of 0 or inf. One sample at
// 44100 Hz is 0.0226757 ms, shown as 0.022675. formatInteger gives " Huge!  " from 10^8 up, while
// INT32_MIN is only cut.
const TextCase kTextCases[] = {
    // formatFloat: exactly 8 characters, fractions cut
    {Conversion::kFloat, 0.0, "0.000000"},
    {Conversion::kFloat, 120.0, "120.0000"},
    {Conversion::kFloat, -3.25, "-3.25000"},
    {Conversion::kFloat, 12.0412, "12.04119"},  // 20 log10 4 as a float
    {Conversion::kFloat, 0.7, "0.699999"},      // the float 0.699999988...
    {Conversion::kFloat, -10000000.0, " Huge!  "},
    {Conversion::kFloat, -9999999.0, "-999999."},
    {Conversion::kFloat, 12345678.0, "2345678."},
    {Conversion::kFloat, 100000000.0, " Huge!  "},
    {Conversion::kFloat, 99999999.0, " Huge!  "},  // arrives as 100000000.0f
    {Conversion::kFloat, 99999992.0, "9999992."},  // the largest float that is not huge
    {Conversion::kFloat, -0.0, "0.000000"},
    {Conversion::kFloat, -0.5, "-0.50000"},
    {Conversion::kFloat, 1234.5678, "1234.567"},
    {Conversion::kFloat, -0.001, "-0.00100"},
    {Conversion::kFloat, kNaN, " Huge!  "},
    {Conversion::kFloat, kInf, " Huge!  "},
    {Conversion::kFloat, -kInf, " Huge!  "},
    // formatDecibels: 20 log10 in double, rounded to float
    {Conversion::kDecibels, 4.0, "12.04119"},
    {Conversion::kDecibels, 0.5, "-6.02059"},
    {Conversion::kDecibels, 1.0, "0.000000"},
    {Conversion::kDecibels, 0.0, "  -oo   "},
    {Conversion::kDecibels, -0.0, "  -oo   "},
    {Conversion::kDecibels, -1.0, "  -oo   "},
    {Conversion::kDecibels, -kInf, "  -oo   "},
    {Conversion::kDecibels, kInf, " Huge!  "},
    {Conversion::kDecibels, kNaN, " Huge!  "},
    // formatHertz: the sample rate over a period in samples
    {Conversion::kHertz, 0.0, "0.000000"},  // without dividing
    {Conversion::kHertz, 441.0, "100.0000"},
    {Conversion::kHertz, 100.0, "441.0000"},
    {Conversion::kHertz, 480.0, "100.0000", 48000.0f},
    {Conversion::kHertz, kInf, "0.000000"},
    {Conversion::kHertz, kNaN, " Huge!  "},
    // formatMilliseconds: samples × 1000 / rate in double, rounded to float
    {Conversion::kMilliseconds, 44100.0, "1000.000"},
    {Conversion::kMilliseconds, 441.0, "10.00000"},
    {Conversion::kMilliseconds, 1.0, "0.022675"},
    {Conversion::kMilliseconds, 48.0, "1.000000", 48000.0f},
    {Conversion::kMilliseconds, 0.0, "0.000000"},
    {Conversion::kMilliseconds, kInf, " Huge!  "},
    {Conversion::kMilliseconds, kNaN, " Huge!  "},
    // formatInteger: "%7d" cut after 8 characters; only the upper bound is checked
    {Conversion::kInteger, 42, "     42"},
    {Conversion::kInteger, 0, "      0"},
    {Conversion::kInteger, -5, "     -5"},
    {Conversion::kInteger, 12345678, "12345678"},
    {Conversion::kInteger, -12345678, "-1234567"},
    {Conversion::kInteger, 99999999, "99999999"},
    {Conversion::kInteger, 100000000, " Huge!  "},
    {Conversion::kInteger, INT32_MAX, " Huge!  "},
    {Conversion::kInteger, INT32_MIN, "-2147483"},
};

// Each row gets its own BareEffect, so the sample rate set for one row does not carry into the
// next.
TEST(ValueText, EveryConversionWritesItsTextCharacterForCharacter) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(std::string(nameOf(c.conversion)) + "(" + std::to_string(c.value) + ") at " +
                 std::to_string(c.sampleRate) + " Hz");
    Harness<BareEffect> h;
    // Set through the dispatcher before converting, because the hertz and millisecond conversions
    // read the rate.
    h.dispatch(effSetSampleRate, 0, 0, nullptr, c.sampleRate);
    // Canary bytes show any write past the terminator.
    char text[32];
    std::memset(text, '#', sizeof(text));
    // Rows hold doubles, but the conversions take a float, so a value such as 99999999 arrives as
    // 100000000.0f.
    const auto value = static_cast<float>(c.value);
    switch (c.conversion) {
      case Conversion::kFloat:
        h.effect->formatFloat(value, text);
        break;
      case Conversion::kDecibels:
        h.effect->formatDecibels(value, text);
        break;
      case Conversion::kHertz:
        h.effect->formatHertz(value, text);
        break;
      case Conversion::kMilliseconds:
        h.effect->formatMilliseconds(value, text);
        break;
      case Conversion::kInteger:
        // formatInteger gets the row's value as int32 and not as float, so its large values stay
        // exact.
        h.effect->formatInteger(static_cast<int32_t>(c.value), text);
        break;
    }
    const std::size_t length = std::strlen(c.expected);
    // memchr finds the first zero byte, and ASSERT ends the row before strcmp if the text is
    // unterminated or has the wrong length.
    ASSERT_EQ(std::memchr(text, 0, sizeof(text)), text + length) << "terminator position";
    EXPECT_STREQ(text, c.expected);
    for (std::size_t i = length + 1; i < sizeof(text); ++i) {
      EXPECT_EQ(text[i], '#') << "byte " << i << " written past the terminator";
    }
  }
}

// Hertz, milliseconds and decibels reach formatFloat and getSampleRate through the table.
class OverridingEffect : public BareEffect {
 public:
  using BareEffect::BareEffect;
  // Records the value the base conversions pass on and writes a marker, so any call that reaches
  // this override shows in the text.
  void formatFloat(float value, char* text) noexcept override {
    received = value;
    std::strcpy(text, "derived");
  }
  // Uses 1000 Hz instead of the default 44100, so the hertz and millisecond results show which
  // rate was read.
  float getSampleRate() noexcept override { return 1000.0f; }
  float received = -1.0f;
};

// The calls go through an EffectBase reference, so the conversions reach the overrides by virtual
// dispatch.
TEST(ValueText, ConversionsFollowAnOverridingEffect) {
  struct Case {
    Conversion conversion;
    float value;
    float received;  // what the derived formatFloat is handed
  };
  // 20 log10 4 is about 12.0412, a period of 0 is passed on as 0 without dividing, and 500 samples
  // × 1000 / 1000 Hz is 500 ms.
  const Case cases[] = {
      {Conversion::kDecibels, 4.0f, 12.0412f},
      {Conversion::kDecibels, 1.0f, 0.0f},
      {Conversion::kHertz, 10.0f, 100.0f},  // 1000 Hz / 10, not 44100 / 10
      {Conversion::kHertz, 0.0f, 0.0f},
      {Conversion::kMilliseconds, 500.0f, 500.0f},  // at 1000 Hz
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.conversion)) + "(" + std::to_string(c.value) + ")");
    Harness<OverridingEffect> h;
    char text[16] = {};
    EffectBase& base = *h.effect;
    switch (c.conversion) {
      case Conversion::kDecibels:
        base.formatDecibels(c.value, text);
        break;
      case Conversion::kHertz:
        base.formatHertz(c.value, text);
        break;
      case Conversion::kMilliseconds:
        base.formatMilliseconds(c.value, text);
        break;
      // Only the three conversions that call formatFloat appear in the rows.
      default:
        FAIL();
    }
    EXPECT_STREQ(text, "derived");
    EXPECT_EQ(h.effect->received, c.received);
  }
}

// ---------------------------------------------------------------------------------------------
// wholeText: the magnitude rounded half away from zero; 17 exact digits, at most 23

TEST(WholeText, RoundsTheMagnitudeToAWholeNumberOrSaysHuge) {
  struct Case {
    double x;
    const char* text;
  };
  // The sign is dropped. 0.4f gives an empty text while 0.0 gives "0". Halves round away from
  // zero, so 2.5 gives 3. After 17 digits the rest become zeros, so 2^57 = 144115188075855872
  // prints as 144115188075855870. 23 digits fit; 2e23 needs 24 and gives " Huge!  ".
  const Case cases[] = {
      {120.00008f, "120"},
      {25.0, "25"},
      {99.6f, "100"},
      {2.5, "3"},
      {0.5, "1"},
      {0.4f, ""},
      {-25.0, "25"},
      {-2.5, "3"},
      {0.0, "0"},
      {-0.0, "0"},
      {0.49999999999999994, ""},                 // the double just below 0.5
      {4503599627370497.0, "4503599627370497"},  // 2^52 + 1: adding 0.5 would round it up
      {99999999999999984.0, "99999999999999984"},
      {1e17, "100000000000000000"},
      {144115188075855872.0, "144115188075855870"},      // 2^57
      {1152921504606846976.0, "1152921504606846900"},    // 2^60
      {18446744073709551616.0, "18446744073709551000"},  // 2^64
      {-18446744073709551616.0, "18446744073709551000"},
      {123456789012345678901.0, "123456789012345680000"},
      {1e22, "10000000000000000000000"},  // 23 digits fit
      {1e23, "99999999999999991000000"},  // held as 9.9999999999999991611392e22
      {2e23, " Huge!  "},                 // 24 digits
      {1e24, " Huge!  "},
      {1e300, " Huge!  "},
      {std::numeric_limits<double>::infinity(), " Huge!  "},
      {-std::numeric_limits<double>::infinity(), " Huge!  "},
      {std::numeric_limits<double>::quiet_NaN(), " Huge!  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // 64 bytes hold the longest expected text, 23 digits, with room left over for the canary
    // bytes.
    char text[64];
    std::memset(text, '#', sizeof(text));
    wholeText(c.x, text);
    const std::size_t length = std::strlen(c.text);
    ASSERT_EQ(std::memchr(text, 0, sizeof(text)), text + length) << "terminator position";
    EXPECT_STREQ(text, c.text);
    for (std::size_t i = length + 1; i < sizeof(text); ++i) {
      // ASSERT stops at the first stray byte, so one overrun does not flood the output.
      ASSERT_EQ(text[i], '#') << "byte " << i << " written past the terminator";
    }
  }
}

}  // namespace
