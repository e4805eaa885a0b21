/*
 * Converts Boost between decibels and its value through the factor 0 to 4: 0 dB gives 1/4, the
 * default 0.25.
 */
#include "flanger/parameters.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace params {

float boostValue(double decibels) {
  // NaN fails this test as well.
  if (!(decibels > kSilenceDb)) return 0.0f;
  return static_cast<float>(std::min(1.0, std::pow(10.0, decibels / 20.0) / 4.0));
}

double boostDecibels(float value) {
  const float factor = boostFactor(value);
  if (!(factor > 0.0f)) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(static_cast<double>(factor));
}

}  // namespace params
