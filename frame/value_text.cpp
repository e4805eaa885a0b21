// The value-to-text conversions of EffectBase: decibels, hertz, milliseconds, a fixed-width
// number of 8 characters and a whole number. Each writes at most 9 bytes, terminator included.
// And wholeText, the exact whole-number display of any double.
#include "frame/value_text.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "frame/effect_base.h"

namespace {
constexpr int kWidth = 8;  // characters of a formatFloat text

// Decimal digits of a whole number below 2^80 held in a double, exactly. Returns the count.
int exactDigits(double r, char* digits) {
  int exponent = 0;
  const double mantissa = std::frexp(r, &exponent);
  auto m = static_cast<uint64_t>(std::ldexp(mantissa, 53));
  int shift = exponent - 53;
  // Little-endian limbs of nine decimal digits each.
  uint32_t limbs[4] = {0, 0, 0, 0};
  if (shift <= 0) {
    m >>= -shift;
    shift = 0;
  }
  limbs[0] = static_cast<uint32_t>(m % 1000000000u);
  limbs[1] = static_cast<uint32_t>((m / 1000000000u) % 1000000000u);
  limbs[2] = static_cast<uint32_t>(m / 1000000000000000000u);
  for (; shift > 0; --shift) {
    uint32_t carry = 0;
    for (uint32_t& limb : limbs) {
      const uint32_t doubled = limb * 2 + carry;
      carry = doubled >= 1000000000u ? 1 : 0;
      limb = doubled - carry * 1000000000u;
    }
  }
  char scratch[40];
  const int length = std::snprintf(scratch, sizeof(scratch), "%u%09u%09u%09u", limbs[3], limbs[2],
                                   limbs[1], limbs[0]);
  int first = 0;
  while (first < length - 1 && scratch[first] == '0')
    ++first;
  std::memcpy(digits, scratch + first, static_cast<size_t>(length - first));
  return length - first;
}

// Rounds a magnitude to a whole number, halves going up. Done by hand: one Windows C runtime's
// round() takes 0.49999999999999994 up to 1.
double roundHalfAway(double a) {
  if (!(a < 4503599627370496.0)) return a;  // from 2^52 on every double is whole; NaN, infinity
  const double whole = static_cast<double>(static_cast<int64_t>(a));
  return a - whole >= 0.5 ? whole + 1.0 : whole;  // the difference is exact
}
}  // namespace

void EffectBase::formatDecibels(float value, char* text) noexcept {
  if (value <= 0.0f) {
    std::strcpy(text, kMinusInfinityText);
    return;
  }
  formatFloat(static_cast<float>(20.0 * std::log10(static_cast<double>(value))), text);
}

void EffectBase::formatHertz(float samples, char* text) noexcept {
  if (samples == 0.0f) {
    formatFloat(0.0f, text);
    return;
  }
  formatFloat(getSampleRate() / samples, text);
}

void EffectBase::formatMilliseconds(float samples, char* text) noexcept {
  formatFloat(static_cast<float>(static_cast<double>(samples) * 1000.0 /
                                 static_cast<double>(getSampleRate())),
              text);
}

// Exactly 8 characters: an optional minus sign, integer digits, a point and as many fraction
// digits as fit. Integer digits that do not fit are dropped from the left; fractions are cut, not
// rounded. All arithmetic in double.
void EffectBase::formatFloat(float value, char* text) noexcept {
  double v = value;
  const bool negative = v < 0.0;
  if (negative) v = -v;
  // A NaN would reach the integer conversions below: it does not fit either.
  if (std::isnan(v) || (negative && v > 9999999.0) || (!negative && v > 99999999.0)) {
    std::strcpy(text, kHugeText);
    return;
  }

  // Integer digits, produced from the right.
  char digits[kWidth];
  int numDigits = 0;
  double i = std::floor(v);
  digits[numDigits++] = static_cast<char>('0' + static_cast<int>(std::fmod(i, 10.0)));
  i = i / 10.0;
  int count = 2 + (negative ? 1 : 0);  // the last digit and the point, plus the sign
  while (i >= 1.0 && count < kWidth) {
    digits[numDigits++] = static_cast<char>('0' + static_cast<int>(std::fmod(i, 10.0)));
    i = i / 10.0;
    ++count;
  }

  char* out = text;
  if (negative) *out++ = '-';
  while (numDigits > 0)
    *out++ = digits[--numDigits];
  *out++ = '.';

  // Fraction digits, produced from the right; "0" once nothing is left.
  const int n = kWidth - count;
  double m = std::fmod(v, 1.0) * std::pow(10.0, n);
  for (int k = n - 1; k >= 0; --k) {
    if (m > 0.0) {
      out[k] = static_cast<char>('0' + static_cast<int>(std::fmod(m, 10.0)));
      m = m / 10.0;
    } else {
      out[k] = '0';
    }
  }
  out[n] = 0;
}

void EffectBase::formatInteger(int32_t value, char* text) noexcept {
  if (value >= 100000000) {
    std::strcpy(text, kHugeText);
    return;
  }
  char scratch[16];
  std::snprintf(scratch, sizeof(scratch), "%7d", static_cast<int>(value));
  scratch[kWidth] = 0;  // "%7d" of a negative value may take 11 characters
  std::strcpy(text, scratch);
}

void wholeText(double x, char* text) {
  constexpr int kMaxDigits = 23;  // a 24-byte host buffer, terminator included
  constexpr int kExactDigits = 17;
  if (x == 0.0) {
    std::strcpy(text, "0");
    return;
  }
  const double r = roundHalfAway(std::fabs(x));
  if (!(r < 1.0e24)) {  // also NaN and infinity
    std::strcpy(text, kHugeText);
    return;
  }
  char digits[40];
  const int count = r == 0.0 ? 0 : exactDigits(r, digits);
  if (count > kMaxDigits) {
    std::strcpy(text, kHugeText);
    return;
  }
  for (int i = kExactDigits; i < count; ++i)
    digits[i] = '0';
  std::memcpy(text, digits, static_cast<size_t>(count));
  text[count] = 0;
}
